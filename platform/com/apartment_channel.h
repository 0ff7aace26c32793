// Internal to platform/com: how other threads reach a single-threaded apartment. Each such apartment that
// hands out an object gets a hidden window; work for its thread is queued here and the window is rung
// with one posted message, so the work runs whenever the thread dispatches its messages (its own loop, a
// pumping wait, or the wait of one of its own calls into another apartment).
//
// Thread rules: Current and EndCurrent act on the calling thread's apartment. Submit and the stub
// bookkeeping are for any thread. Work runs, and is abandoned, on the apartment's thread only.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/user/message.h"
#include "platform/user/message_wait.h"

namespace com::detail {

class Stub;

// A piece of work for an apartment's thread; exactly one of Run and Abandon is called, on that thread.
class ApartmentWork {
public:
    virtual ~ApartmentWork() = default;
    virtual void Run() = 0;
    // The apartment ended before the work could run.
    virtual void Abandon() = 0;
};

class Apartment {
public:
    Apartment(DWORD threadId, HWND window) : m_threadId(threadId), m_window(window) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    // The calling thread's single-threaded apartment, with its window made on first use; null when the
    // thread is in no single-threaded apartment (or the window cannot be made).
    static std::shared_ptr<Apartment> Current();
    // The calling thread leaves its apartment: queued work is abandoned, every stub is disconnected and
    // the references they held are released here, on the apartment's thread. Nothing when no apartment
    // was made for the thread.
    static void EndCurrent();

    bool IsCallingThread() const;
    // Queues work and rings the thread. RPC_E_DISCONNECTED once the apartment has ended,
    // RPC_E_SERVERCALL_RETRYLATER when the thread's queue refuses the message; nothing is queued then.
    HRESULT Submit(std::shared_ptr<ApartmentWork> work);

    // A stub of this apartment is made: the apartment's end disconnects it.
    void Attach(Stub& stub);
    // A stub of this apartment is going: the references it still holds are released on the apartment's
    // thread (now when that is the calling thread, else queued); none are left once the apartment ended.
    void Detach(Stub& stub);

private:
    // The window's messages: the bell runs the queued work.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the queued work in order; work queued behind one that waits pumping is rung for again.
    void RunQueuedWork();
    void End();
    // REQUIRES: m_lock held. Rings the thread unless a ring is already pending.
    bool RingLocked();

    const DWORD m_threadId;
    const HWND m_window;
    std::mutex m_lock;
    bool m_ended = false;                               // guarded by m_lock
    bool m_ringPending = false;                         // guarded by m_lock
    std::deque<std::shared_ptr<ApartmentWork>> m_work;  // guarded by m_lock
    std::vector<Stub*> m_stubs;                         // guarded by m_lock
};

// The answer of a call queued to another apartment, which the caller waits for.
class CallCompletion final : public vexa::user::LockedWaitObject {
public:
    bool TryTake() override;
    // Any thread, once.
    void Complete(HRESULT result);
    // Waits until the call is complete and answers its result, dispatching the calling thread's messages
    // meanwhile; a quit message that arrives is kept and posted again at the end.
    HRESULT Wait();

private:
    bool m_done = false;      // guarded by m_mutex
    HRESULT m_result = S_OK;  // guarded by m_mutex
};

}  // namespace com::detail
