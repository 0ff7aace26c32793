// TSocketRegistry: the process-wide set of completion ports of the overlapped TCP sockets. It has
// min(5 x processors, 12) ports, each served by one worker at the highest priority, and registers every
// socket with the port that serves the fewest sockets at that moment, so a socket's completions always run
// on one thread, one at a time.
//
// Contract:
// - Get / Release: as TIOComplPool (net/io/io_compl_pool.h): made by the first Get, stopped and deleted by
// the
//   last Release (also from one of its own workers).
// - Register(socket, routine): associates the socket with the least loaded port (the first of the queue
//   ordered by socket count) under the routine and remembers which port serves it; FALSE for
//   INVALID_SOCKET (nothing changes) and when the association fails.
// - Unregister(socket): the socket's port counts one socket less and the socket is forgotten; FALSE for a
//   socket it does not know. The port keeps its place in the queue until its next use.
// - GetPortCount, GetPortLoads: the number of ports and each one's socket count (for tests and traces).
// - Any thread: the queue and the map change only under the registry's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Os/priority_queue.h"
#include "net/io/io_compl_thread.h"
#include "platform/winsock/socket_api.h"

// One port of the registry: one worker, and the count of sockets it serves.
class TSocketRegistryPort final : public TIOComplThread {
public:
    BOOL Start(DWORD threads) override;
    BOOL Associate(HANDLE handle, TCompletionRoutine routine) override;
    BOOL Dissociate(HANDLE handle) override;
    LONG GetSocketCount() const { return m_nSockets; }

private:
    LONG m_nSockets = 0;  // under the registry's lock
};

class TSocketRegistry {
public:
    static TSocketRegistry* Get();
    DWORD Release();

    [[nodiscard]] BOOL Register(SOCKET socket, TCompletionRoutine routine);
    BOOL Unregister(SOCKET socket);

    DWORD GetPortCount() const { return static_cast<DWORD>(m_aPorts.size()); }
    std::vector<LONG> GetPortLoads() const;

private:
    TSocketRegistry();
    ~TSocketRegistry();
    TSocketRegistry(const TSocketRegistry&) = delete;
    TSocketRegistry& operator=(const TSocketRegistry&) = delete;

    static bool IsBefore(const void* a, const void* b);

    DWORD m_dwReferences = 1;
    mutable std::mutex m_Lock;
    std::vector<std::unique_ptr<TSocketRegistryPort>> m_aPorts;
    TPriorityQueue* m_pQueue = nullptr;
    std::map<SOCKET, TSocketRegistryPort*> m_Map;
};
