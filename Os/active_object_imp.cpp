/*
 * Implements TActiveObjectCore. Start creates a thread that enters ThreadLoop through ThreadEntry,
 * which alternates between firing due timers in m_Timers and running messages received from
 * m_Queue until m_bRunning is cleared. Synchronous work (Send, PostOrExecute to a stopped object,
 * EnterRendezvous) runs on the calling thread while m_Rendezvous holds the object's thread between
 * messages; OwnerStarting and OwnerEnded tell the rendezvous when a run begins and when the thread
 * body has returned. Stop clears the flag under such a hold and waits for the thread within one
 * deadline. When that wait fails, m_hThread is kept, so Start, a later Stop and the destructor all
 * deal with the same thread.
 */
#include "Os/active_object_imp.h"

#include "Os/debug.h"
#include "platform/kernel/clock.h"

TActiveObjectCore::TActiveObjectCore(size_t nCapacity, bool bPump)
    : m_Queue(nCapacity, this), m_Timers(nCapacity), m_Rendezvous(*this, bPump) {}

TActiveObjectCore::~TActiveObjectCore() {
    if (m_hThread) {
        ASSERT(!IsOwnThread());
        ClearRunning();
        m_Queue.Wake();
        // Without limit the join ends with the thread; on its own thread it only closes the handle.
        (void)TThread_Join(m_hThread, IsOwnThread() ? 0 : INFINITE);
        m_hThread = nullptr;
    }
    // Whatever is still queued is deleted unrun through OnDiscardMessage.
    m_Queue.Flush();
}

bool TActiveObjectCore::IsOwnThread() const {
    return m_Thread.CalledOnOwner();
}

bool TActiveObjectCore::Start(const WCHAR* szThreadName) {
    // Already running counts as success, and the name passed to this Start is ignored.
    if (IsRunning()) return true;
    if (m_hThread) {
        // The thread of the last run outlived its Stop: only once it has ended may another start.
        if (!TThread_Wait(m_hThread, 0)) return false;
        (void)TThread_Join(m_hThread, 0);  // the thread has ended: this only closes the handle
        m_hThread = nullptr;
    }
    m_bRunning = true;
    // Both the flag and OwnerStarting come before the thread is created, so its first KeepRunning
    // check passes; both are undone if creation fails.
    m_Rendezvous.OwnerStarting();
    TThread thread = TThread_Create(szThreadName, &TActiveObjectCore::ThreadEntry, 0, this);
    if (!TThread_IsValid(thread)) {
        m_bRunning = false;
        m_Rendezvous.OwnerEnded();
        return false;
    }
    m_hThread = thread;
    return true;
}

void TActiveObjectCore::ThreadEntry(void* pSelf) {
    auto* self = static_cast<TActiveObjectCore*>(pSelf);
    self->m_Thread.Bind();
    self->ThreadLoop();
    self->m_Thread.Detach();
    // OwnerEnded comes last, after Detach, so a synchronous caller waiting on a finishing thread
    // runs only once the body has returned.
    self->m_Rendezvous.OwnerEnded();
}

void TActiveObjectCore::ThreadLoop() {
    while (KeepRunning()) {
        const INT wait = m_Timers.ComputeWait();
        // A timer that is already due fires at the start of the turn. The flag is checked again
        // afterwards because a timer callback may have stopped the object, and a wait of 0 makes
        // the receive below return at once when the queue is empty.
        if (wait == 0) {
            m_Timers.Run();
            if (!KeepRunning()) break;
        }
        std::unique_ptr<TActiveObjectMessage> message;
        if (m_Queue.Receive(message, wait < 0 ? INFINITE : static_cast<DWORD>(wait))) {
            // A received null slot is skipped.
            if (message) message->Execute();
        } else if (wait != 0 && KeepRunning()) {
            m_Timers.Run();
        }
    }
}

bool TActiveObjectCore::RunOneMessage(DWORD nTimeout) {
    std::unique_ptr<TActiveObjectMessage> message;
    if (!m_Queue.Receive(message, nTimeout) || !message) return false;
    message->Execute();
    return true;
}

bool TActiveObjectCore::IsRunning() const {
    return m_bRunning.load();
}

void TActiveObjectCore::ClearRunning() {
    m_bRunning = false;
}

bool TActiveObjectCore::Stop(bool bFlush, DWORD nTimeout) {
    return StopAndJoin(bFlush, nTimeout, false);
}

bool TActiveObjectCore::StopAndJoin(bool bFlush, DWORD nTimeout, bool bPumpWhileJoining) {
    if (IsOwnThread()) {
        if (bFlush) Flush(0);
        ClearRunning();
        return false;
    }
    // One deadline covers the flush, the hold and the join. For example, a 100 ms Stop whose hold
    // took 30 ms waits at most 70 ms for the thread.
    const uint64_t deadline = vexa::kernel::DeadlineAfter(nTimeout);
    if (IsRunning()) {
        if (bFlush) Flush(nTimeout);
        TRendezvousHold hold(m_Rendezvous, vexa::kernel::RemainingMs(deadline));
        ClearRunning();
        // A thread that could not be held (full queue, time-out) stops after its current turn.
        if (!hold.Held()) m_Queue.Wake();
    }
    if (!m_hThread) return true;
    const DWORD left = vexa::kernel::RemainingMs(deadline);
    const bool ended =
        bPumpWhileJoining ? TThread_WaitWithPump(m_hThread, left) : TThread_Wait(m_hThread, left);
    // The handle stays when the thread has not ended, for a later Stop, Start or the destructor.
    if (!ended) return false;
    (void)TThread_Join(m_hThread, 0);  // the thread has ended: this only closes the handle
    m_hThread = nullptr;
    return true;
}

bool TActiveObjectCore::GetQueueCount(DWORD& count) {
    return m_Queue.GetCount(count);
}

bool TActiveObjectCore::Flush(DWORD) {
    m_Queue.Flush();
    return true;
}

bool TActiveObjectCore::Post(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout) {
    return message && m_Queue.Send(message, nTimeout);
}

bool TActiveObjectCore::Send(std::unique_ptr<TActiveObjectMessage> message) {
    if (!message) return false;
    if (IsOwnThread()) {
        message->Execute();
        return true;
    }
    // From another thread the hold is awaited without limit, so the message never runs beside the
    // object's thread.
    return RunHeld(std::move(message), INFINITE);
}

bool TActiveObjectCore::PostOrExecute(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout) {
    if (!message) return false;
    if (IsOwnThread()) {
        message->Execute();
        return true;
    }
    // Only a running object queues the message; a stopped one runs it now under the rendezvous
    // instead of leaving it queued until the next Start.
    if (IsRunning()) return Post(std::move(message), nTimeout);
    return RunHeld(std::move(message), nTimeout);
}

bool TActiveObjectCore::RunHeld(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout) {
    TRendezvousHold hold(m_Rendezvous, nTimeout);
    if (!hold.Held()) return false;
    message->Execute();
    // The message is deleted while the hold is still in force, so its destructor also never runs
    // beside the object's thread.
    message.reset();
    return true;
}

bool TActiveObjectCore::SetTimer(TTimerEvent* event) {
    if (!event || m_Timers.Set(*event) == 0) return false;
    // Wakes the thread so it recomputes its wait; on the object's own thread the next turn
    // recomputes it anyway.
    if (!IsOwnThread()) m_Queue.Wake();
    return true;
}

bool TActiveObjectCore::CancelTimer(TTimerEvent* event) {
    return event && m_Timers.Cancel(*event);
}

bool TActiveObjectCore::ResetTimer(TTimerEvent* event) {
    if (!event || !m_Timers.Reset(*event)) return false;
    if (!IsOwnThread()) m_Queue.Wake();
    return true;
}

bool TActiveObjectCore::EnterRendezvous(DWORD nTimeout) {
    return !IsOwnThread() && m_Rendezvous.Call(nTimeout);
}

bool TActiveObjectCore::LeaveRendezvous() {
    return m_Rendezvous.Release();
}

void TActiveObjectCore::OnDiscardMessage(std::unique_ptr<TActiveObjectMessage>& slot) {
    // The queue calls this for each message it discards; resetting the slot deletes the message
    // unrun.
    slot.reset();
}
