// Where hive files live, and which file a machine name means.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace registry {

// The folder in force: a test override, else VEXA_REGISTRY_DIR, else the user's state folder.
std::string HiveFolder();

// The hive file of a machine (null or empty: the local machine). ERROR_BAD_NETPATH for a name that is no
// plain host name. `local` tells whether the name means this machine.
LONG MachineHivePath(const WCHAR* machine, std::string& path, bool& local);

// The hive file of the local machine.
std::string LocalHivePath();

// Makes the folder and its missing parents (mode 0700). False when it cannot be made.
bool MakeFolder(const std::string& folder);

// Test override of the folder; empty restores the normal rule.
void SetHiveFolderOverride(const std::string& folder);

// What HiveFolder depends on: while these stay the same, so does the folder (the environment's strings
// are compared by address: setenv gives a changed variable a new one).
struct HiveFolderInputs {
    uint64_t override_generation = 0;
    const char* registry_dir = nullptr;
    const char* state_home = nullptr;
    const char* home = nullptr;
    bool operator==(const HiveFolderInputs&) const = default;
};
HiveFolderInputs CurrentHiveFolderInputs();

}  // namespace registry
