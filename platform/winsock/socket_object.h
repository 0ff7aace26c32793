// Internal: the kernel object behind a SOCKET handle.
//
// The descriptor is always non-blocking; blocking calls wait with poll on it and on a wake descriptor that
// closesocket signals, so a close reaches every waiting thread. Overlapped operations queue here and are
// carried out, when the descriptor is ready, by a thread waiting on the associated port (completion_port.h),
// which also receives their completions. An event selection is watched by the reactor thread (reactor.h).
// One mutex guards the queues, the connect state and the event selection; the port's waiters and the
// starting threads carry out operations only under it, so a close (which takes it) is the end of every
// operation on the socket's buffers.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel_object.h"
#include "platform/winsock/network_events.h"
#include "platform/winsock/overlapped_io.h"
#include "platform/winsock/wsa_error.h"

namespace winsock::detail {

class CompletionPort;
class EventObject;

// Outcome of one try at an operation: bytes moved and the Winsock error (0 = success), or "would block".
struct Outcome {
    DWORD bytes = 0;
    int error = 0;
    bool wouldBlock = false;
};

// One overlapped operation that was started and has not completed.
struct PendingIo {
    OVERLAPPED* overlapped = nullptr;
    std::vector<iovec> buffers;
    size_t done = 0;  // bytes of a stream send that went already
    int flags = 0;
    sockaddr* from = nullptr;
    int* fromLength = nullptr;
    sockaddr_storage to{};
    socklen_t toLength = 0;
};

class SocketObject final : public kernel::KernelObject {
public:
    SocketObject(int fd, int wakeFd, SocketKind kind);
    ~SocketObject() override;
    SocketObject(const SocketObject&) = delete;
    SocketObject& operator=(const SocketObject&) = delete;

    void OnClose() override;

    // Makes a socket object of the descriptor (taking it over) and answers its handle; INVALID_SOCKET with
    // the error set when it cannot.
    static SOCKET Create(int fd, SocketKind kind, bool connected = false);
    // The same with its wake-up descriptor made already (both taken over); never fails.
    static SOCKET Adopt(int fd, int wakeFd, SocketKind kind, bool connected);

    int Fd() const { return m_fd; }
    SocketKind Kind() const { return m_kind; }
    SOCKET Handle() const { return m_handle; }
    bool IsClosed() const { return m_closed.load(); }

    // A datagram socket made with both multipoint leaf flags (WSASocketW): it may join IP multicast groups.
    bool IsMultipointLeaf() const { return m_multipointLeaf.load(); }
    void SetMultipointLeaf() { m_multipointLeaf = true; }

    bool IsNonBlocking() const { return m_nonBlocking.load(); }
    int SetNonBlocking(bool on);
    void SetReceiveTimeout(DWORD ms) { m_receiveTimeout = ms; }
    void SetSendTimeout(DWORD ms) { m_sendTimeout = ms; }
    DWORD ReceiveTimeout() const { return m_receiveTimeout.load(); }
    DWORD SendTimeout() const { return m_sendTimeout.load(); }

    // Blocking calls: 0 or a Winsock error; the count goes to bytes.
    int Connect(const sockaddr* name, socklen_t length);
    int Accept(sockaddr* address, int* length, SOCKET& accepted);
    int Receive(PendingIo& io, DWORD& bytes);
    int Send(PendingIo& io, DWORD& bytes);

    // Overlapped operations: 0 (completed at once, packet queued), WSA_IO_PENDING, or an error.
    int Associate(std::shared_ptr<CompletionPort> port, ULONG_PTR key);
    int StartReceive(PendingIo io, DWORD* bytes);
    int StartSend(PendingIo io, DWORD* bytes);

    int EventSelect(std::shared_ptr<EventObject> event, LONG networkEvents);
    // Hands out and forgets the recorded events and resets the event (when given) in one step, so an event
    // recorded later signals again and a signal never comes without its record.
    void TakeNetworkEvents(WSANETWORKEVENTS& events, EventObject* reset);

    // Called by a waiter of the associated port when the descriptor reported `events`: carries out what is
    // queued.
    void OnReady(uint32_t events);
    // Called by the reactor when the descriptor of a selected socket may be ready: records a connect's end.
    void OnSelectReady();

private:
    // Waits until the descriptor is ready for the events, the socket is closed or the deadline passes:
    // 0, WSAEINTR or WSAETIMEDOUT. A time-out of INFINITE waits without limit.
    int WaitReady(short events, DWORD timeoutMs) const;
    // A listener's: whether a connection waits to be accepted.
    bool ConnectionWaits() const;
    Outcome TryReceive(PendingIo& io, ErrorPath path);
    Outcome TrySend(PendingIo& io, ErrorPath path);
    void ProcessQueueLocked(std::deque<PendingIo>& queue, bool receive);
    void CheckConnectLocked();
    void RecordConnectLocked(int error);
    void SettleConnectLocked();
    void CompleteLocked(PendingIo& io, int error, DWORD bytes);
    // Has the port watch the descriptor for `events` (0: not at all): 0 or WSAENOBUFS.
    int WatchPortLocked(uint32_t events);
    // The epoll bits of the directions that have operations queued.
    uint32_t QueuedEventsLocked() const;
    // Adds the directions that have operations queued to what the port watches: 0 or WSAENOBUFS.
    int ArmLocked();
    bool WatchLocked();

    const int m_fd;
    const int m_wakeFd;
    const SocketKind m_kind;
    SOCKET m_handle = INVALID_SOCKET;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_nonBlocking{false};
    std::atomic<bool> m_multipointLeaf{false};
    std::atomic<DWORD> m_receiveTimeout{0};
    std::atomic<DWORD> m_sendTimeout{0};

    std::mutex m_mutex;
    bool m_watched = false;     // by the reactor, for the event selection
    bool m_connecting = false;  // a connect is under way
    bool m_connected = false;   // a stream connection was made (connect or accept)
    sockaddr_storage m_connectTarget{};
    socklen_t m_connectTargetLength = 0;  // of the connect under way
    std::shared_ptr<CompletionPort> m_port;
    // The epoll bits the port watches the descriptor for. A direction stays watched after its queue ran
    // empty (a steady stream of operations then costs no system call to re-arm) until the descriptor
    // reports it with nothing queued: a socket used by blocking calls only does not wake the port.
    uint32_t m_armed = 0;
    ULONG_PTR m_key = 0;
    std::deque<PendingIo> m_receives;
    std::deque<PendingIo> m_sends;
    std::shared_ptr<EventObject> m_selectEvent;
    LONG m_selectMask = 0;
    LONG m_recorded = 0;
    int m_connectError = 0;
};

// The socket object of a handle, or null with WSAENOTSOCK set.
std::shared_ptr<SocketObject> FindSocket(SOCKET s);

}  // namespace winsock::detail
