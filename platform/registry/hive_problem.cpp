/*
 * Keeps each thread's last hive problem in a thread_local, so threads never see one another's
 * problems; NoteHiveProblem overwrites all three fields, ClearHiveProblem empties them and
 * LastHiveProblem returns a copy. IsHiveFailure separates errors from an unusable hive from
 * ordinary misses.
 */
#include "platform/registry/hive_problem.h"

#include "platform/base/win_error.h"

namespace registry {
namespace {

thread_local HiveProblem t_problem;

}  // namespace

HiveProblem LastHiveProblem() {
    return t_problem;
}

void ClearHiveProblem() {
    t_problem = HiveProblem();
}

void NoteHiveProblem(const std::string& path, LONG error, const std::string& cause) {
    t_problem.path = path;
    t_problem.cause = cause;
    t_problem.error = error;
}

bool IsHiveFailure(LONG error) {
    switch (error) {
        case ERROR_BADDB:
        case ERROR_CANTREAD:
        case ERROR_CANTWRITE:
        case ERROR_REGISTRY_IO_FAILED:
        case ERROR_BUSY:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_TRANSACTION_ALREADY_ABORTED:
            return true;
        default:
            return false;
    }
}

}  // namespace registry
