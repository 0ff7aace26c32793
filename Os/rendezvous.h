// Rendezvous with a procedural active object: another thread holds the object's thread at a known
// point (between two work items) while it runs code of its own.
//
// Contract:
// - TRendezvous_New / _Init(owner): the rendezvous of that active object. _Free / _Delete close its handles
//   (/ and delete it). REQUIRES: no call is pending then.
// - TRendezvous_Call(time-out ms): takes the rendezvous (one caller at a time, waiting without limit for
//   the previous caller's Release), then posts the accept item to the owner, waiting up to the time-out
//   for room in its queue, and waits until the owner's thread has parked on it. True: the caller now holds
//   the owner's thread (or the owner has no running thread, so there is nothing to hold) and must call
//   TRendezvous_Release. False: the owner's queue stayed full; nothing is held.
//   REQUIRES: not called on the owner's thread (asserted: it would wait for itself), and the owner does not
//   stop while the call waits (the accept item would never run).
// - TRendezvous_Release: lets the owner's thread go on and frees the rendezvous for the next caller.
//   REQUIRES: called by the thread whose TRendezvous_Call returned true.
// - TRendezvous_Accept: the work item that parks the owner's thread; posted by TRendezvous_Call only.
#pragma once

#include "Os/mutex.h"
#include "Os/semaphore.h"
#include "platform/base/types.h"

struct TActiveObject;

struct TRendezvous {
    TMutex m_hMutex;
    TSemaphore m_pAcceptSemaphore;
    TSemaphore m_pReleaseSemaphore;
    TActiveObject* m_pOwner;
    bool m_bParked;  // the current caller holds the owner's thread; guarded by m_hMutex
};

TRendezvous* TRendezvous_New(TActiveObject* owner);
void TRendezvous_Init(TRendezvous* self, TActiveObject* owner);
void TRendezvous_Free(TRendezvous* self);
void TRendezvous_Delete(TRendezvous* self);
[[nodiscard]] bool TRendezvous_Call(TRendezvous* self, DWORD nTimeout);
void TRendezvous_Accept(TRendezvous* self);
void TRendezvous_Release(TRendezvous* self);
