#include "Os/timer_manager.h"

#include <climits>

#include "Os/allocator.h"
#include "Os/debug.h"
#include "platform/kernel/clock.h"

namespace {

constexpr DWORD kFirstHandle = 0x10000;

int64_t Now() {
    return static_cast<int64_t>(GetTickCount64());
}

uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

DWORD TakeHandle(TTimerManager* self) {
    const DWORD handle = self->m_hNextHandle;
    // After the last value the count starts over, so that 0 keeps meaning "not armed".
    self->m_hNextHandle = handle == 0xFFFFFFFFu ? kFirstHandle : handle + 1;
    return handle;
}

// Takes the timer out of the queue when it waits there; the walk compares addresses.
bool Unqueue(TTimerManager* self, TTimer* timer) {
    TPriorityQueueIterator it;
    TPriorityQueueIterator_Init(&it, self->m_pQueue);
    for (void* e = TPriorityQueueIterator_Get(&it); e; e = TPriorityQueueIterator_Next(&it)) {
        if (e != timer) continue;
        DEBUG_TRACE(DebugZone_Timer, u"TTimerManager_Cancel: Event(%x) Handle(%x)\n", Address(timer),
                    timer->m_hTimer);
        TPriorityQueueIterator_Remove(&it, TTimer_IsBefore);
        return true;
    }
    return false;
}

// Queues the timer due one period from now; a full queue leaves it not armed.
bool Queue(TTimerManager* self, TTimer* timer) {
    if (TPriorityQueue_IsFull(self->m_pQueue)) {
        timer->m_hTimer = 0;
        timer->m_nDueClock = 0;
        return false;
    }
    timer->m_nDueClock = Now() + timer->m_uTimePeriod;
    TPriorityQueue_Insert(self->m_pQueue, timer, TTimer_IsBefore);
    return true;
}

}  // namespace

TTimerManager* TTimerManager_New(INT nCapacity) {
    return NEW_OBJECT_AT(TTimerManager, TTimerManager_Init, nCapacity);
}

void TTimerManager_Init(TTimerManager* self, INT nCapacity) {
    self->m_pQueue = TPriorityQueue_New(nCapacity);
    self->m_hNextHandle = kFirstHandle;
}

void TTimerManager_Delete(TTimerManager* self) {
    TTimerManager_Free(self);
    DELETE_AT("Delete(self)", self);
}

void TTimerManager_Free(TTimerManager* self) {
    if (self->m_pQueue) TPriorityQueue_Delete(self->m_pQueue);
    self->m_pQueue = nullptr;
}

DWORD TTimerManager_Set(TTimerManager* self, TTimer* timer) {
    if (timer->m_hTimer != 0 && Unqueue(self, timer)) {
        timer->m_hTimer = 0;
        timer->m_nDueClock = 0;
    }
    if (TPriorityQueue_IsFull(self->m_pQueue)) {
        timer->m_hTimer = 0;
        return 0;
    }
    timer->m_hTimer = TakeHandle(self);
    Queue(self, timer);
    DEBUG_TRACE(DebugZone_Timer, u"TTimerManager_Set: Event(%x) Handle(%x) uTimePeriod(%x) nTimes(%x)\n",
                Address(timer), timer->m_hTimer, timer->m_uTimePeriod, timer->m_nTimes);
    return timer->m_hTimer;
}

bool TTimerManager_Cancel(TTimerManager* self, TTimer* timer) {
    if (!Unqueue(self, timer)) {
        // Not waiting: either never armed or its callback is running; either way it must not repeat.
        timer->m_hTimer = 0;
        return false;
    }
    timer->m_hTimer = 0;
    timer->m_uTimePeriod = 0;
    timer->m_nTimes = 0;
    timer->m_nDueClock = 0;
    return true;
}

INT TTimerManager_ComputeWait(TTimerManager* self) {
    const auto* first = static_cast<const TTimer*>(TPriorityQueue_GetFirst(self->m_pQueue));
    if (!first) return -1;
    int64_t wait = first->m_nDueClock - Now();
    if (wait < 0) wait = 0;
    if (wait > INT_MAX) wait = INT_MAX;
    DEBUG_TRACE(DebugZone_Timer, u"TTimerManager_ComputeWait: nWait(%d)\n", static_cast<INT>(wait));
    return static_cast<INT>(wait);
}

void TTimerManager_Run(TTimerManager* self) {
    auto* timer = static_cast<TTimer*>(TPriorityQueue_GetFirst(self->m_pQueue));
    // The owner's wait may end early (a capped wait, a wake-up); a timer fires only once it is due.
    if (!timer || timer->m_nDueClock > Now()) return;
    TPriorityQueue_RemoveFirst(self->m_pQueue, TTimer_IsBefore);
    const DWORD handle = timer->m_hTimer;
    DEBUG_TRACE(DebugZone_Timer, u"TTimerManager_Run: Fire event h(%x) period(%d) repeat(%d)\n", handle,
                timer->m_uTimePeriod, timer->m_nTimes);
    timer->m_pfnCallback(timer->m_pArg, handle);
    // A callback that cancelled or re-armed its timer has decided for it.
    if (timer->m_hTimer != handle) return;
    if (timer->m_nTimes > 0) {
        --timer->m_nTimes;
    } else if (timer->m_nTimes != -1) {
        timer->m_hTimer = 0;
        return;
    }
    Queue(self, timer);
}
