/*
 * Lets another thread hold a procedural active object's thread between two work items. Call takes
 * the mutex, posts AcceptItem to the owner, and waits on the accept semaphore. On the owner's
 * thread, Accept signals that semaphore and then blocks on the release semaphore. Release signals
 * the release semaphore only when the thread is parked, then frees the mutex. The mutex therefore
 * stays held from a successful Call until Release.
 */
#include "Os/rendezvous.h"

#include "Os/active_object.h"
#include "Os/allocator.h"
#include "Os/debug.h"

namespace {

// The first of the item's three words carries the rendezvous pointer.
void AcceptItem(uintptr_t rendezvous, uintptr_t, uintptr_t) {
    TRendezvous_Accept(reinterpret_cast<TRendezvous*>(rendezvous));
}

}  // namespace

TRendezvous* TRendezvous_New(TActiveObject* owner) {
    return NEW_OBJECT_AT(TRendezvous, TRendezvous_Init, owner);
}

void TRendezvous_Init(TRendezvous* self, TActiveObject* owner) {
    self->m_hMutex = TMutex_New();
    self->m_pAcceptSemaphore = TSemaphore_New(0, 1);
    self->m_pReleaseSemaphore = TSemaphore_New(0, 1);
    self->m_pOwner = owner;
    self->m_bParked = false;
}

void TRendezvous_Free(TRendezvous* self) {
    self->m_pOwner = nullptr;
    TMutex_Delete(self->m_hMutex);
    TSemaphore_Delete(self->m_pAcceptSemaphore);
    TSemaphore_Delete(self->m_pReleaseSemaphore);
    self->m_hMutex = nullptr;
    self->m_pAcceptSemaphore = nullptr;
    self->m_pReleaseSemaphore = nullptr;
}

void TRendezvous_Delete(TRendezvous* self) {
    TRendezvous_Free(self);
    DELETE_AT("Delete(self)", self);
}

bool TRendezvous_Call(TRendezvous* self, DWORD nTimeout) {
    DEBUG_TRACE(DebugZone_Rendezvous, u"TRendezvous_Call");
    TActiveObject* owner = self->m_pOwner;
    ASSERT(!owner->m_Thread.CalledOnOwner());
    (void)TMutex_Wait(self->m_hMutex, INFINITE);  // without limit the wait always obtains it
    // Cleared before the early return, so a Release that holds nothing signals nothing.
    self->m_bParked = false;
    // Without a running thread nobody takes items: there is nothing to hold.
    if (!owner->m_hThread || !owner->m_bRunning.load()) return true;
    if (!TActiveObject_Post(owner, nTimeout, AcceptItem, reinterpret_cast<uintptr_t>(self), 0, 0)) {
        // A false result means the caller will not Release, so the mutex is freed here.
        TMutex_Release(self->m_hMutex);
        return false;
    }
    (void)TSemaphore_Wait(self->m_pAcceptSemaphore, INFINITE,  // ends only with the accept
                          SEMAPHORE_SITE("self->m_pAcceptSemaphore, WAIT_INFINITE"));
    // Set only after the accept, when the owner's thread is blocked on the release semaphore.
    self->m_bParked = true;
    return true;
}

void TRendezvous_Accept(TRendezvous* self) {
    DEBUG_TRACE(DebugZone_Rendezvous, u"TRendezvous_Accept");
    TSemaphore_Signal(self->m_pAcceptSemaphore, 1, SEMAPHORE_SITE("self->m_pAcceptSemaphore, 1"));
    (void)TSemaphore_Wait(self->m_pReleaseSemaphore, INFINITE,  // ends only with the release
                          SEMAPHORE_SITE("self->m_pReleaseSemaphore, WAIT_INFINITE"));
}

void TRendezvous_Release(TRendezvous* self) {
    DEBUG_TRACE(DebugZone_Rendezvous, u"TRendezvous_Release");
    if (self->m_bParked) {
        self->m_bParked = false;
        TSemaphore_Signal(self->m_pReleaseSemaphore, 1, SEMAPHORE_SITE("self->m_pReleaseSemaphore, 1"));
    }
    TMutex_Release(self->m_hMutex);
}
