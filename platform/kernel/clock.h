// Monotonic millisecond clock for timers, time-outs and watchdogs.
//
// Contract:
// - GetTickCount64: milliseconds since an arbitrary start (the machine's boot); never goes backwards and
//   does not follow changes of the calendar clock. Any thread.
// - GetTickCount: the low 32 bits of GetTickCount64; wraps after about 49.7 days, so callers compare two
//   readings by unsigned subtraction (`now - start >= period`), never by `<`.
// - Deadlines (namespace vexa::kernel): absolute readings of GetTickCount64, so a wait that is woken many
//   times still ends on time. DeadlineAfter(time-out) is never before the time-out has passed (0 is now;
//   INFINITE gives kNoDeadline); RemainingMs(deadline) is the time-out left: INFINITE for kNoDeadline, 0
//   once it has passed, otherwise at most INFINITE - 1, so a finite deadline never turns into an endless
//   wait.
// - Test seam (namespace test_clock): a test may freeze the clock at a value of its choosing and move it by
//   hand; while frozen both calls return the fake value. The fake is process-wide and safe to read from any
//   thread; tests restore the real clock when done (FakeTickCount does so on scope exit).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();

namespace vexa::kernel {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

uint64_t DeadlineAfter(DWORD timeoutMs);
DWORD RemainingMs(uint64_t deadline);

}  // namespace vexa::kernel

namespace test_clock {

// Freezes the tick clock at `ms`.
void SetFakeTickCount(ULONGLONG ms);
// Moves the frozen tick clock forward; freezes it at the real reading first when it was not frozen.
void AdvanceFakeTickCount(ULONGLONG ms);
// Returns to the real monotonic clock.
void UseRealTickCount();

// Freezes the tick clock for the lifetime of the object.
class FakeTickCount {
public:
    explicit FakeTickCount(ULONGLONG ms) { SetFakeTickCount(ms); }
    ~FakeTickCount() { UseRealTickCount(); }
    FakeTickCount(const FakeTickCount&) = delete;
    FakeTickCount& operator=(const FakeTickCount&) = delete;
    void Advance(ULONGLONG ms) { AdvanceFakeTickCount(ms); }
};

}  // namespace test_clock
