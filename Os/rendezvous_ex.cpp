#include "Os/rendezvous_ex.h"

#include "Os/active_object_base.h"
#include "Os/debug.h"
#include "Os/posix/thread.h"
#include "Os/semaphore.h"
#include "platform/kernel/clock.h"

class TRendezvousEx::Ticket {
public:
    Ticket() : m_hAccept(TSemaphore_New(0, 1)), m_hRelease(TSemaphore_New(0, 1)) {}
    ~Ticket() {
        TSemaphore_Delete(m_hAccept);
        TSemaphore_Delete(m_hRelease);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // On the owner's thread: parks it until Unpark, unless the caller has given up.
    void Accept() {
        {
            std::lock_guard lock(m_Lock);
            if (m_State != State::kWaiting) return;
            m_State = State::kParked;
        }
        DEBUG_TRACE(DebugZone_RendVousEx, u"TRendezvousEx::Accept\n");
        TSemaphore_Signal(m_hAccept, 1);
        (void)TSemaphore_Wait(m_hRelease, INFINITE);  // ends only with Unpark
    }
    // The accept will never park the owner: wakes a caller that still waits.
    void Abandon() {
        std::lock_guard lock(m_Lock);
        if (m_State != State::kWaiting) return;
        m_State = State::kAbandoned;
        TSemaphore_Signal(m_hAccept, 1);
    }
    // On the caller's thread: true when the owner's thread is parked on this ticket.
    bool Await(DWORD nTimeout, bool bPump) {
        // However the wait ends (accept, abandon, time-out, a quit while pumping), the state tells.
        if (bPump) {
            (void)TSemaphore_WaitAlterableWithPump(m_hAccept, nTimeout);
        } else {
            (void)TSemaphore_Wait(m_hAccept, nTimeout);
        }
        std::lock_guard lock(m_Lock);
        if (m_State == State::kParked) return true;
        m_State = State::kAbandoned;
        return false;
    }
    void Unpark() { TSemaphore_Signal(m_hRelease, 1); }

private:
    enum class State { kWaiting, kParked, kAbandoned };

    std::mutex m_Lock;
    State m_State = State::kWaiting;
    TSemaphore m_hAccept;
    TSemaphore m_hRelease;
};

namespace {

// Runs the accept on the owner's thread; discarded unrun, it turns its caller away.
class AcceptMessage final : public TActiveObjectMessage {
public:
    explicit AcceptMessage(std::shared_ptr<TRendezvousEx::Ticket> ticket) : m_pTicket(std::move(ticket)) {}
    ~AcceptMessage() override { m_pTicket->Abandon(); }

    void Execute() override { m_pTicket->Accept(); }

protected:
    bool ExecuteWithArguments(const std::type_info&, void*, const std::type_info&, void*) override {
        return false;
    }

private:
    std::shared_ptr<TRendezvousEx::Ticket> m_pTicket;
};

}  // namespace

TRendezvousEx::TRendezvousEx(TActiveObjectBase& owner, bool bPump)
    : m_hMutex(TMutex_New()), m_Owner(owner), m_bPump(bPump) {}

TRendezvousEx::~TRendezvousEx() {
    TMutex_Delete(m_hMutex);
}

bool TRendezvousEx::Call(DWORD nTimeout) {
    DEBUG_TRACE(DebugZone_RendVousEx, u"TRendezvousEx::Call\n");
    const uint64_t deadline = vexa::kernel::DeadlineAfter(nTimeout);
    if (!TMutex_Wait(m_hMutex, nTimeout)) return false;
    if (m_nDepth > 0) {
        // This thread already holds the owner (or there was nothing to hold).
        TMutex_Release(m_hMutex);
        ++m_nDepth;
        return true;
    }
    for (;;) {
        auto ticket = std::make_shared<Ticket>();
        bool stopping = false;
        {
            std::lock_guard lock(m_StateLock);
            if (!m_bOwnerAlive) {
                Hold(nullptr);
                return true;
            }
            // A thread whose running flag is clear takes no more messages: wait for its end instead
            // (OwnerEnded wakes the ticket), then hold nothing.
            stopping = !m_Owner.IsRunning();
            m_pWaiting = ticket;
        }
        const bool posted = !stopping && m_Owner.Post(std::make_unique<AcceptMessage>(ticket), 0);
        const bool parked =
            (posted || stopping) && ticket->Await(vexa::kernel::RemainingMs(deadline), m_bPump);
        bool ended = false;
        {
            std::lock_guard lock(m_StateLock);
            m_pWaiting.reset();
            ended = !m_bOwnerAlive;
        }
        if (parked) {
            Hold(std::move(ticket));
            return true;
        }
        ticket->Abandon();
        if (ended) continue;  // the owner's thread is gone: nothing to hold (or a new run to hold)
        // Turned away: a full queue, the time-out, or an accept flushed while the owner still runs.
        if (!stopping && (!posted || m_Owner.IsRunning())) break;
        if (vexa::kernel::RemainingMs(deadline) == 0) break;
    }
    TMutex_Release(m_hMutex);
    return false;
}

void TRendezvousEx::Hold(std::shared_ptr<Ticket> parked) {
    m_pParked = std::move(parked);
    m_nDepth = 1;
    m_Holder.Bind();
}

bool TRendezvousEx::Release() {
    DEBUG_TRACE(DebugZone_RendVousEx, u"TRendezvousEx::Release\n");
    if (!m_Holder.CalledOnOwner()) return false;
    if (--m_nDepth > 0) return true;
    m_Holder.Detach();
    if (m_pParked) {
        m_pParked->Unpark();
        m_pParked.reset();
    }
    TMutex_Release(m_hMutex);
    return true;
}

void TRendezvousEx::OwnerStarting() {
    std::lock_guard lock(m_StateLock);
    m_bOwnerAlive = true;
}

void TRendezvousEx::OwnerEnded() {
    std::lock_guard lock(m_StateLock);
    m_bOwnerAlive = false;
    if (m_pWaiting) m_pWaiting->Abandon();
}
