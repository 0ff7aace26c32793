// The demo's priority list: when the local configuration store holds no priority list, the host stores
// one in which the local system is the primary and one other directory is its backup, so that a first run
// shows a role.
#pragma once

#include <string>

namespace host {

enum class SeedResult {
    kSeeded,      // no list was stored; the demo list is now (`description` says what it holds)
    kStored,      // a list is stored: nothing was written
    kUnreadable,  // the store could not say whether a list is stored: nothing was written
    kNotSaved,    // no list was stored, and the demo list could not be saved
};

// Stores the demo list only when the store says that no list is stored.
SeedResult SeedDemoPriorityList(std::string& description);

}  // namespace host
