/*
 * Spreads overlapped sockets over min(5 x processors, 12) completion ports, each with a single
 * worker. A priority queue ordered by socket count yields the least loaded port. Register takes
 * that port off the queue, associates the socket, counts it and puts the port back so the queue
 * places it by its new count. A map remembers each socket's port for Unregister. The registry
 * itself is a reference-counted singleton for the whole process, built and released like
 * TIOComplPool.
 */
#include "net/io/socket_registry.h"

#include <new>

#include "net/io/io_compl_pool.h"
#include "platform/kernel/os_version.h"

namespace {

constexpr DWORD kHighestPriority = 2;

std::mutex g_mutex;
TSocketRegistry* g_registry = nullptr;

}  // namespace

BOOL TSocketRegistryPort::Start(DWORD) {
    // Whatever count the caller asks for, each registry port gets one worker, and that worker is
    // raised to priority 2 after it has started.
    const BOOL started = TIOComplThread::Start(1);
    SetPriority(kHighestPriority);
    return started;
}

BOOL TSocketRegistryPort::Associate(HANDLE handle, TCompletionRoutine routine) {
    if (!TIOComplThread::Associate(handle, routine)) return FALSE;
    // Only a successful association is counted, so the count matches the sockets actually
    // associated.
    ++m_nSockets;
    return TRUE;
}

BOOL TSocketRegistryPort::Dissociate(HANDLE handle) {
    --m_nSockets;
    return TIOComplThread::Dissociate(handle);
}

TSocketRegistry::TSocketRegistry() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const DWORD ports = TIOComplPool::WorkersFor(info.dwNumberOfProcessors);
    m_pQueue = TPriorityQueue_New(static_cast<INT>(ports));
    for (DWORD i = 0; i < ports; ++i) {
        auto port = std::make_unique<TSocketRegistryPort>();
        (void)port->Start(1);  // a port without its completion port refuses every association
        TPriorityQueue_Insert(m_pQueue, port.get(), &TSocketRegistry::IsBefore);
        m_aPorts.push_back(std::move(port));
    }
}

TSocketRegistry::~TSocketRegistry() {
    // The queue is emptied before the ports are stopped and freed, so it holds none of their
    // pointers by then.
    while (TPriorityQueue_RemoveFirst(m_pQueue, &TSocketRegistry::IsBefore)) {
    }
    for (auto& port : m_aPorts) port->Stop();
    m_aPorts.clear();
    TPriorityQueue_Delete(m_pQueue);
}

bool TSocketRegistry::IsBefore(const void* a, const void* b) {
    return static_cast<const TSocketRegistryPort*>(a)->GetSocketCount() <
           static_cast<const TSocketRegistryPort*>(b)->GetSocketCount();
}

TSocketRegistry* TSocketRegistry::Get() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_registry) {
        ++g_registry->m_dwReferences;
        return g_registry;
    }
    g_registry = new (std::nothrow) TSocketRegistry;
    return g_registry;
}

DWORD TSocketRegistry::Release() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const DWORD left = --m_dwReferences;
    if (left == 0) {
        if (g_registry == this) g_registry = nullptr;
        delete this;
    }
    return left;
}

BOOL TSocketRegistry::Register(SOCKET socket, TCompletionRoutine routine) {
    if (socket == INVALID_SOCKET) return FALSE;
    std::lock_guard<std::mutex> lock(m_Lock);
    auto* port =
        static_cast<TSocketRegistryPort*>(TPriorityQueue_RemoveFirst(m_pQueue, &TSocketRegistry::IsBefore));
    if (!port) return FALSE;
    const BOOL associated = port->Associate(reinterpret_cast<HANDLE>(socket), routine);
    if (associated) m_Map[socket] = port;
    // The port is reinserted even when the association failed, so it stays in the queue for later
    // sockets.
    TPriorityQueue_Insert(m_pQueue, port, &TSocketRegistry::IsBefore);
    return associated;
}

BOOL TSocketRegistry::Unregister(SOCKET socket) {
    if (socket == INVALID_SOCKET) return FALSE;
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Map.find(socket);
    if (it == m_Map.end()) return FALSE;
    // Dissociate cannot detach the socket from the port and only lowers the count. The map entry
    // is erased whatever it answers.
    const BOOL result = it->second->Dissociate(reinterpret_cast<HANDLE>(socket));
    m_Map.erase(it);
    return result;
}

std::vector<LONG> TSocketRegistry::GetPortLoads() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<LONG> loads;
    for (const auto& port : m_aPorts) loads.push_back(port->GetSocketCount());
    return loads;
}
