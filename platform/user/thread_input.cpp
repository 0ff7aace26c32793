/*
 * Keeps one ThreadInput per thread, made on first use and registered by thread id so other threads
 * can post or send to it. A thread_local holder drops the thread's windows and closes its queue
 * when the thread ends. A sender waits on its own queue's condition variable, and the receiving
 * thread completes each SentMessage under the sender's mutex. Wait cycles through trying the
 * object, checking input under the lock, and sleeping on m_changed until the deadline or the next
 * due timer. m_notified, cleared before each TryTake, closes the gap between trying the object and
 * sleeping.
 */
#include "platform/user/thread_input.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/kernel/clock.h"
#include "platform/user/window_table.h"

namespace vexa::user {
namespace {

struct ThreadRegistry {
    std::mutex mutex;
    // Weak pointers keep the registry from holding a queue alive; lock() yields null once the last
    // owner lets go.
    std::unordered_map<DWORD, std::weak_ptr<ThreadInput>> inputs;
};

// Never destroyed: threads may end (and unregister) while the process is exiting.
ThreadRegistry& Registry() {
    static ThreadRegistry* registry = new ThreadRegistry;
    return *registry;
}

// Longest single sleep of a wait; the wait re-reads the clock after each.
constexpr uint64_t kMaxSleepMs = 60 * 60 * 1000;

// Owns the calling thread's queue and closes it when the thread ends.
class ThreadInputHolder {
public:
    ~ThreadInputHolder() {
        // Only a thread that asked for its queue has one to close.
        if (!m_input) return;
        // Windows go first, then the registry entry, so no new post or send can find this queue.
        // Close then refuses late input and answers senders already queued.
        ForgetThreadWindows(m_input->ThreadId());
        {
            std::lock_guard lock(Registry().mutex);
            Registry().inputs.erase(m_input->ThreadId());
        }
        m_input->Close();
    }
    std::shared_ptr<ThreadInput> m_input;
};

thread_local ThreadInputHolder t_holder;

// The calling thread's id, asked of the kernel once per thread (the call is a system call, and threads
// ask for their id on every call bound to them). A forked child's one thread has an id of its own.
thread_local DWORD t_threadId = 0;

void ForgetThreadIdInChild() {
    t_threadId = 0;
}

}  // namespace

DWORD CurrentThreadId() {
    if (t_threadId == 0) {
        // The handler is registered once per process, by the first call from any thread.
        static const bool forgetsInChild = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild) == 0;
        // Without the handler a forked child would answer its parent's id: ask every time then.
        if (!forgetsInChild) return static_cast<DWORD>(gettid());
        t_threadId = static_cast<DWORD>(gettid());
    }
    return t_threadId;
}

std::shared_ptr<ThreadInput> CurrentThreadInput() {
    if (!t_holder.m_input) {
        auto input = std::make_shared<ThreadInput>(CurrentThreadId());
        std::lock_guard lock(Registry().mutex);
        // Assignment overwrites any stale entry left under the same id.
        Registry().inputs[input->ThreadId()] = input;
        t_holder.m_input = std::move(input);
    }
    return t_holder.m_input;
}

std::shared_ptr<ThreadInput> FindThreadInput(DWORD threadId) {
    std::lock_guard lock(Registry().mutex);
    auto it = Registry().inputs.find(threadId);
    // lock() fails once the queue is gone, so a stale entry also gives null.
    return it == Registry().inputs.end() ? nullptr : it->second.lock();
}

bool ThreadInput::Post(const MSG& msg) {
    {
        std::lock_guard lock(m_mutex);
        // At most kMaxPosted messages wait; a post to a full or closed queue returns false.
        if (m_closed || m_posted.size() >= kMaxPosted) return false;
        m_posted.push_back(msg);
    }
    // Waiters re-check state under the lock, so notifying after unlocking loses no wake.
    m_changed.notify_all();
    return true;
}

bool ThreadInput::EnqueueSent(const std::shared_ptr<SentMessage>& sent) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        m_sent.push_back(sent);
    }
    m_changed.notify_all();
    return true;
}

// Entries are moved out under this lock and completed after it is released, because Complete takes
// the sender's mutex; two queue mutexes are never held together.
void ThreadInput::AnswerSentTo(HWND hwnd) {
    std::vector<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sent.begin(); it != m_sent.end();) {
            if ((*it)->msg.hwnd == hwnd) {
                unanswered.push_back(std::move(*it));
                it = m_sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& sent : unanswered) Complete(*sent, 0);
}

void ThreadInput::Notify() {
    {
        std::lock_guard lock(m_mutex);
        // Wait clears the flag before TryTake and reads it before sleeping, so a notify that lands
        // between the two sends the loop round again.
        m_notified = true;
    }
    m_changed.notify_all();
}

// The quit is one flag plus the latest code: a second PostQuit before retrieval overwrites the
// code, and at most one quit is returned.
void ThreadInput::PostQuit(int exitCode) {
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_quitCode = exitCode;
}

void ThreadInput::Complete(SentMessage& sent, LRESULT result) {
    {
        // AwaitReply checks done while holding this same mutex, so the sender cannot miss the
        // wake.
        std::lock_guard lock(sent.sender->m_mutex);
        sent.result = result;
        sent.done = true;
    }
    sent.sender->m_changed.notify_all();
}

void ThreadInput::RunSentMessages() {
    std::unique_lock lock(m_mutex);
    // The lock is dropped while the procedure runs, because it may post, send or wait on this
    // queue; messages sent meanwhile are picked up by the loop.
    while (!m_sent.empty()) {
        std::shared_ptr<SentMessage> sent = std::move(m_sent.front());
        m_sent.pop_front();
        lock.unlock();
        const MSG& m = sent->msg;
        Complete(*sent, CallWindowIfExists(m.hwnd, m.message, m.wParam, m.lParam));
        lock.lock();
    }
}

void ThreadInput::AwaitReply(const SentMessage& sent) {
    std::unique_lock lock(m_mutex);
    // Running sent messages while waiting for a reply lets two threads that send to each other
    // both make progress.
    while (!sent.done) {
        if (!m_sent.empty()) {
            lock.unlock();
            RunSentMessages();
            lock.lock();
            continue;
        }
        // Woken by Complete on this queue or by any post or send here; only done ends the loop.
        m_changed.wait(lock);
    }
}

bool ThreadInput::Retrieve(MSG* out, const MessageFilter& filter, bool remove) {
    // Every retrieval runs sent messages first, even one that only peeks.
    RunSentMessages();
    std::lock_guard lock(m_mutex);
    auto posted =
        std::find_if(m_posted.begin(), m_posted.end(), [&](const MSG& m) { return filter.Accepts(m); });
    if (posted != m_posted.end()) {
        *out = *posted;
        if (remove) m_posted.erase(posted);
        return true;
    }
    const uint64_t now = GetTickCount64();
    // Preference is posted messages first, then the quit, then timers; a message posted after
    // PostQuit is still returned before the quit.
    if (m_quit && filter.AcceptsNumber(WM_QUIT)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_quitCode), 0, static_cast<DWORD>(now), {0, 0}};
        if (remove) m_quit = false;
        return true;
    }
    if (!filter.AcceptsNumber(WM_TIMER)) return false;
    Timer* due = nullptr;
    for (Timer& t : m_timers) {
        // The earliest due timer is chosen; on equal due times the first one set wins.
        if (t.due <= now && (filter.hwnd == nullptr || filter.hwnd == t.hwnd) && (!due || t.due < due->due))
            due = &t;
    }
    if (!due) return false;
    *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), static_cast<DWORD>(now),
               {0, 0}};
    // The next due time counts from now, not from the old due time, so a late retrieval yields one
    // WM_TIMER, not a burst. A peek leaves the timer due.
    if (remove) due->due = now + due->period;
    return true;
}

bool ThreadInput::HasInputLocked(uint64_t now, const MessageFilter& filter) const {
    // A sent message counts whatever the filter, since retrieval runs them all.
    if (!m_sent.empty()) return true;
    if (std::any_of(m_posted.begin(), m_posted.end(), [&](const MSG& m) { return filter.Accepts(m); }))
        return true;
    if (m_quit && filter.AcceptsNumber(WM_QUIT)) return true;
    // A kNoDeadline result, meaning no matching timer, is never <= now.
    return NextTimerDueLocked(filter) <= now;
}

uint64_t ThreadInput::NextTimerDueLocked(const MessageFilter& filter) const {
    uint64_t next = kernel::kNoDeadline;
    if (!filter.AcceptsNumber(WM_TIMER)) return next;
    for (const Timer& t : m_timers) {
        if (filter.hwnd == nullptr || filter.hwnd == t.hwnd) next = std::min(next, t.due);
    }
    return next;
}

WaitOutcome ThreadInput::Wait(WaitObject* object, uint64_t deadline, const MessageFilter& filter) {
    struct Registration {
        WaitObject* object;
        ThreadInput& input;
        Registration(WaitObject* o, ThreadInput& i) : object(o), input(i) {
            // The queue itself is the signal, so the object's Notify sets m_notified here. The
            // destructor removes it on every return.
            if (object) object->AddWakeSignal(input);
        }
        ~Registration() {
            if (object) object->RemoveWakeSignal(input);
        }
    } registration(object, *this);

    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // Clearing before TryTake means a notify arriving after a failed TryTake shows up at
            // the m_notified check below.
            m_notified = false;
        }
        if (object && object->TryTake()) return WaitOutcome::kObject;
        std::unique_lock lock(m_mutex);
        const uint64_t now = GetTickCount64();
        if (HasInputLocked(now, filter)) return WaitOutcome::kInput;
        if (m_notified) continue;
        // Object and input are checked before the deadline, so a wait whose deadline has passed
        // still returns kObject or kInput when either is ready.
        if (now >= deadline) return WaitOutcome::kTimeout;
        // Sleeps until the deadline or the next matching timer, whichever is sooner. For example,
        // with the deadline at now + 500 and a timer due at now + 200, it sleeps 200 ms and then
        // finds the timer as input.
        const uint64_t wake = std::min(deadline, NextTimerDueLocked(filter));
        if (wake == kernel::kNoDeadline) {
            m_changed.wait(lock);
        } else {
            // Relative sleeps follow the tick clock even when a test holds it still or moves it.
            m_changed.wait_for(lock, std::chrono::milliseconds(std::min(wake - now, kMaxSleepMs)));
        }
    }
}

void ThreadInput::SetTimer(HWND hwnd, UINT_PTR id, UINT period, TIMERPROC proc) {
    std::lock_guard lock(m_mutex);
    const uint64_t due = GetTickCount64() + period;
    for (Timer& t : m_timers) {
        // Setting an existing window and id again replaces its period and proc and restarts it
        // from now.
        if (t.hwnd == hwnd && t.id == id) {
            t = Timer{hwnd, id, period, due, proc};
            return;
        }
    }
    m_timers.push_back(Timer{hwnd, id, period, due, proc});
}

bool ThreadInput::KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

void ThreadInput::KillTimers(HWND hwnd) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

bool ThreadInput::HasTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

void ThreadInput::Close() {
    std::deque<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Swapped out so senders are answered without holding this mutex; posted messages and
        // timers are dropped.
        unanswered.swap(m_sent);
        m_posted.clear();
        m_timers.clear();
    }
    for (auto& sent : unanswered) Complete(*sent, 0);
}

}  // namespace vexa::user
