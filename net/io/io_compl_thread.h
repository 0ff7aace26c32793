// TIOComplThread: one IO completion port and the worker threads that serve it. The key of every association
// is a completion routine, which a worker calls with the outcome of each operation that completes.
//
// Contract:
// - Start(threads): the worker count becomes `threads` (the processor count for 0xFFFFFFFF); creates the port
//   and, unless already running, that many workers "TIOComplThread::WorkerThread" at the object's priority.
//   TRUE when the port exists.
// - A worker waits up to 100 ms at a time for a packet and calls its routine(error, bytes, OVERLAPPED) with
//   error 0 for a successful operation, else the operation's Windows or Winsock error. The routine runs on
//   the worker; one socket's completions run one at a time (platform/winsock/overlapped_io.h).
// - Stop: clears running, wakes the waiting workers and waits for every worker to end (a worker ends as soon
//   as its routine returned; one still in a routine after 2000 ms is traced and waited for), then closes the
//   port.
//   Called on one of its own workers (a routine that releases the last user), that worker is not waited for:
//   it ends when its routine returns, and never touches the object again. Completions still queued then
//   run on the stopping thread before the port closes, so none is lost. TRUE. The destructor stops.
// - Associate(handle, routine): associates a socket with the port under the routine; FALSE without a port or
//   when the association fails. Dissociate: nothing can be undone on a port; TRUE (a socket leaves its port
//   by being closed).
// - SetPriority(level): 1 time-critical ... 4 normal ... 7 idle; applied to the workers now and later (the
//   system may refuse raising a priority; that is not an error here).
// - IsWorkerThread: true on a worker of any completion object, inside its routines.
// - Start, Stop and the destructor come from one controlling thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "Os/posix/thread.h"
#include "platform/base/types.h"
#include "platform/winsock/overlapped_io.h"

using TCompletionRoutine = void (*)(DWORD error, DWORD bytes, OVERLAPPED* overlapped);

class TIOComplThread {
public:
    TIOComplThread();
    TIOComplThread(const TIOComplThread&) = delete;
    TIOComplThread& operator=(const TIOComplThread&) = delete;
    virtual ~TIOComplThread();

    virtual BOOL Start(DWORD threads);
    virtual BOOL Stop();
    virtual BOOL Associate(HANDLE handle, TCompletionRoutine routine);
    virtual BOOL Dissociate(HANDLE handle);

    void SetPriority(DWORD level);
    DWORD GetWorkerCount() const { return static_cast<DWORD>(m_nWorkers); }
    HANDLE GetPort() const { return m_hPort; }
    bool IsRunning() const;

    static bool IsWorkerThread();

    // What the workers share with the object; it outlives the object while a worker still runs.
    struct Shared;

protected:
    DWORD m_dwPriority = 4;
    DWORD m_dwProcessors = 1;
    HANDLE m_hPort = nullptr;
    std::vector<TThread> m_aWorkers;
    INT m_nWorkers = 0;
    std::shared_ptr<Shared> m_pShared;

private:
    static void WorkerThread(void* pArg);
};
