#include "platform/winsock/socket_object.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/winsock/completion_port.h"
#include "platform/winsock/event_object.h"
#include "platform/winsock/reactor.h"
#include "platform/winsock/socket_api.h"

namespace winsock::detail {
namespace {

using Clock = std::chrono::steady_clock;

// A time-out in ms as an absolute deadline of the system's monotonic clock. Socket time-outs stand for the
// network's own time, so they do not follow the tick clock's test seam.
class Deadline {
public:
    explicit Deadline(DWORD timeoutMs)
        : m_infinite(timeoutMs == INFINITE), m_end(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    // INFINITE without a deadline, else the whole milliseconds left (0 once it has passed).
    DWORD Remaining() const {
        if (m_infinite) return INFINITE;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<DWORD>(left);
    }

private:
    bool m_infinite;
    Clock::time_point m_end;
};

// SO_RCVTIMEO / SO_SNDTIMEO of 0 means no limit.
DWORD OptionTimeout(DWORD ms) {
    return ms == 0 ? INFINITE : ms;
}

size_t TotalLength(const std::vector<iovec>& buffers) {
    size_t total = 0;
    for (const iovec& b : buffers) total += b.iov_len;
    return total;
}

// The buffers without their first `skip` bytes.
std::vector<iovec> Skip(const std::vector<iovec>& buffers, size_t skip) {
    std::vector<iovec> rest;
    for (const iovec& b : buffers) {
        if (skip >= b.iov_len) {
            skip -= b.iov_len;
            continue;
        }
        rest.push_back({static_cast<char*>(b.iov_base) + skip, b.iov_len - skip});
        skip = 0;
    }
    return rest;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

std::atomic<void (*)()> g_afterShortAccept{nullptr};

}  // namespace

SocketObject::SocketObject(int fd, int wakeFd, SocketKind kind) : m_fd(fd), m_wakeFd(wakeFd), m_kind(kind) {}

SocketObject::~SocketObject() {
    ::close(m_fd);
    ::close(m_wakeFd);
}

SOCKET SocketObject::Create(int fd, SocketKind kind, bool connected) {
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        WSASetLastError(WsaErrorFromErrno(error));
        return INVALID_SOCKET;
    }
    return Adopt(fd, wake, kind, connected);
}

SOCKET SocketObject::Adopt(int fd, int wakeFd, SocketKind kind, bool connected) {
    auto object = std::make_shared<SocketObject>(fd, wakeFd, kind);
    object->m_connected = connected;
    const SOCKET handle = reinterpret_cast<SOCKET>(kernel::InsertObject(object));
    object->m_handle = handle;
    return handle;
}

void SocketObject::OnClose() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_connecting = false;
        for (PendingIo& io : m_receives) CompleteLocked(io, WSA_OPERATION_ABORTED, 0);
        for (PendingIo& io : m_sends) CompleteLocked(io, WSA_OPERATION_ABORTED, 0);
        m_receives.clear();
        m_sends.clear();
        if (m_armed != 0) m_port->Unwatch(m_fd);
        if (m_watched) {
            Unwatch(m_fd);
            m_watched = false;
        }
    }
    const uint64_t one = 1;
    // The wake descriptor stays readable from now on, so every present and later wait ends at once.
    (void)!::write(m_wakeFd, &one, sizeof(one));
}

int SocketObject::SetNonBlocking(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!on && m_selectMask != 0) return WSAEINVAL;
    m_nonBlocking = on;
    return 0;
}

int SocketObject::WaitReady(short events, DWORD timeoutMs) const {
    const Deadline deadline(timeoutMs);
    for (;;) {
        if (m_closed) return WSAEINTR;
        const DWORD left = deadline.Remaining();
        if (left == 0) return WSAETIMEDOUT;
        pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        const int wait = left == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(left, 0x7FFFFFFF));
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WsaErrorFromErrno(errno, m_kind);
        }
        if (fds[1].revents != 0) return WSAEINTR;
        if (fds[0].revents != 0) return 0;
    }
}

Outcome SocketObject::TryReceive(PendingIo& io, ErrorPath path) {
    // Asking a stream for nothing is answered at once: there is nothing to wait for.
    if (m_kind == SocketKind::Stream && TotalLength(io.buffers) == 0) return {0, 0, false};
    msghdr message{};
    sockaddr_storage from{};
    if (io.from) {
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
    }
    message.msg_iov = io.buffers.data();
    message.msg_iovlen = io.buffers.size();
    // MSG_TRUNC makes a datagram socket answer the datagram's real length, so a cut one can be reported.
    const int flags = MSG_DONTWAIT | io.flags | (m_kind == SocketKind::Datagram ? MSG_TRUNC : 0);
    const ssize_t n = ::recvmsg(m_fd, &message, flags);
    if (n < 0) {
        if (WouldBlock(errno)) return {0, 0, true};
        return {0, WsaErrorFromErrno(errno, m_kind, path), false};
    }
    if (io.from && io.fromLength) {
        const int copy = std::min<int>(*io.fromLength, static_cast<int>(message.msg_namelen));
        if (copy > 0) std::memcpy(io.from, &from, static_cast<size_t>(copy));
        *io.fromLength = static_cast<int>(message.msg_namelen);
    }
    if (m_kind == SocketKind::Datagram && (message.msg_flags & MSG_TRUNC)) {
        return {static_cast<DWORD>(TotalLength(io.buffers)), WSAEMSGSIZE, false};
    }
    return {static_cast<DWORD>(n), 0, false};
}

Outcome SocketObject::TrySend(PendingIo& io, ErrorPath path) {
    const size_t total = TotalLength(io.buffers);
    for (;;) {
        std::vector<iovec> rest;
        msghdr message{};
        if (io.done == 0) {
            message.msg_iov = io.buffers.data();
            message.msg_iovlen = io.buffers.size();
        } else {
            rest = Skip(io.buffers, io.done);
            message.msg_iov = rest.data();
            message.msg_iovlen = rest.size();
        }
        if (io.toLength > 0) {
            message.msg_name = &io.to;
            message.msg_namelen = io.toLength;
        }
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL | io.flags);
        if (n < 0) {
            if (WouldBlock(errno)) return {static_cast<DWORD>(io.done), 0, true};
            return {static_cast<DWORD>(io.done), WsaErrorFromErrno(errno, m_kind, path), false};
        }
        io.done += static_cast<size_t>(n);
        // A datagram goes whole or not at all; a stream send goes on until every byte went.
        if (m_kind == SocketKind::Datagram || io.done >= total || n == 0) {
            return {static_cast<DWORD>(io.done), 0, false};
        }
    }
}

int SocketObject::Connect(const sockaddr* name, socklen_t length) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closed) return WSAEINTR;
    if (m_connected) return WSAEISCONN;
    const bool wasConnecting = m_connecting;
    if (::connect(m_fd, name, length) == 0) {
        // The system answers 0 once more when a connect it reported under way has since succeeded; Windows
        // says "already connected" then.
        m_connecting = false;
        m_connectTargetLength = 0;
        m_connected = m_kind == SocketKind::Stream;
        if (m_selectMask & FD_CONNECT) RecordConnectLocked(0);
        return wasConnecting ? WSAEISCONN : 0;
    }
    const int error = errno;
    if (error == EISCONN) m_connected = true;
    if (error != EINPROGRESS && error != EALREADY) m_connecting = false;
    if (error != EINPROGRESS) return WsaErrorFromErrno(error, m_kind);
    m_connecting = true;
    std::memcpy(&m_connectTarget, name, std::min<size_t>(length, sizeof(m_connectTarget)));
    m_connectTargetLength = length;
    if (m_nonBlocking) return WSAEWOULDBLOCK;
    lock.unlock();

    const int waited = WaitReady(POLLOUT, ConnectTimeout());
    lock.lock();
    m_connecting = false;
    if (waited != 0) return waited;
    int soError = 0;
    socklen_t soLength = sizeof(soError);
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0) soError = errno;
    SettleConnectLocked();
    if (soError != 0) return WsaErrorFromErrno(soError, m_kind);
    m_connected = true;
    return 0;
}

void SocketObject::SettleConnectLocked() {
    // The system keeps a socket "connecting" until it is asked once more; asking settles it either way (a
    // failed one may then connect again), whatever it answers.
    if (m_connectTargetLength > 0) {
        (void)::connect(m_fd, reinterpret_cast<const sockaddr*>(&m_connectTarget), m_connectTargetLength);
    }
    m_connectTargetLength = 0;
}

int SocketObject::Accept(sockaddr* address, int* length, SOCKET& accepted) {
    // Whether the try below is made with a connection seen waiting: out of descriptors is an error only then.
    bool oneWaits = false;
    for (;;) {
        if (m_closed) return WSAEINTR;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof(peer);
        // The wake-up first: a connection leaves the queue only when it can become a socket whole, so one
        // that cannot still waits, as on Windows, and none is closed unseen.
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        const int fd = wake < 0 ? -1
                                : ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                            SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted = Adopt(fd, wake, m_kind, true);
            if (address && length) {
                const int copy = std::min<int>(*length, static_cast<int>(peerLength));
                if (copy > 0) std::memcpy(address, &peer, static_cast<size_t>(copy));
                *length = static_cast<int>(peerLength);
            }
            return 0;
        }
        const int error = errno;
        if (wake >= 0) ::close(wake);
        // The system wants a free descriptor before it looks for a connection; out of descriptors is an
        // error only while one waits, else the accept waits (or would block) as with descriptors to spare. A
        // connection found waiting after a failed try may have come, or descriptors been freed, since: it
        // gets a try of its own.
        if (OutOfDescriptors(error)) {
            if (oneWaits) return WsaErrorFromErrno(error, m_kind);
            if (auto hook = g_afterShortAccept.load()) hook();
            oneWaits = ConnectionWaits();
            if (oneWaits) continue;
        } else if (!WouldBlock(error)) {
            return WsaErrorFromErrno(error, m_kind);
        }
        oneWaits = false;
        if (m_nonBlocking) return WSAEWOULDBLOCK;
        if (int waited = WaitReady(POLLIN, INFINITE)) return waited;
    }
}

bool SocketObject::ConnectionWaits() const {
    pollfd listener{m_fd, POLLIN, 0};
    return ::poll(&listener, 1, 0) != 0;  // an error too: the accept's own error tells it
}

int SocketObject::Receive(PendingIo& io, DWORD& bytes) {
    const Deadline deadline(OptionTimeout(ReceiveTimeout()));
    for (;;) {
        if (m_closed) return WSAEINTR;
        const Outcome outcome = TryReceive(io, ErrorPath::Call);
        if (!outcome.wouldBlock) {
            bytes = outcome.bytes;
            return outcome.error;
        }
        if (m_nonBlocking) return WSAEWOULDBLOCK;
        if (int waited = WaitReady(POLLIN, deadline.Remaining())) return waited;
    }
}

int SocketObject::Send(PendingIo& io, DWORD& bytes) {
    const Deadline deadline(OptionTimeout(SendTimeout()));
    for (;;) {
        if (m_closed) return WSAEINTR;
        const Outcome outcome = TrySend(io, ErrorPath::Call);
        // Some bytes went: the caller learns how many, as the system's send does.
        if (!outcome.wouldBlock && (outcome.error == 0 || io.done == 0)) {
            bytes = outcome.bytes;
            return outcome.error;
        }
        const int waited = outcome.wouldBlock
                               ? (m_nonBlocking ? WSAEWOULDBLOCK : WaitReady(POLLOUT, deadline.Remaining()))
                               : outcome.error;
        if (waited == 0) continue;
        if (io.done > 0 && waited != WSAEINTR) {
            bytes = static_cast<DWORD>(io.done);
            return 0;
        }
        return waited;
    }
}

bool SocketObject::WatchLocked() {
    if (!m_watched) m_watched = Watch(m_fd, m_handle);
    return m_watched;
}

int SocketObject::Associate(std::shared_ptr<CompletionPort> port, ULONG_PTR key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return WSAENOTSOCK;
    if (m_port) return ERROR_INVALID_PARAMETER;
    m_port = std::move(port);
    m_key = key;
    return 0;
}

int SocketObject::StartReceive(PendingIo io, DWORD* bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return WSAENOTSOCK;
    if (!m_port) return WSAEINVAL;
    if (m_receives.empty()) {
        const Outcome outcome = TryReceive(io, ErrorPath::Call);
        if (!outcome.wouldBlock) {
            if (outcome.error != 0) return outcome.error;
            if (bytes) *bytes = outcome.bytes;
            CompleteLocked(io, 0, outcome.bytes);
            return 0;
        }
    }
    m_receives.push_back(std::move(io));
    if (int error = ArmLocked()) {
        m_receives.pop_back();
        return error;
    }
    return WSA_IO_PENDING;
}

int SocketObject::StartSend(PendingIo io, DWORD* bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return WSAENOTSOCK;
    if (!m_port) return WSAEINVAL;
    if (m_sends.empty()) {
        const Outcome outcome = TrySend(io, ErrorPath::Call);
        if (!outcome.wouldBlock) {
            if (outcome.error != 0 && io.done == 0) return outcome.error;
            if (bytes && outcome.error == 0) *bytes = outcome.bytes;
            CompleteLocked(io, outcome.error, outcome.bytes);
            return outcome.error == 0 ? 0 : WSA_IO_PENDING;
        }
    }
    m_sends.push_back(std::move(io));
    if (int error = ArmLocked()) {
        PendingIo failed = std::move(m_sends.back());
        m_sends.pop_back();
        if (failed.done == 0) return error;
        // Some bytes went: the completion tells their count.
        CompleteLocked(failed, error, static_cast<DWORD>(failed.done));
    }
    return WSA_IO_PENDING;
}

namespace {

constexpr uint32_t kReceiveEvents = EPOLLIN | EPOLLRDHUP;
constexpr uint32_t kSendEvents = EPOLLOUT;

}  // namespace

int SocketObject::WatchPortLocked(uint32_t events) {
    if (events == m_armed) return 0;
    if (!m_port->Watch(m_fd, m_handle, events, m_armed == 0)) return WSAENOBUFS;
    m_armed = events;
    return 0;
}

uint32_t SocketObject::QueuedEventsLocked() const {
    return (m_receives.empty() ? 0u : kReceiveEvents) | (m_sends.empty() ? 0u : kSendEvents);
}

int SocketObject::ArmLocked() {
    return WatchPortLocked(m_armed | QueuedEventsLocked());
}

void SocketObject::ProcessQueueLocked(std::deque<PendingIo>& queue, bool receive) {
    while (!queue.empty()) {
        PendingIo& io = queue.front();
        const Outcome outcome =
            receive ? TryReceive(io, ErrorPath::Completion) : TrySend(io, ErrorPath::Completion);
        if (outcome.wouldBlock) return;
        CompleteLocked(io, outcome.error, outcome.bytes);
        queue.pop_front();
    }
}

void SocketObject::OnReady(uint32_t events) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return;
    // A direction that reported with nothing queued is watched no more, until an operation waits again.
    uint32_t keep = m_armed;
    if (m_receives.empty() && (events & (kReceiveEvents | EPOLLHUP | EPOLLERR))) keep &= ~kReceiveEvents;
    if (m_sends.empty() && (events & (kSendEvents | EPOLLHUP | EPOLLERR))) keep &= ~kSendEvents;
    ProcessQueueLocked(m_receives, true);
    ProcessQueueLocked(m_sends, false);
    if (const int error = WatchPortLocked(keep | QueuedEventsLocked())) {
        // Nobody would carry out what is left: it ends now, each operation once.
        for (PendingIo& io : m_receives) CompleteLocked(io, error, 0);
        for (PendingIo& io : m_sends) CompleteLocked(io, error, static_cast<DWORD>(io.done));
        m_receives.clear();
        m_sends.clear();
    }
}

void SocketObject::OnSelectReady() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return;
    CheckConnectLocked();
}

void SocketObject::CheckConnectLocked() {
    if (!m_connecting || !(m_selectMask & FD_CONNECT)) return;
    int soError = 0;
    socklen_t soLength = sizeof(soError);
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0) soError = errno;
    if (soError != 0) {
        m_connecting = false;
        SettleConnectLocked();
        RecordConnectLocked(WsaErrorFromErrno(soError, m_kind));
        return;
    }
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
        m_connecting = false;
        m_connected = true;
        SettleConnectLocked();
        RecordConnectLocked(0);
    }
}

void SocketObject::RecordConnectLocked(int error) {
    m_recorded |= FD_CONNECT;
    m_connectError = error;
    if (m_selectEvent) m_selectEvent->Set();
}

void SocketObject::CompleteLocked(PendingIo& io, int error, DWORD bytes) {
    io.overlapped->Internal = static_cast<ULONG_PTR>(error);
    io.overlapped->InternalHigh = bytes;
    if (m_port) {
        m_port->Post(
            {m_key, bytes, static_cast<DWORD>(error), io.overlapped, static_cast<uintptr_t>(m_handle)});
    }
}

int SocketObject::EventSelect(std::shared_ptr<EventObject> event, LONG networkEvents) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return WSAENOTSOCK;
    m_selectEvent = std::move(event);
    m_selectMask = networkEvents;
    m_recorded = 0;
    m_connectError = 0;
    if (networkEvents == 0) {
        // The reactor would wake for every later event of the socket for nothing.
        if (m_watched) Unwatch(m_fd);
        m_watched = false;
        return 0;
    }
    m_nonBlocking = true;
    if (!WatchLocked()) return WSAENOBUFS;
    CheckConnectLocked();
    return 0;
}

void SocketObject::TakeNetworkEvents(WSANETWORKEVENTS& events, EventObject* reset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (reset) reset->Reset();
    events = WSANETWORKEVENTS{};
    events.lNetworkEvents = m_recorded;
    if (m_recorded & FD_CONNECT) events.iErrorCode[FD_CONNECT_BIT] = m_connectError;
    m_recorded = 0;
}

std::shared_ptr<SocketObject> FindSocket(SOCKET s) {
    std::shared_ptr<SocketObject> object = kernel::FindObject<SocketObject>(reinterpret_cast<HANDLE>(s));
    if (!object) WSASetLastError(WSAENOTSOCK);
    return object;
}

}  // namespace winsock::detail

namespace winsock::testing {

AfterAnAcceptShortOfDescriptors::AfterAnAcceptShortOfDescriptors(void (*hook)()) {
    detail::g_afterShortAccept = hook;
}

AfterAnAcceptShortOfDescriptors::~AfterAnAcceptShortOfDescriptors() {
    detail::g_afterShortAccept = nullptr;
}

}  // namespace winsock::testing
