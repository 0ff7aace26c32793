/*
 * Keeps timer events in a priority queue ordered by monotonic due time, under one mutex that every
 * public method takes. Set and Cancel wrap private Locked helpers, so Reset can run both in one
 * locked step. Run takes the first due event out under the lock, fires it unlocked, then locks
 * again and re-queues it by its repeat count. It skips the re-queue when the handle changed
 * meanwhile: a handle is nonzero while the event is armed or firing, Cancel clears it, and a fresh
 * arming replaces it.
 */
#include "Os/timer_manager_ex.h"

#include <climits>

#include "platform/kernel/clock.h"
#include "platform/kernel/system_time.h"

namespace {

constexpr DWORD kFirstHandle = 0x10000;

int64_t Now() {
    return static_cast<int64_t>(GetTickCount64());
}

// Joins the two 32-bit FILETIME halves into one 64-bit count; it is only stored as the event's
// armed time, and the ordering never reads it.
ULONGLONG CalendarNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool IsBefore(const void* a, const void* b) {
    return static_cast<const TTimerEvent*>(a)->GetDueTime() <
           static_cast<const TTimerEvent*>(b)->GetDueTime();
}

}  // namespace

TTimerManagerEx::TTimerManagerEx(size_t nCapacity) : m_hNextHandle(kFirstHandle) {
    TPriorityQueue_Init(&m_Queue, static_cast<INT>(nCapacity));
}

TTimerManagerEx::~TTimerManagerEx() {
    TPriorityQueue_Free(&m_Queue);
}

// Handles run up to 0xFFFFFFFF and then restart at 0x10000, so no handle is ever 0, the value
// SetLocked and Run read as not armed.
DWORD TTimerManagerEx::TakeHandleLocked() {
    const DWORD handle = m_hNextHandle;
    m_hNextHandle = handle == 0xFFFFFFFFu ? kFirstHandle : handle + 1;
    return handle;
}

// When Run re-arms into a full queue, this clears the handle and the event ends disarmed.
bool TTimerManagerEx::QueueLocked(TTimerEvent& event) {
    if (TPriorityQueue_IsFull(&m_Queue)) {
        event.SetHandle(0);
        return false;
    }
    event.SetDueTime(Now() + event.GetPeriod());
    event.SetTime(CalendarNow());
    TPriorityQueue_Insert(&m_Queue, &event, IsBefore);
    return true;
}

DWORD TTimerManagerEx::SetLocked(TTimerEvent& event) {
    // An event still holding its handle is left alone. This includes an event whose callback is
    // running, because Run keeps the handle while firing, so Set from that callback neither queues
    // it twice nor moves its due time.
    if (event.GetHandle() != 0) return event.GetHandle();
    // Fullness is checked before a handle is taken, so a refused Set uses up no handle and leaves
    // the event's handle as it was.
    if (TPriorityQueue_IsFull(&m_Queue)) return 0;
    event.SetHandle(TakeHandleLocked());
    QueueLocked(event);
    return event.GetHandle();
}

bool TTimerManagerEx::CancelLocked(TTimerEvent& event) {
    bool removed = false;
    TPriorityQueueIterator it;
    TPriorityQueueIterator_Init(&it, &m_Queue);
    for (void* e = TPriorityQueueIterator_Get(&it); e; e = TPriorityQueueIterator_Next(&it)) {
        if (e != &event) continue;
        TPriorityQueueIterator_Remove(&it, IsBefore);
        event.SetDueTime(0);
        event.SetTime(0);
        removed = true;
        break;
    }
    // Cleared even when the event was not queued. This is how a cancel made during the callback
    // reaches Run, which compares the handle after firing.
    event.SetHandle(0);
    return removed;
}

DWORD TTimerManagerEx::Set(TTimerEvent& event) {
    std::lock_guard lock(m_Mutex);
    return SetLocked(event);
}

bool TTimerManagerEx::Cancel(TTimerEvent& event) {
    std::lock_guard lock(m_Mutex);
    return CancelLocked(event);
}

bool TTimerManagerEx::Reset(TTimerEvent& event) {
    std::lock_guard lock(m_Mutex);
    return CancelLocked(event) && SetLocked(event) != 0;
}

bool TTimerManagerEx::IsInserted(const TTimerEvent& event) const {
    std::lock_guard lock(m_Mutex);
    TPriorityQueueIterator it;
    TPriorityQueueIterator_Init(&it, const_cast<TPriorityQueue*>(&m_Queue));
    for (void* e = TPriorityQueueIterator_Get(&it); e; e = TPriorityQueueIterator_Next(&it)) {
        if (e == &event) return true;
    }
    return false;
}

INT TTimerManagerEx::ComputeWait() const {
    std::lock_guard lock(m_Mutex);
    const auto* first = static_cast<const TTimerEvent*>(TPriorityQueue_GetFirst(&m_Queue));
    if (!first) return -1;
    int64_t wait = first->GetDueTime() - Now();
    if (wait < 0) wait = 0;
    if (wait > INT_MAX) wait = INT_MAX;
    return static_cast<INT>(wait);
}

// The lock is dropped around Fire so the callback may call Set or Cancel on this manager without
// deadlocking on the non-recursive std::mutex.
bool TTimerManagerEx::Run() {
    TTimerEvent* event;
    DWORD handle;
    {
        std::lock_guard lock(m_Mutex);
        event = static_cast<TTimerEvent*>(TPriorityQueue_GetFirst(&m_Queue));
        if (!event || event->GetDueTime() > Now()) return false;
        TPriorityQueue_RemoveFirst(&m_Queue, IsBefore);
        handle = event->GetHandle();
    }
    event->Fire();
    std::lock_guard lock(m_Mutex);
    // A cancel clears the handle and a fresh arming gives a new one: either way the event is decided.
    if (event->GetHandle() != handle) return true;
    const INT times = event->GetTimes();
    if (times > 0) {
        event->SetTimes(times - 1);
    } else if (times != -1) {
        event->SetHandle(0);
        return true;
    }
    QueueLocked(*event);
    return true;
}
