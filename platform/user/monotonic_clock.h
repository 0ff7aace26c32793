// The clock of message waits and window timers: platform/kernel's tick clock (GetTickCount64), so a test
// that holds that clock still or moves it also holds or moves timers and deadlines here.
//
// Contract: MonotonicMs never goes back and does not follow the calendar; deadlines are absolute values of
// it, so a wait that is woken many times still ends on time.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace vexa::user {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

uint64_t MonotonicMs();

// The deadline of a time-out in ms starting now: never before the time-out has passed; 0 is now, INFINITE
// gives kNoDeadline.
uint64_t DeadlineAfter(DWORD timeoutMs);

// The time-out in ms left until a deadline: INFINITE for kNoDeadline, 0 once it has passed, otherwise at
// most INFINITE - 1, so a finite deadline never turns into an endless wait.
DWORD RemainingMs(uint64_t deadline);

}  // namespace vexa::user
