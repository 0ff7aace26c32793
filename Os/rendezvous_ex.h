// Synchronous calls into an active object of the object layer: the caller holds the object's thread at a
// known point, between two messages, while it runs code of its own.
//
// Contract:
// - TRendezvousEx(owner, pump): the rendezvous of that active object. With pump set, a caller keeps
//   dispatching its own thread's window messages while it waits for the owner's thread.
// - Call(time-out ms): one caller at a time. Waits up to the time-out for the previous caller's Release,
//   then posts an accept message to the owner (time-out 0) and waits, within what is left of the time-out,
//   until the owner's thread has parked on it. An owner that is not running has nothing to park: when its
//   thread is still finishing (running flag clear), Call waits within the time-out for that thread to end
//   instead. True: the caller holds the owner's thread, or the owner has no thread (nothing to hold, but
//   none runs beside the caller either), and must call Release. False, nothing held: the time-out passed,
//   the owner's queue was full, or the accept message was discarded (a flush) while the owner runs.
//   A caller that already holds the rendezvous may call again (true at once, one more Release owed).
//   REQUIRES: not called on the owner's thread (the owner checks this and runs inline or fails instead).
// - Release: lets the owner's thread go on and frees the rendezvous; false when the calling thread holds
//   nothing.
// - OwnerStarting / OwnerEnded: the owner reports that it starts a thread and that its thread has left its
//   loop; a caller waiting for that thread is then turned away instead of waiting for ever.
// - An accept message that runs after its caller gave up does not park the owner's thread.
#pragma once

#include <memory>
#include <mutex>

#include "Os/mutex.h"
#include "Os/thread_affinity.h"
#include "platform/base/types.h"

class TActiveObjectBase;

class TRendezvousEx {
public:
    TRendezvousEx(TActiveObjectBase& owner, bool bPump);
    virtual ~TRendezvousEx();
    TRendezvousEx(const TRendezvousEx&) = delete;
    TRendezvousEx& operator=(const TRendezvousEx&) = delete;

    [[nodiscard]] virtual bool Call(DWORD nTimeout);
    virtual bool Release();

    void OwnerStarting();
    void OwnerEnded();

    // One synchronous call's meeting point, shared by the caller and its accept message.
    class Ticket;

private:
    void Hold(std::shared_ptr<Ticket> parked);

    TMutex m_hMutex;                    // one synchronous caller at a time, held from Call to Release
    TThreadAffinity m_Holder;           // the thread that holds the rendezvous
    INT m_nDepth = 0;                   // guarded by m_hMutex
    std::shared_ptr<Ticket> m_pParked;  // guarded by m_hMutex
    std::mutex m_StateLock;
    bool m_bOwnerAlive = false;          // guarded by m_StateLock
    std::shared_ptr<Ticket> m_pWaiting;  // guarded by m_StateLock
    TActiveObjectBase& m_Owner;
    const bool m_bPump;
};

// A scoped Call: holds the rendezvous from construction (when the call succeeded) to destruction, so code
// that throws cannot leave the owner's thread parked.
class TRendezvousHold {
public:
    TRendezvousHold(TRendezvousEx& rendezvous, DWORD nTimeout)
        : m_pRendezvous(rendezvous.Call(nTimeout) ? &rendezvous : nullptr) {}
    ~TRendezvousHold() {
        if (m_pRendezvous) (void)m_pRendezvous->Release();  // the holder's own Release cannot fail
    }
    TRendezvousHold(const TRendezvousHold&) = delete;
    TRendezvousHold& operator=(const TRendezvousHold&) = delete;

    [[nodiscard]] bool Held() const { return m_pRendezvous != nullptr; }

private:
    TRendezvousEx* const m_pRendezvous;
};
