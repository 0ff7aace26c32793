/*
 * A bounded ring of four-word entries shared between threads, guarded by one mutex and two
 * counting semaphores. The in-semaphore counts free entries and starts at nSize; the out-semaphore
 * counts queued entries and starts at zero. Send takes a free-entry count, writes at m_iInput
 * under the mutex, then signals a queued entry; Receive does the reverse from m_iOutput. Because a
 * semaphore count is reserved before the mutex is taken, the slot a caller reaches under the mutex
 * always matches its role. Build (or New) must come before any other call; Free or Delete ends the
 * queue's use.
 */
#include "Os/msg_queue.h"

#include "Os/allocator.h"
#include "Os/debug.h"

namespace {

// Turns a pointer into a word so that it can be traced with %x.
uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Dumps the ring under the queue's mutex and the trace lock, so that the lines stay together and no
// producer writes an entry while it is read.
void DumpFullQueue(TMsgQueue* self) {
    (void)TMutex_Wait(self->m_hMutex, INFINITE);  // without limit the wait always obtains it
    Debug_LockTrace();
    Debug_Print(u"TMsgQueue_Send: self(%x) m_iInput(%d) m_iOutput(%d) m_nQueueSize(%d)\n", Address(self),
                self->m_iInput, self->m_iOutput, self->m_nQueueSize);
    // Prints every slot by index, from zero to m_nQueueSize - 1, regardless of where m_iOutput
    // points.
    for (INT i = 0; i < self->m_nQueueSize; ++i) {
        const TMsgQueueData& e = self->m_paQueueData[i];
        Debug_Print(u"TMsgQueue_Send: i(%d) Data[%x, %x, %x, %x]\n", i, e.d0, e.d1, e.d2, e.d3);
    }
    Debug_UnlockTrace();
    TMutex_Release(self->m_hMutex);
}

}  // namespace

TMsgQueue* TMsgQueue_New(INT nSize) {
    return NEW_OBJECT_AT(TMsgQueue, TMsgQueue_Build, nSize);
}

void TMsgQueue_Build(TMsgQueue* self, INT nSize) {
    ASSERT(nSize >= 1);
    DEBUG_TRACE(DebugZone_MsgQueue, u"TMsgQueue_Build: Size %d\n", nSize);
    self->m_iInput = 0;
    self->m_iOutput = 0;
    self->m_nQueueSize = nSize;
    self->m_paQueueData = static_cast<TMsgQueueData*>(
        NEW_AT("New(sizeof(TMsgQueueData) * nSize)", sizeof(TMsgQueueData) * static_cast<size_t>(nSize)));
    // Zeroes each entry so that a dump shows zeros for slots never written.
    for (INT i = 0; i < nSize; ++i) self->m_paQueueData[i] = TMsgQueueData{};
    self->m_hMutex = TMutex_New();
    // Both semaphores start empty with a maximum of nSize; the signal below then marks all nSize
    // entries free. For nSize 3 the counts start at free 3 and queued 0.
    self->m_pInSemaphore = TSemaphore_New(0, nSize);
    self->m_pOutSemaphore = TSemaphore_New(0, nSize);
    TSemaphore_Signal(self->m_pInSemaphore, nSize, SEMAPHORE_SITE("self->m_pInSemaphore, nSize"));
}

// Releases only the handles and the ring and leaves self itself in place, so it also suits a queue
// built in caller storage, such as one on the stack.
void TMsgQueue_Free(TMsgQueue* self) {
    TMutex_Delete(self->m_hMutex);
    TSemaphore_Delete(self->m_pInSemaphore);
    TSemaphore_Delete(self->m_pOutSemaphore);
    DELETE_AT("Delete(self->m_paQueueData)", self->m_paQueueData);
    self->m_paQueueData = nullptr;
}

void TMsgQueue_Delete(TMsgQueue* self) {
    TMsgQueue_Free(self);
    DELETE_AT("Delete(self)", self);
}

bool TMsgQueue_Send(TMsgQueue* self, uintptr_t d0, uintptr_t d1, uintptr_t d2, uintptr_t d3, DWORD nTimeout) {
    DEBUG_TRACE(DebugZone_MsgQueue, u"TMsgQueue_Send: self(%x) Data[%x, %x, %x, %x]\n", Address(self), d0, d1,
                d2, d3);
    // Waiting here reserves one free entry before the mutex is taken, so the slot at m_iInput is
    // free once the mutex is held. A time-out of 0 succeeds only when an entry is free at that
    // moment.
    if (!TSemaphore_Wait(self->m_pInSemaphore, nTimeout, SEMAPHORE_SITE("self->m_pInSemaphore, nTimeout"))) {
        Debug_Print(u"TMsgQueue_Send: WARNING QUEUE FULL: queue (%x)\n", Address(self));
        // The warning is printed whatever the zone setting; the full dump is added only when the
        // queue zone is on.
        if (Debug_ZoneOn(DebugZone_MsgQueue)) DumpFullQueue(self);
        return false;
    }
    (void)TMutex_Wait(self->m_hMutex, INFINITE);  // without limit the wait always obtains it
    self->m_paQueueData[self->m_iInput] = TMsgQueueData{d0, d1, d2, d3};
    // Wraps the index: with m_nQueueSize 3, index 2 becomes 3 and then 0.
    if (++self->m_iInput == self->m_nQueueSize) self->m_iInput = 0;
    TMutex_Release(self->m_hMutex);
    // The queued count is signalled only after the entry is fully written and the mutex released,
    // so a receiver never reads a half-written entry.
    TSemaphore_Signal(self->m_pOutSemaphore, 1, SEMAPHORE_SITE("self->m_pOutSemaphore, 1"));
    return true;
}

bool TMsgQueue_Receive(TMsgQueue* self, TMsgQueueData& data, DWORD nTimeout) {
    if (!TSemaphore_WaitAlterable(self->m_pOutSemaphore, nTimeout,
                                  SEMAPHORE_SITE("self->m_pOutSemaphore, nTimeout")))
        return false;
    (void)TMutex_Wait(self->m_hMutex, INFINITE);  // without limit the wait always obtains it
    data = self->m_paQueueData[self->m_iOutput];
    if (++self->m_iOutput == self->m_nQueueSize) self->m_iOutput = 0;
    TMutex_Release(self->m_hMutex);
    // Returns the taken entry's place to the free count, so a waiting sender can proceed.
    TSemaphore_Signal(self->m_pInSemaphore, 1, SEMAPHORE_SITE("self->m_pInSemaphore, 1"));
    DEBUG_TRACE(DebugZone_MsgQueue, u"TMsgQueue_Receive: queue (%x) Data[%x, %x, %x, %x]\n", Address(self),
                data.d0, data.d1, data.d2, data.d3);
    return true;
}

bool TMsgQueue_Put(TMsgQueue* self, uintptr_t data) {
    DEBUG_TRACE(DebugZone_MsgQueue, u"TMsgQueue_Put: queue (%x) data (%x)\n", Address(self), data);
    return TMsgQueue_Send(self, data, 0, 0, 0, INFINITE);
}

uintptr_t TMsgQueue_Get(TMsgQueue* self, DWORD nTimeout) {
    TMsgQueueData data;
    if (!TMsgQueue_Receive(self, data, nTimeout)) {
        DEBUG_TRACE(DebugZone_MsgQueue, u"TMsgQueue_Get: queue (%x) TIMEOUT\n", Address(self));
        // Time-out yields 0, which cannot be told apart from an entry whose d0 is 0.
        return 0;
    }
    DEBUG_TRACE(DebugZone_MsgQueue, u"TMsgQueue_Get: queue (%x) data (%x)\n", Address(self), data.d0);
    return data.d0;
}
