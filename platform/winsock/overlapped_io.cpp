/*
 * Implements completion ports and overlapped socket I/O on top of the kernel object table and the
 * socket objects. All four WSA calls pass through Receive and Send. These check the arguments and
 * copy the caller's buffer list into a PendingIo, then either start it on the socket when an
 * OVERLAPPED is given or carry it out blocking. GetQueuedCompletionStatus takes packets from a
 * port. A thread-local InService record keeps the taken packet's socket marked as served by that
 * thread until the thread asks again or exits.
 */
#include "platform/winsock/overlapped_io.h"

#include <cstring>
#include <memory>

#include "platform/kernel/last_error.h"
#include "platform/winsock/completion_port.h"
#include "platform/winsock/socket_object.h"

using winsock::detail::CompletionPort;
using winsock::detail::FindSocket;
using winsock::detail::PendingIo;

namespace {

// The packet a thread took last: its socket counts as served until the thread asks for another packet or
// ends, so that another worker of the port does not run the same socket's next completion meanwhile.
class InService {
public:
    // A thread that exits while serving a packet releases its socket here, so other workers can
    // take that socket's later packets.
    ~InService() { Finish(nullptr); }
    // `next`: the port the thread asks right away (it then takes the socket's next packet itself).
    void Finish(const CompletionPort* next) {
        // The port is held weakly, so the record does not keep a port alive; once the port is
        // gone, lock yields null and nothing is released.
        if (auto port = m_port.lock()) port->Release(m_source, port.get() == next);
        // Clearing both fields makes a repeated Finish do nothing, such as the destructor's after
        // an earlier Finish.
        m_port.reset();
        m_source = 0;
    }
    void Begin(const std::shared_ptr<CompletionPort>& port, uintptr_t source) {
        m_port = port;
        m_source = source;
    }

private:
    std::weak_ptr<CompletionPort> m_port;
    uintptr_t m_source = 0;
};

// One record per thread, so a worker serves at most one packet at a time.
thread_local InService t_inService;

int Fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// The answer of an overlapped start: 0 at once, SOCKET_ERROR with WSA_IO_PENDING, or the failure.
int StartResult(int result) {
    return result == 0 ? 0 : Fail(result);
}

bool CopyBuffers(PendingIo& io, LPWSABUF buffers, DWORD count) {
    // A null array or a count of 0 fails; the callers turn false into WSAEINVAL.
    if (!buffers || count == 0) return false;
    io.buffers.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        // A null buf passes only with length 0: {0, nullptr} is copied, while {4, nullptr} fails.
        if (!buffers[i].buf && buffers[i].len > 0) return false;
        io.buffers.push_back({buffers[i].buf, buffers[i].len});
    }
    return true;
}

int Receive(SOCKET s, LPWSABUF buffers, DWORD count, LPDWORD bytes, LPDWORD flags, sockaddr* from,
            int* fromLength, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    PendingIo io;
    // A completion routine is refused because completions go only to ports; a from address needs a
    // length pointer for the sender's address length.
    if (routine || !CopyBuffers(io, buffers, count) || (from && !fromLength)) return Fail(WSAEINVAL);
    io.flags = flags ? static_cast<int>(*flags) : 0;
    io.from = from;
    io.fromLength = fromLength;
    // With an OVERLAPPED the PendingIo moves into the socket, and StartResult turns StartReceive's
    // 0, WSA_IO_PENDING or error into the return value and last error.
    if (overlapped) {
        io.overlapped = overlapped;
        return StartResult(socket->StartReceive(std::move(io), bytes));
    }
    // Without one the receive blocks, and the count is written only on success and only when bytes
    // is given.
    DWORD received = 0;
    if (int error = socket->Receive(io, received)) return Fail(error);
    if (bytes) *bytes = received;
    return 0;
}

int Send(SOCKET s, LPWSABUF buffers, DWORD count, LPDWORD bytes, DWORD flags, const sockaddr* to,
         int toLength, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    PendingIo io;
    if (routine || !CopyBuffers(io, buffers, count)) return Fail(WSAEINVAL);
    io.flags = static_cast<int>(flags);
    if (to) {
        // The address is copied into io.to, so the caller's buffer need not outlive the call; a
        // length shorter than a sockaddr_in or longer than io.to fails with WSAEFAULT.
        if (toLength < static_cast<int>(sizeof(sockaddr_in)) || toLength > static_cast<int>(sizeof(io.to))) {
            return Fail(WSAEFAULT);
        }
        std::memcpy(&io.to, to, static_cast<size_t>(toLength));
        io.toLength = static_cast<socklen_t>(toLength);
    }
    if (overlapped) {
        io.overlapped = overlapped;
        return StartResult(socket->StartSend(std::move(io), bytes));
    }
    DWORD sent = 0;
    if (int error = socket->Send(io, sent)) return Fail(error);
    if (bytes) *bytes = sent;
    return 0;
}

}  // namespace

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort, ULONG_PTR completionKey, DWORD) {
    // INVALID_HANDLE_VALUE asks for a new port, and passing an existing port along with it is
    // refused.
    if (fileHandle == INVALID_HANDLE_VALUE) {
        if (existingPort) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto port = std::make_shared<CompletionPort>();
        // A port that failed to set itself up is reported as ERROR_NOT_ENOUGH_MEMORY and never
        // inserted.
        if (!port->IsValid()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return kernel::InsertObject(std::move(port));
    }
    auto port = kernel::FindObject<CompletionPort>(existingPort);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The socket handle is looked up in the same kernel object table, and a handle of another kind
    // fails the same way as a bad port.
    auto socket = kernel::FindObject<winsock::detail::SocketObject>(fileHandle);
    if (!socket) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Associate's error, such as ERROR_INVALID_PARAMETER for a second association as the tests
    // expect, goes straight to GetLastError.
    if (int error = socket->Associate(port, completionKey)) {
        SetLastError(static_cast<DWORD>(error));
        return nullptr;
    }
    return existingPort;
}

BOOL GetQueuedCompletionStatus(HANDLE portHandle, LPDWORD bytes, ULONG_PTR* completionKey,
                               LPOVERLAPPED* overlapped, DWORD milliseconds) {
    // Cleared first, so a bad handle or a failed wait leaves the caller's OVERLAPPED null.
    if (overlapped) *overlapped = nullptr;
    auto port = kernel::FindObject<CompletionPort>(portHandle);
    // The previous packet's socket is released before the handle is checked, so every call ends
    // the thread's service, even one with a bad handle. Passing the same port lets the thread take
    // that socket's next packet itself.
    t_inService.Finish(port.get());
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    CompletionPort::Packet packet;
    // A nonzero result is the wait's own failure, such as WAIT_TIMEOUT or ERROR_ABANDONED_WAIT_0.
    // Nothing was taken, so no service begins.
    if (DWORD error = port->Take(packet, milliseconds)) {
        SetLastError(error);
        return FALSE;
    }
    // Service starts only once a packet was taken, so the thread now holds that packet's socket.
    t_inService.Begin(port, packet.source);
    if (bytes) *bytes = packet.bytes;
    if (completionKey) *completionKey = packet.key;
    if (overlapped) *overlapped = packet.overlapped;
    // A failed operation still fills in bytes, key and OVERLAPPED before answering FALSE. A
    // non-null OVERLAPPED therefore tells a failed operation apart from a failed wait.
    if (packet.error != 0) {
        SetLastError(packet.error);
        return FALSE;
    }
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE portHandle, DWORD bytes, ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped) {
    auto port = kernel::FindObject<CompletionPort>(portHandle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The caller's key, bytes and OVERLAPPED go in with zero in the other two fields, and the
    // taker of a posted packet gets TRUE.
    port->Post({completionKey, bytes, 0, overlapped, 0});
    return TRUE;
}

int WSARecv(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    // The plain forms pass no address, so Receive skips the from checks and Send skips the address
    // copy.
    return Receive(s, buffers, bufferCount, bytesReceived, flags, nullptr, nullptr, overlapped, routine);
}

int WSASend(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    return Send(s, buffers, bufferCount, bytesSent, flags, nullptr, 0, overlapped, routine);
}

int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
                sockaddr* from, int* fromLength, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    return Receive(s, buffers, bufferCount, bytesReceived, flags, from, fromLength, overlapped, routine);
}

int WSASendTo(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD flags,
              const sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped,
              LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    return Send(s, buffers, bufferCount, bytesSent, flags, to, toLength, overlapped, routine);
}
