/*
 * Sets and reads the calling thread's priority through a fixed pseudo handle, stored as the
 * thread's nice value. SetThreadPriority checks the handle and priority, then writes the negated
 * priority with setpriority on the thread's id. GetThreadPriority reads it back and maps it to the
 * nearest accepted priority.
 */
#include "platform/kernel/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/win_error.h"
#include "platform/kernel/last_error.h"

namespace {

// This handle is compared by value only and is never dereferenced.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The accepted values are -15, -2 through 2, and 15.
bool IsKnownPriority(int priority) {
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

}  // namespace

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!IsKnownPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // On Linux a thread's nice value is set through its own id.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -priority) != 0) {
        // A refusal for lack of privilege maps to ERROR_ACCESS_DENIED; any other failure maps to
        // ERROR_INVALID_PARAMETER.
        SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    const int priority = -nice;
    // Priorities set outside this code are mapped to the nearest accepted one. Example: nice 10
    // gives -10, which is IDLE; nice 5 gives -5, which is LOWEST.
    if (priority <= -8) return THREAD_PRIORITY_IDLE;
    if (priority >= 8) return THREAD_PRIORITY_TIME_CRITICAL;
    if (priority < THREAD_PRIORITY_LOWEST) return THREAD_PRIORITY_LOWEST;
    if (priority > THREAD_PRIORITY_HIGHEST) return THREAD_PRIORITY_HIGHEST;
    return priority;
}
