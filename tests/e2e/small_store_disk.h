// The store's folder on a small file system of its own (registry::SmallFileSystem), for the cases that
// meet a full disk: this process's hives there are closed and forgotten first, so nothing keeps the
// folder's files open across the mount. SmallStoreSkip says why a case cannot run where none is mounted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/hive_problem.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace e2e {

// Closes and forgets this process's hives in the folder: nothing keeps its files open across a mount or an
// unmount.
inline void ReleaseSmallStore(const std::string& folder) {
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(folder);
}

inline std::unique_ptr<registry::SmallFileSystem> MountSmallStore(const std::string& folder,
                                                                  uint64_t bytes = 16 << 20) {
    ReleaseSmallStore(folder);
    return std::make_unique<registry::SmallFileSystem>(folder, bytes);
}

inline std::string SmallStoreSkip(const registry::SmallFileSystem& disk) {
    return "no small file system can be mounted here (" + disk.Problem() +
           "); the replicator's unit tests cover a full store through the registry's write-fault seam";
}

// The bytes of the hives' logs in the folder.
inline uintmax_t StoreLogBytes(const std::string& folder) {
    uintmax_t bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "-wal") == 0) bytes += entry.file_size(error);
    }
    return bytes;
}

// Fills the store's disk with the hives' logs empty, and proves it full with a write of this process's that
// finds no room. (A log checkpointed whole is written again from its start, in the room it already holds:
// a full disk would refuse the next changes only by chance.) Empty when the store is full, else what failed.
inline std::string FillStore(registry::SmallFileSystem& disk, const std::string& folder) {
    for (int tries = 0;; ++tries) {
        if (!registry::EmptyHiveLogs()) return "a hive's log could not be emptied";
        if (!disk.Fill()) return "the disk had no room to fill";
        if (StoreLogBytes(folder) == 0) break;
        // A change came between the two: again.
        disk.Free();
        if (tries == 4) return "the log was written again each time before the disk was full";
    }
    const char16_t* const probe = u"SOFTWARE\\FullStoreProbe";
    HKEY key = nullptr;
    registry::ClearHiveProblem();
    const LONG written =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, probe, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const registry::HiveProblem problem = registry::LastHiveProblem();
    registry::ClearHiveProblem();
    if (written == ERROR_SUCCESS) {
        RegCloseKey(key);
        (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, probe);
        return "a write still found room, with " + std::to_string(StoreLogBytes(folder)) + " bytes of log";
    }
    if (problem.cause != registry::kDiskFullCause) return "a write failed otherwise: " + problem.cause;
    return std::string();
}

}  // namespace e2e
