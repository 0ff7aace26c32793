// The demo's priority list: when the local configuration store holds no priority list, the host stores
// one in which the local system is the primary and one other directory is its backup, so that a first run
// shows a role. Given the port of a directory on this machine (the directory stand-in), the list names
// that directory primary ("DIRECTORY" at 127.0.0.1, reached over the network protocol at the port) and
// the local system its backup; the local entry's address is the system's name, by which the module looks
// the local system up. The demo list is the oldest a list can be: any list a directory holds replaces it
// when the replicator meets that list, and the demo list never replaces one.
#pragma once

#include <optional>
#include <string>

namespace host {

enum class SeedResult {
    kSeeded,      // no list was stored; the demo list is now (`description` says what it holds)
    kStored,      // a list is stored: nothing was written
    kUnreadable,  // the store could not say whether a list is stored: nothing was written
    kNotSaved,    // no list was stored, and the demo list could not be saved
};

// Stores the demo list only when the store says that no list is stored.
SeedResult SeedDemoPriorityList(std::string& description,
                                std::optional<unsigned> directoryPort = std::nullopt);

}  // namespace host
