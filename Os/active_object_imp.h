// The thread-based active object of the object layer: one thread that owns a bounded message queue, a timer
// manager and a rendezvous for synchronous calls, and runs messages and timer events one at a time.
//
// Contract (beyond Os/active_object_base.h):
// - TActiveObjectImp<N>(pump): queue of N messages, timer manager of N events. pump = true makes
//   synchronous callers dispatch their own window messages while they wait (the window-pumping form).
//   An owner derives from it (its destructor is virtual) and may give its own thread body (ThreadLoop).
// - Start(name): when not running, starts the thread (default stack) under that name; true when the
//   object is running afterwards. False when the thread cannot be started, or while the thread of an
//   earlier run has not ended yet.
// - Stop(flush, time-out ms): with flush, discards the queued messages unrun. Then the thread is held at
//   the rendezvous while its running flag is cleared (when its queue is full or the rendezvous cannot be
//   had in time, the flag is cleared directly and the thread woken), and the thread is joined within what
//   is left of the time-out. True only when the thread has ended (or there was none): after a false
//   result the object keeps the thread's handle and a later Stop or the destructor waits again. On the
//   object's own thread: clears the running flag (and flushes) and returns false, since the thread cannot
//   wait for its own end.
// - Post(message, time-out ms): queued, waiting up to the time-out for room; refused: deleted, false. Posted
//   messages run in posting order on the object's thread, each deleted after it ran; messages posted while
//   the object is stopped wait for the next Start.
// - Send(message): from another thread, through the rendezvous: the object's thread parks between two
//   messages while the message runs on the calling thread. On the object's own thread it runs inline. To an
//   object that is not running it runs on the calling thread, at once when there is no thread, or once a
//   thread that is still finishing (its Stop timed out) has ended; never beside the object's thread.
//   False (message deleted unrun) when the object's running thread cannot be held.
// - PostOrExecute(message, time-out ms): runs the message inline on the object's thread; posts it to a
//   running object; to an object that is not running it is a synchronous call like Send, whose waits end
//   with the time-out (false, message deleted unrun, when the thread did not end in time).
// - Flush(time-out): discards every queued message unrun, at once; true.
// - SetTimer / CancelTimer / ResetTimer(event): any thread (Os/timer_manager_ex.h); arming from another
//   thread wakes the object's thread so it waits for the new due time. Events fire on the object's thread
//   at the start of a turn, before the next message.
// - EnterRendezvous(time-out) / LeaveRendezvous: hold the thread around the caller's own code; false on the
//   object's own thread (it cannot hold itself) and when it cannot be held. Entering an object that is not
//   running holds nothing once its thread, if any, has ended (within the time-out).
// - Start, Stop and the destructor come from one controlling thread at a time. The destructor never frees
//   the object under its running thread: a thread that is still there is told to stop and waited for
//   (without limit). Messages still queued are deleted unrun. REQUIRES: a derived owner stops the object in
//   its own destructor, before its parts are gone, and a thread body of its own makes no virtual call on
//   the object once its running flag is cleared.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "Os/active_object_base.h"
#include "Os/msg_queue_ex.h"
#include "Os/posix/thread.h"
#include "Os/rendezvous_ex.h"
#include "Os/thread_affinity.h"
#include "Os/timer_manager_ex.h"
#include "platform/base/types.h"

class TActiveObjectCore : public TActiveObjectBase, public TMsgQueueExCallback {
public:
    virtual ~TActiveObjectCore();
    TActiveObjectCore(const TActiveObjectCore&) = delete;
    TActiveObjectCore& operator=(const TActiveObjectCore&) = delete;

    [[nodiscard]] bool Start(const WCHAR* szThreadName) override;
    bool IsRunning() const override;
    [[nodiscard]] bool Stop(bool bFlush, DWORD nTimeout) override;
    bool GetQueueCount(DWORD& count) override;
    bool Flush(DWORD nTimeout) override;
    [[nodiscard]] bool Post(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout) override;
    [[nodiscard]] bool Send(std::unique_ptr<TActiveObjectMessage> message) override;
    bool SetTimer(TTimerEvent* event) override;
    bool CancelTimer(TTimerEvent* event) override;
    bool ResetTimer(TTimerEvent* event) override;
    [[nodiscard]] bool EnterRendezvous(DWORD nTimeout) override;
    bool LeaveRendezvous() override;
    [[nodiscard]] virtual bool PostOrExecute(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout);
    virtual void ClearRunning();

    void OnDiscardMessage(std::unique_ptr<TActiveObjectMessage>& slot) override;

    // True on the object's own thread while it is inside its thread body.
    bool IsOwnThread() const;

protected:
    TActiveObjectCore(size_t nCapacity, bool bPump);

    // The thread body: runs while KeepRunning(). The default fires due timers and runs queued messages.
    virtual void ThreadLoop();
    // The running flag, read without a virtual call: a thread that outlived its Stop may still be looping
    // while the object is being destroyed around it.
    bool KeepRunning() const { return m_bRunning.load(); }
    // Receives one message within the time-out and runs it; true when a message ran.
    [[nodiscard]] bool RunOneMessage(DWORD nTimeout);
    // Stop, with the final wait for the thread either plain or dispatching the caller's window messages.
    [[nodiscard]] bool StopAndJoin(bool bFlush, DWORD nTimeout, bool bPumpWhileJoining);
    // Runs the message on the calling thread while the rendezvous is held; false when it could not be had.
    bool RunHeld(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout);

    TMsgQueueExCore m_Queue;
    TTimerManagerEx m_Timers;
    TRendezvousEx m_Rendezvous;

private:
    static void ThreadEntry(void* pSelf);

    TThread m_hThread = nullptr;  // the running thread, or one Stop could not wait for; null otherwise
    std::atomic<bool> m_bRunning{false};
    TThreadAffinity m_Thread;  // bound while the thread is inside its body
};

template <size_t N>
class TActiveObjectImp : public TActiveObjectCore {
    static_assert(N >= 1, "an active object queues at least one message");

public:
    explicit TActiveObjectImp(bool bPump = false) : TActiveObjectCore(N, bPump) {}
};
