// The demo's priority list: when the local configuration store holds no priority list, the host stores
// one in which the local system is the primary and one other directory is its backup, so that a first run
// shows a role.
#pragma once

#include <string>

namespace host {

// Stores the demo list when none is stored; true, with `description` saying what was stored, when it did.
bool SeedDemoPriorityList(std::string& description);

}  // namespace host
