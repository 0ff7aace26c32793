/*
 * Runs one completion port with a set of worker threads. Start creates the port and a Shared block
 * holding the running flag, the port handle and each worker's thread ID, and every worker holds
 * that block through its own shared_ptr, so a worker may outlive the object. Each worker takes
 * packets with a 100 ms timeout and calls the routine stored as the completion key. Stop clears
 * the flag, posts one empty packet per worker and waits for each worker except the calling one. It
 * then runs whatever is still queued before closing the port.
 */
#include "net/io/io_compl_thread.h"

#include <atomic>

#include "Os/debug.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/os_version.h"

namespace {

constexpr DWORD kWaitMs = 100;
constexpr DWORD kJoinWarningMs = 2000;

// The flag is set only on worker threads, for the length of their loop, so IsWorkerThread answers
// for the thread that asks.
thread_local bool t_isWorker = false;

}  // namespace

struct TIOComplThread::Shared {
    std::atomic<bool> running{false};
    HANDLE port = nullptr;
    // Each slot is written by its worker when the worker starts, and Stop compares the slots with
    // the calling thread so that it does not wait on itself.
    std::vector<std::atomic<DWORD>> threadIds;

    explicit Shared(size_t workers) : threadIds(workers) {}
};

namespace {

struct WorkerStart {
    std::shared_ptr<TIOComplThread::Shared>* shared;
    size_t index;
};

}  // namespace

TIOComplThread::TIOComplThread() = default;

TIOComplThread::~TIOComplThread() {
    (void)Stop();
}

bool TIOComplThread::IsRunning() const {
    return m_pShared && m_pShared->running.load();
}

bool TIOComplThread::IsWorkerThread() {
    return t_isWorker;
}

BOOL TIOComplThread::Start(DWORD threads) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    m_dwProcessors = info.dwNumberOfProcessors;
    // A second Start while the workers run keeps those workers and only answers whether the port
    // exists.
    if (IsRunning()) return m_hPort != nullptr;
    m_nWorkers = static_cast<INT>(threads == 0xFFFFFFFF ? m_dwProcessors : threads);
    if (!m_hPort) m_hPort = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (!m_hPort) return FALSE;

    m_pShared = std::make_shared<Shared>(static_cast<size_t>(m_nWorkers));
    m_pShared->port = m_hPort;
    m_pShared->running = true;
    for (INT i = 0; i < m_nWorkers; ++i) {
        // The worker owns its reference to the shared part, so the object may go before it ends.
        auto* start = new WorkerStart{new std::shared_ptr<Shared>(m_pShared), static_cast<size_t>(i)};
        TThread thread =
            TThread_Create(u"TIOComplThread::WorkerThread", &TIOComplThread::WorkerThread, 0, start);
        if (!TThread_IsValid(thread)) {
            delete start->shared;
            delete start;
            Debug_Print(u"TIOComplThread::Start: worker %d cannot be started\n", i);
            // A worker that cannot be created is traced and skipped, and Start still answers TRUE.
            continue;
        }
        (void)TThread_SetPriority(thread,
                                  m_dwPriority);  // raising needs privileges; normal priority serves too
        m_aWorkers.push_back(thread);
    }
    return TRUE;
}

void TIOComplThread::WorkerThread(void* pArg) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(pArg));
    // Moving out of the heap shared_ptr leaves it empty, so deleting it releases no reference. The
    // local copy keeps Shared alive for the whole loop.
    std::shared_ptr<Shared> shared = std::move(*start->shared);
    delete start->shared;
    shared->threadIds[start->index] = TThread_GetCurrentId();
    t_isWorker = true;
    while (shared->running.load()) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(shared->port, &bytes, &key, &overlapped, kWaitMs);
        // Only packets carrying both an OVERLAPPED and a key are operations. Stop's wake-up
        // packets carry neither and just send the loop back to test running.
        if (overlapped && key) {
            const DWORD error = ok ? 0 : ::GetLastError();
            reinterpret_cast<TCompletionRoutine>(key)(error, bytes, overlapped);
            continue;
        }
        const DWORD error = ::GetLastError();
        // A wake-up packet succeeds and a timeout fails with WAIT_TIMEOUT, and both loop back to
        // test running. Any other failure without an operation ends the worker.
        if (!ok && error != WAIT_TIMEOUT) break;  // the port is gone
    }
    t_isWorker = false;
}

BOOL TIOComplThread::Stop() {
    if (m_pShared) {
        m_pShared->running = false;
        // A packet of no operation per worker ends its wait at once instead of at its next time-out.
        for (size_t i = 0; i < m_aWorkers.size(); ++i) PostQueuedCompletionStatus(m_hPort, 0, 0, nullptr);
        const DWORD self = TThread_GetCurrentId();
        for (size_t i = 0; i < m_aWorkers.size(); ++i) {
            TThread worker = m_aWorkers[i];
            // A worker that called Stop from its own routine matches its recorded ID and is not
            // waited for, since it cannot end while Stop runs on it. Its handle is still passed to
            // TThread_Join.
            const bool isSelf = i < m_pShared->threadIds.size() && m_pShared->threadIds[i].load() == self;
            if (!isSelf && !TThread_Wait(worker, kJoinWarningMs)) {
                Debug_Print(u"TIOComplThread::Stop: a worker is still busy after %u ms\n", kJoinWarningMs);
                (void)TThread_Wait(worker, INFINITE);  // an infinite wait ends only when the worker has ended
            }
            (void)TThread_Join(worker, 0);  // the worker has ended: this only closes its handle
        }
        m_aWorkers.clear();
        // Dropping the object's reference leaves Shared only to workers that are still running,
        // such as the calling worker.
        m_pShared.reset();
    }
    if (m_hPort) {
        // Completions still queued are run here, so no operation's request is lost with the port.
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        for (;;) {
            const BOOL ok = GetQueuedCompletionStatus(m_hPort, &bytes, &key, &overlapped, 0);
            // With a zero timeout, a failure that dequeued no packet means the queue is empty. A
            // failed operation still comes with its OVERLAPPED and is run with its error.
            if (!ok && !overlapped) break;  // nothing left
            if (overlapped && key) {
                reinterpret_cast<TCompletionRoutine>(key)(ok ? 0 : ::GetLastError(), bytes, overlapped);
            }
        }
        CloseHandle(m_hPort);
        m_hPort = nullptr;
    }
    return TRUE;
}

BOOL TIOComplThread::Associate(HANDLE handle, TCompletionRoutine routine) {
    if (!m_hPort) return FALSE;
    // The routine pointer becomes the key that workers cast back and call. The association
    // succeeded when the call answers this same port.
    return CreateIoCompletionPort(handle, m_hPort, reinterpret_cast<ULONG_PTR>(routine),
                                  static_cast<DWORD>(m_nWorkers)) == m_hPort;
}

BOOL TIOComplThread::Dissociate(HANDLE) {
    return TRUE;
}

void TIOComplThread::SetPriority(DWORD level) {
    m_dwPriority = level;
    // This changes the existing workers, and m_dwPriority is what Start uses for workers created
    // later.
    for (TThread worker : m_aWorkers) (void)TThread_SetPriority(worker, level);
}
