/*
 * Implements the procedural active object. Init builds the queue, the timer manager and the
 * rendezvous. Start creates a thread that enters TActiveObject_Run through ThreadEntry, and Run
 * loops while m_bRunning is set: each received four-word item is called as a function with three
 * arguments, and when the receive times out the timer manager runs instead. Stopping is itself a
 * queued item: PostStop queues StopItem, which calls TActiveObject_Stop on the object's thread to
 * clear the flag, so the loop ends once that item returns. Join then waits for the thread and
 * drops the handle, which Free asserts is gone.
 */
#include "Os/active_object.h"

#include <new>

#include "Os/allocator.h"
#include "Os/debug.h"

namespace {

const WCHAR* NameOf(const TActiveObject* self) {
    // Falls back to a fixed name when SetName was never called; it names the thread at Start and
    // appears in the traces.
    return self->m_TActiveObject_szName ? self->m_TActiveObject_szName : u"ActiveObject";
}

void StopItem(uintptr_t object, uintptr_t, uintptr_t) {
    // The stop item posted by PostStop: a1 carries the object pointer, and the other two words are
    // unused.
    TActiveObject_Stop(reinterpret_cast<TActiveObject*>(object));
}

void ThreadEntry(void* object) {
    TActiveObject_Run(static_cast<TActiveObject*>(object));
}

void Call(const TMsgQueueData& item) {
    // d0 holds the function pointer that Post stored as a word; d1 to d3 are passed through as its
    // three arguments.
    reinterpret_cast<TActiveObjectFunction>(item.d0)(item.d1, item.d2, item.d3);
}

}  // namespace

TActiveObject* TActiveObject_New(INT nQueueSize) {
    return NEW_OBJECT_AT(TActiveObject, TActiveObject_Init, nQueueSize);
}

void TActiveObject_Init(TActiveObject* self, INT nQueueSize) {
    // The block may come from New, filled with a pattern: the atomics are constructed in place.
    new (&self->m_bRunning) std::atomic<INT>(0);
    new (&self->m_Thread) TThreadAffinity();
    TMsgQueue_Build(&self->m_Queue, nQueueSize);
    TTimerManager_Init(&self->m_TimerManager, nQueueSize);
    self->m_hThread = nullptr;
    TRendezvous_Init(&self->m_Rendezvous, self);
    self->m_TActiveObject_szName = nullptr;
}

void TActiveObject_Free(TActiveObject* self) {
    ASSERT(self->m_hThread == nullptr);
    TRendezvous_Free(&self->m_Rendezvous);
    TTimerManager_Free(&self->m_TimerManager);
    TMsgQueue_Free(&self->m_Queue);
    if (self->m_TActiveObject_szName)
        DELETE_AT("Delete(self->m_TActiveObject_szName)", self->m_TActiveObject_szName);
    self->m_TActiveObject_szName = nullptr;
}

void TActiveObject_Delete(TActiveObject* self) {
    TActiveObject_Free(self);
    DELETE_AT("Delete(self)", self);
}

void TActiveObject_SetName(TActiveObject* self, const WCHAR* Thread_szName) {
    if (self->m_TActiveObject_szName)
        DELETE_AT("Delete(self->m_TActiveObject_szName)", self->m_TActiveObject_szName);
    // The old copy is deleted first, so calling SetName again does not leak, and the kept copy
    // lets the caller's string go away after the call.
    self->m_TActiveObject_szName = NEW_DUPSTRING_AT("New_DupString(Thread_szName)", Thread_szName);
}

bool TActiveObject_Start(TActiveObject* self) {
    ASSERT(!self->m_bRunning.load() && self->m_hThread == nullptr);
    // The flag is set before the thread exists, so the new thread's first loop check already
    // passes; it is cleared again on failure, leaving the object not running.
    self->m_bRunning = 1;
    TThread thread = TThread_Create(NameOf(self), ThreadEntry, 0, self);
    if (!TThread_IsValid(thread)) {
        self->m_bRunning = 0;
        return false;
    }
    self->m_hThread = thread;
    return true;
}

bool TActiveObject_Post(TActiveObject* self, DWORD nTimeout, TActiveObjectFunction function, uintptr_t a1,
                        uintptr_t a2, uintptr_t a3) {
    return TMsgQueue_Send(&self->m_Queue, reinterpret_cast<uintptr_t>(function), a1, a2, a3, nTimeout);
}

void TActiveObject_PostStop(TActiveObject* self) {
    // Without a time-out the post waits for room, so it cannot fail.
    if (self->m_bRunning.load())
        (void)TActiveObject_Post(self, INFINITE, StopItem, reinterpret_cast<uintptr_t>(self), 0, 0);
}

void TActiveObject_Stop(TActiveObject* self) {
    ASSERT(self->m_Thread.CalledOnOwner());
    DEBUG_TRACE(DebugZone_ActiveObject, u"TActiveObject_Stop: %s\n", NameOf(self));
    // Only the loop's next check sees this, so the current item finishes and no further item is
    // received.
    self->m_bRunning = 0;
}

bool TActiveObject_Join(TActiveObject* self, DWORD nTimeout) {
    // No handle means the object was never started, its Start failed, or it was already joined.
    if (!self->m_hThread) return true;
    const bool ended = TThread_Join(self->m_hThread, nTimeout);
    // The join closed the handle, even after a time-out.
    self->m_hThread = nullptr;
    return ended;
}

// Runs the item on the calling thread rather than the object's thread, and never runs timers.
bool TActiveObject_ProcessMessage(TActiveObject* self, DWORD nTimeout) {
    TMsgQueueData item;
    if (!TMsgQueue_Receive(&self->m_Queue, item, nTimeout)) return false;
    Call(item);
    return true;
}

void TActiveObject_Run(TActiveObject* self) {
    self->m_Thread.Bind();
    DEBUG_TRACE(DebugZone_ActiveObject, u"TActiveObject_Run: %s\n", NameOf(self));
    while (self->m_bRunning.load()) {
        // A negative wait means no timer is armed, so the receive waits without limit. For
        // example, a timer due in 250 ms bounds the receive to 250 ms; if no item arrives in that
        // time, the receive fails and the timers run.
        const INT wait = TTimerManager_ComputeWait(&self->m_TimerManager);
        TMsgQueueData item;
        if (TMsgQueue_Receive(&self->m_Queue, item, wait < 0 ? INFINITE : static_cast<DWORD>(wait)))
            Call(item);
        else
            TTimerManager_Run(&self->m_TimerManager);
    }
    // Ends the binding made at the top, so the affinity holds only while the thread is inside Run.
    self->m_Thread.Detach();
}
