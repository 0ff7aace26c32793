/*
 * Starts threads with pthreads and tracks their end through a ThreadState shared by the handle,
 * the control block and a thread-local EndMarker. The new thread records its kernel id, traces its
 * start, enters a COM apartment, runs the body and traces its end. The state is marked ended only
 * when the thread's thread-locals are destroyed. Waits, joins, pumping waits and priority changes
 * all read that state, and only Join frees the handle.
 */
#include "Os/posix/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Os/debug.h"
#include "platform/base/hresult.h"
#include "platform/com/apartment.h"
#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/user/message_wait.h"

namespace {

// Starts still to refuse; each refused start takes one off, and the count never goes below 0.
std::atomic<int> g_failStarts{0};

// What a thread and its handle share: whether the thread has ended, and who waits for that.
class ThreadState final : public vexa::user::LockedWaitObject {
public:
    // Lets the pumping wait see the thread as signalled once it has ended; taking changes nothing,
    // so the state stays signalled.
    bool TryTake() override {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

    void SetStarted(pid_t tid) {
        {
            std::lock_guard lock(m_mutex);
            m_tid = tid;
        }
        m_changed.notify_all();
    }
    void SetEnded() {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            // Wake signals are notified while m_mutex is held, in the same step that sets m_ended.
            NotifyWakeSignals();
        }
        m_changed.notify_all();
    }
    bool WaitEnded(DWORD timeoutMs) {
        std::unique_lock lock(m_mutex);
        auto ended = [this] { return m_ended; };
        if (timeoutMs == INFINITE) {
            m_changed.wait(lock, ended);
            return true;
        }
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    }
    // The kernel id of a thread that is running; 0 once it has ended.
    pid_t RunningTid() {
        std::unique_lock lock(m_mutex);
        // Blocks until the new thread has reported its id or ended, so a SetPriority right after
        // Create does not see tid 0 for a thread that is still starting.
        m_changed.wait(lock, [this] { return m_tid != 0 || m_ended; });
        return m_ended ? 0 : m_tid;
    }

private:
    std::condition_variable m_changed;
    pid_t m_tid = 0;
    bool m_ended = false;
};

// Marks the thread ended when the thread's last thread-local object is gone: made first on the thread, so
// destroyed last, after the thread's message queue and windows.
struct EndMarker {
    std::shared_ptr<ThreadState> state;
    ~EndMarker() {
        if (state) state->SetEnded();
    }
};
thread_local EndMarker t_endMarker;

}  // namespace

struct TThreadObject {
    std::shared_ptr<ThreadState> state;
    pthread_t thread;
};

// Owned by the new thread, which deletes it when its body has returned.
struct TThreadCtrlBlock {
    TThreadEntry m_pfnEntry;
    void* m_pArg;
    std::u16string m_szThreadName;
    std::shared_ptr<ThreadState> m_pState;
};

namespace {

void* TThread_Main(void* arg) {
    std::unique_ptr<TThreadCtrlBlock> self(static_cast<TThreadCtrlBlock*>(arg));
    t_endMarker.state = self->m_pState;
    self->m_pState->SetStarted(gettid());
    Debug_Print(u"TThread_Main: Start (%x) %s\n", TThread_GetCurrentId(), self->m_szThreadName.c_str());
    // Only a successful CoInitialize is balanced by CoUninitialize.
    const bool inApartment = SUCCEEDED(CoInitialize(nullptr));
    self->m_pfnEntry(self->m_pArg);
    if (inApartment) CoUninitialize();
    Debug_Print(u"TThread_Main: End (%x) %s\n", TThread_GetCurrentId(), self->m_szThreadName.c_str());
    return nullptr;
}

size_t DefaultStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

int NiceValue(DWORD level) {
    switch (level) {
        case 1:
            return -15;
        case 2:
            return -2;
        case 3:
            return -1;
        case 5:
            return 1;
        case 6:
            return 2;
        case 7:
            return 15;
        default:
            return 0;
    }
}

}  // namespace

TThread TThread_Create(const WCHAR* szName, TThreadEntry pfnEntry, DWORD nStackSize, void* pArg) {
    if (!pfnEntry) return TTHREAD_INVALID;
    // Decrements only while the count is positive; compare_exchange_weak reloads failing after a
    // lost race or a spurious failure, and a positive value means this start is refused.
    int failing = g_failStarts.load();
    while (failing > 0 && !g_failStarts.compare_exchange_weak(failing, failing - 1)) {
    }
    if (failing > 0) return TTHREAD_INVALID;

    auto state = std::make_shared<ThreadState>();
    auto block = std::make_unique<TThreadCtrlBlock>(
        TThreadCtrlBlock{pfnEntry, pArg, szName ? std::u16string(szName) : std::u16string(), state});
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return TTHREAD_INVALID;
    // As on the original platform, a request below the default stack gets the default.
    if (nStackSize > DefaultStackSize()) pthread_attr_setstacksize(&attr, nStackSize);
    pthread_t thread;
    // On success the thread owns block, so release() must come only after a successful create; on
    // failure the unique_ptr frees it.
    const int started = pthread_create(&thread, &attr, TThread_Main, block.get());
    pthread_attr_destroy(&attr);
    if (started != 0) return TTHREAD_INVALID;
    block.release();
    // The state lives until both the handle and the thread's EndMarker have dropped it.
    return new TThreadObject{std::move(state), thread};
}

bool TThread_IsValid(TThread hThread) {
    return hThread != nullptr && hThread != TTHREAD_INVALID;
}

bool TThread_Wait(TThread hThread, DWORD nTimeout) {
    if (!TThread_IsValid(hThread)) return true;
    return hThread->state->WaitEnded(nTimeout);
}

bool TThread_Join(TThread hThread, DWORD nTimeout) {
    if (!TThread_IsValid(hThread)) return true;
    const bool ended = hThread->state->WaitEnded(nTimeout);
    if (ended) {
        // The thread has ended, so the join returns promptly and reclaims it; a thread still
        // running is detached so the handle can be freed anyway.
        pthread_join(hThread->thread, nullptr);
    } else {
        pthread_detach(hThread->thread);
    }
    delete hThread;
    return ended;
}

bool TThread_WaitWithPump(TThread hThread, DWORD nTimeout) {
    if (!TThread_IsValid(hThread)) return false;
    // The time-out becomes an absolute deadline; only the outcome for this state object counts as
    // true, so time-out and quit both give false.
    return vexa::user::WaitWithPump(hThread->state.get(), vexa::kernel::DeadlineAfter(nTimeout)) ==
           vexa::user::WaitOutcome::kObject;
}

bool TThread_SetPriority(TThread hThread, DWORD nLevel) {
    if (!TThread_IsValid(hThread)) return false;
    const pid_t tid = hThread->state->RunningTid();
    // tid 0 means the thread has ended; setpriority with a thread id changes only that thread's
    // nice value.
    return tid != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceValue(nLevel)) == 0;
}

void TThread_Yield() {
    std::this_thread::yield();
}

void TThread_Sleep(DWORD nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

void TThread_ExitProcess() {
    std::_Exit(-2);
}

DWORD TThread_GetCurrentId() {
    return vexa::user::CurrentThreadId();
}

const WCHAR* TThread_GetCurrentName() {
    return nullptr;
}

namespace vexa::os::testing {

void FailThreadStarts(int nCount) {
    g_failStarts.store(nCount);
}

}  // namespace vexa::os::testing
