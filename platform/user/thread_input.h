// Internal to platform/user: the input queue of one thread (sent and posted messages, the quit flag, the
// window timers) and the wait on it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/user/message.h"
#include "platform/user/message_wait.h"
#include "platform/user/window_timer.h"

namespace vexa::user {

class ThreadInput;

// A message sent from another thread; the sender waits on its own queue until done is set.
struct SentMessage {
    MSG msg;
    std::shared_ptr<ThreadInput> sender;
    LRESULT result = 0;
    bool done = false;  // guarded by the sender's queue mutex
};

// Which messages a retrieval accepts: a window (null = all, its own and thread messages) and a range of
// message numbers (0..0 = all).
struct MessageFilter {
    HWND hwnd = nullptr;
    UINT min = 0;
    UINT max = 0;

    bool AcceptsNumber(UINT message) const {
        return (min == 0 && max == 0) || (message >= min && message <= max);
    }
    bool Accepts(const MSG& m) const {
        return (hwnd == nullptr || m.hwnd == hwnd) && AcceptsNumber(m.message);
    }
};

class ThreadInput final : public WakeSignal {
public:
    static constexpr size_t kMaxPosted = 10000;

    explicit ThreadInput(DWORD threadId) : m_threadId(threadId) {}

    DWORD ThreadId() const { return m_threadId; }

    // Any thread.
    bool Post(const MSG& msg);
    bool EnqueueSent(const std::shared_ptr<SentMessage>& sent);
    // The window is gone: its senders still waiting are answered 0.
    void AnswerSentTo(HWND hwnd);
    void Notify() override;

    // The owning thread only.
    void PostQuit(int exitCode);
    bool Retrieve(MSG* out, const MessageFilter& filter, bool remove);
    WaitOutcome Wait(WaitObject* object, uint64_t deadline, const MessageFilter& filter);
    // Blocks until sent->done, running messages sent to this thread meanwhile.
    void AwaitReply(const SentMessage& sent);
    void SetTimer(HWND hwnd, UINT_PTR id, UINT period, TIMERPROC proc);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    void KillTimers(HWND hwnd);
    bool HasTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc);
    // The thread is ending: refuses further input and answers waiting senders with 0.
    void Close();

private:
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        UINT period;
        uint64_t due;
        TIMERPROC proc;
    };

    void RunSentMessages();
    bool HasInputLocked(uint64_t now, const MessageFilter& filter) const;
    uint64_t NextTimerDueLocked(const MessageFilter& filter) const;
    static void Complete(SentMessage& sent, LRESULT result);

    const DWORD m_threadId;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    std::vector<Timer> m_timers;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_notified = false;
    bool m_closed = false;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadInput> CurrentThreadInput();
// The queue of a thread, or null when it has none (yet, or any more).
std::shared_ptr<ThreadInput> FindThreadInput(DWORD threadId);

}  // namespace vexa::user
