// The store's folder on a small file system of its own (registry::SmallFileSystem), for the cases that
// meet a full disk: this process's hives there are closed and forgotten first, so nothing keeps the
// folder's files open across the mount. SmallStoreSkip says why a case cannot run where none is mounted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry/hive.h"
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

}  // namespace e2e
