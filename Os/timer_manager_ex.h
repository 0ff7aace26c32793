// The timer manager of an active object of the object layer: the armed timer events, first due first, and
// how long the object's thread may wait for the next one. Due times are on the monotonic clock
// (GetTickCount64), so calendar changes move no timer and nothing is re-based.
//
// Contract:
// - TTimerManagerEx(capacity): at most capacity events armed; the first handle given out is 0x10000, and
//   handles skip 0 when the counter wraps.
// - Set(event) -> handle: an event that has a handle is left as it is (its handle is returned). Otherwise
//   it gets a new handle, is due its period from now, its armed time is the calendar clock, and it is
//   queued. 0 when the manager is full: the event is then not armed.
// - Cancel(event): takes it out of the queue and sets its handle to 0 (period and repeat count stay). True
//   when it was queued. Cancelling an event whose callback is running (from that callback or another
//   thread) stops its repetition; the result is then false.
// - Reset(event): Cancel then, only when that returned true, Set, in one step; true when both did.
// - ComputeWait: -1 when nothing is armed; otherwise the milliseconds until the first event is due (0 = due
//   now), at most 0x7FFFFFFF.
// - Run: fires the first event when it is due (never earlier), outside the lock, then arms it again by its
//   repeat count (-1: for ever; N > 0: N - 1 left; 0: done, handle 0) unless its callback (or another
//   thread meanwhile) cancelled it or armed it anew. True when an event fired.
// - Any thread may call any operation; Run is meant for the owner's thread. Events are not owned.
//   REQUIRES: an event is not destroyed while armed or firing.
#pragma once

#include <cstddef>
#include <mutex>

#include "Os/priority_queue.h"
#include "Os/timer_event.h"
#include "platform/base/types.h"

class TTimerManagerEx {
public:
    explicit TTimerManagerEx(size_t nCapacity);
    ~TTimerManagerEx();
    TTimerManagerEx(const TTimerManagerEx&) = delete;
    TTimerManagerEx& operator=(const TTimerManagerEx&) = delete;

    DWORD Set(TTimerEvent& event);
    bool Cancel(TTimerEvent& event);
    bool Reset(TTimerEvent& event);
    bool IsInserted(const TTimerEvent& event) const;
    INT ComputeWait() const;
    bool Run();

private:
    DWORD SetLocked(TTimerEvent& event);
    bool CancelLocked(TTimerEvent& event);
    bool QueueLocked(TTimerEvent& event);
    DWORD TakeHandleLocked();

    mutable std::mutex m_Mutex;
    TPriorityQueue m_Queue;
    DWORD m_hNextHandle;
};
