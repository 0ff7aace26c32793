// The timer manager of the procedural active object: the armed timers, first due first, and the wait
// its owner's thread may sleep before the next one is due. Due times are on the monotonic clock, so a
// change of the calendar clock moves no timer.
//
// Contract:
// - TTimerManager_New / _Init(capacity): an empty manager holding at most capacity armed timers; the
//   first handle given out is 0x10000. _Delete / _Free release the queue; armed timers are left as they are.
// - TTimerManager_Set: arms (or re-arms, under a new handle) a timer due now + its period. Returns the
//   handle; 0 when the queue is full, the timer then being not armed. Handles are never 0.
// - TTimerManager_Cancel: disarms; true when the timer was waiting in this manager. Cancelling the timer
//   whose callback is running stops its repetition (the result is then false).
// - TTimerManager_ComputeWait: -1 when no timer is armed; otherwise the milliseconds until the first one
//   is due (0 = due now), at most 0x7FFFFFFF.
// - TTimerManager_Run: fires the first timer when it is due, once, and arms it again by its repeat count.
//   A timer that was not due yet stays armed and does not fire, so a long period never fires early; a
//   late timer fires once, late, and its next period counts from that firing.
// - No lock inside. REQUIRES: every call on one manager comes from its owner's thread, or is serialised
//   by the owner.
#pragma once

#include "Os/priority_queue.h"
#include "Os/timer.h"
#include "platform/base/types.h"

struct TTimerManager {
    TPriorityQueue* m_pQueue;
    DWORD m_hNextHandle;
};

TTimerManager* TTimerManager_New(INT nCapacity);
void TTimerManager_Init(TTimerManager* self, INT nCapacity);
void TTimerManager_Delete(TTimerManager* self);
void TTimerManager_Free(TTimerManager* self);
DWORD TTimerManager_Set(TTimerManager* self, TTimer* timer);
bool TTimerManager_Cancel(TTimerManager* self, TTimer* timer);
INT TTimerManager_ComputeWait(TTimerManager* self);
void TTimerManager_Run(TTimerManager* self);
