#include "platform/user/monotonic_clock.h"

#include "platform/kernel/clock.h"

namespace vexa::user {

uint64_t MonotonicMs() { return GetTickCount64(); }

uint64_t DeadlineAfter(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return kNoDeadline;
    return MonotonicMs() + timeoutMs;
}

}  // namespace vexa::user
