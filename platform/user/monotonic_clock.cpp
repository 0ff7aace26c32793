#include "platform/user/monotonic_clock.h"

#include "platform/kernel/clock.h"

namespace vexa::user {

uint64_t MonotonicMs() { return GetTickCount64(); }

uint64_t DeadlineAfter(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return kNoDeadline;
    if (timeoutMs == 0) return MonotonicMs();
    // The clock counts whole milliseconds: one more keeps a wait from ending before its time-out.
    return MonotonicMs() + timeoutMs + 1;
}

DWORD RemainingMs(uint64_t deadline) {
    if (deadline == kNoDeadline) return INFINITE;
    const uint64_t now = MonotonicMs();
    if (now >= deadline) return 0;
    return deadline - now >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(deadline - now);
}

}  // namespace vexa::user
