// A timer of the procedural layer: a callback with a period and a repeat count, armed in a
// TTimerManager (Os/timer_manager.h) that its owner's thread runs.
//
// Contract:
// - TTimer_New / _Init: a timer bound to a manager, not armed (handle 0, period and repeat count 0).
// - TTimer_Start(period ms, times): stores period and repeat count and arms the timer under a new handle
//   (re-arms it when it was armed). times = -1 repeats for ever; N >= 0 fires N + 1 times in all.
//   Returns the handle, or 0 when the manager's queue is full: the timer is then not armed and will not fire.
// - TTimer_Stop: disarms; true when it was waiting in its manager.
// - TTimer_Delete / _Free: disarm, then delete (/ nothing more). A callback must not delete its own timer.
// - The callback runs on the manager's owner thread with (argument, handle).
// - REQUIRES: every call on a timer comes from the thread that runs its manager, or is serialised with it.
#pragma once

#include "platform/base/types.h"

struct TTimerManager;

using TTimerCallback = void (*)(uintptr_t arg, DWORD hTimer);

struct TTimer {
    TTimerManager* m_pTimerManager;
    DWORD m_hTimer;  // 0 while not armed
    TTimerCallback m_pfnCallback;
    uintptr_t m_pArg;
    int64_t m_nDueClock;  // monotonic milliseconds
    DWORD m_uTimePeriod;
    INT m_nTimes;  // -1 for ever; N >= 0: N more firings after the first
};

TTimer* TTimer_New(TTimerManager* manager, TTimerCallback callback, uintptr_t arg);
void TTimer_Init(TTimer* self, TTimerManager* manager, TTimerCallback callback, uintptr_t arg);
DWORD TTimer_Start(TTimer* self, DWORD uTimePeriod, INT nTimes);
bool TTimer_Stop(TTimer* self);
void TTimer_Delete(TTimer* self);
void TTimer_Free(TTimer* self);

// Timer order: a is due before b.
bool TTimer_IsBefore(const void* a, const void* b);
