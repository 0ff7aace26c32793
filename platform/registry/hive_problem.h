// What went wrong with a hive file, in words a person can act on.
//
// Every registry call that fails because its hive could not be used (a file that is damaged, is no
// database or cannot be opened, an I/O error, a write lock another process held past the busy time-out)
// records the file and the cause for the calling thread. A caller that sees a registry call fail asks
// LastHiveProblem to say why; ClearHiveProblem before an operation tells its problems from older ones.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace registry {

struct HiveProblem {
    std::string path;   // the hive file; empty when no problem was recorded
    std::string cause;  // what was wrong with it
    LONG error = 0;     // the registry error the calls answered (ERROR_BADDB, ERROR_BUSY, ...)
};

// The calling thread's last hive problem since its last ClearHiveProblem.
HiveProblem LastHiveProblem();
void ClearHiveProblem();

// Records a problem of the calling thread (for the registry's own use).
void NoteHiveProblem(const std::string& path, LONG error, const std::string& cause);

// True for the errors that mean the hive itself could not be used, as opposed to a key or value that is
// not there or a call that was refused.
bool IsHiveFailure(LONG error);

}  // namespace registry
