// Thread priorities as the module sets them: the calling thread's, through its pseudo handle.
//
// Contract:
// - GetCurrentThread: a pseudo handle that stands for whichever thread uses it.
// - SetThreadPriority(handle, priority): only the pseudo handle is understood (any other handle: FALSE,
//   ERROR_INVALID_HANDLE). The priorities are THREAD_PRIORITY_IDLE, LOWEST to HIGHEST and TIME_CRITICAL
//   (others: FALSE, ERROR_INVALID_PARAMETER); the calling thread's nice value becomes the negated priority,
//   as TThread_SetPriority does. Raising needs privileges: without them FALSE, ERROR_ACCESS_DENIED, and the
//   thread keeps its priority.
// - GetThreadPriority(handle): the calling thread's priority read back from its nice value (the nearest
//   of the values above); THREAD_PRIORITY_ERROR_RETURN for any other handle.
// - Any thread; each call concerns the calling thread only.
#pragma once

#include "platform/base/types.h"

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

HANDLE GetCurrentThread();
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
