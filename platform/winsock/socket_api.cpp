/*
 * Carries out the Winsock socket calls on Linux descriptors that are wrapped in SocketObject
 * entries of the kernel object table and named by their handles. Each call looks the handle up,
 * returns SOCKET_ERROR or INVALID_SOCKET at once when the lookup fails, and answers WSAEFAULT for
 * bad pointers or lengths. Simple calls go straight to the system on the descriptor, with errno
 * mapped to a Winsock number by socket kind. Accept, connect, receive and send go to SocketObject
 * methods, with the buffers, flags and addresses gathered into a PendingIo. SO_RCVTIMEO and
 * SO_SNDTIMEO are kept on the object as milliseconds and never reach the descriptor.
 */
#include "platform/winsock/socket_api.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/winsock/socket_object.h"

using winsock::detail::FindSocket;
using winsock::detail::PendingIo;
using winsock::detail::SocketObject;

namespace {

// Used when neither the test seam nor a well-formed environment setting gives a value.
constexpr DWORD kDefaultConnectTimeout = 21000;
// Zero means no test override; FakeConnectTimeout sets and clears it. It is atomic because
// connecting threads may read it while a test thread writes it.
std::atomic<DWORD> g_fakeConnectTimeout{0};

// Lets int-returning calls end with one statement; the calls that make sockets set the error
// themselves, since they must answer INVALID_SOCKET instead.
int Fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// The checks run in order (startup, then family, then type), so a call that breaks several rules
// reports the first. The protocol is not checked here; the system judges it.
SOCKET MakeSocket(int af, int type, int protocol) {
    if (!winsock::IsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (af != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        WSASetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    // The descriptor is non-blocking whatever the socket's Winsock mode, which is changed only
    // through SocketObject::SetNonBlocking. CLOEXEC keeps it out of child processes.
    const int fd = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        WSASetLastError(winsock::WsaErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    if (type == SOCK_DGRAM) {
        // A socket hears only the groups it joined itself, as on Windows; Linux would otherwise hand it the
        // traffic of every group that any socket joined at its port.
        const int off = 0;
        // No object owns the descriptor yet, so a failure here must close it before returning.
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof(off)) != 0) {
            WSASetLastError(winsock::WsaErrorFromErrno(errno));
            ::close(fd);
            return INVALID_SOCKET;
        }
    }
    // The socket's kind is recorded so that later errno mappings can depend on it.
    return SocketObject::Create(
        fd, type == SOCK_DGRAM ? winsock::SocketKind::Datagram : winsock::SocketKind::Stream);
}

// Other holders of a socket that is being closed are calls in progress (woken by the close) and the port or
// reactor thread carrying out its I/O: all short. Waiting for them makes the caller's reference the last,
// so the descriptors are closed before closesocket returns, whatever the other threads' timing. The bound
// only guards against a holder that would never let go.
void AwaitOtherHolders(const std::shared_ptr<SocketObject>& socket) {
    // The two-second deadline is taken before the first yield, so it bounds the whole wait. A
    // holder that lets go quickly is caught by up to 64 yields; after those, the loop polls every
    // 50 µs until the deadline and then returns with the holder still present.
    constexpr int kYields = 64;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int turn = 0; socket.use_count() > 1; ++turn) {
        if (turn < kYields) {
            std::this_thread::yield();
        } else if (std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        } else {
            return;
        }
    }
}

// The system's answer to a call on the descriptor: 0, or SOCKET_ERROR with its Winsock error set.
int SystemResult(int result, const SocketObject& socket) {
    // Only for system calls that return 0 on success and set errno on failure.
    if (result == 0) return 0;
    return Fail(winsock::WsaErrorFromErrno(errno, socket.Kind()));
}

// getpeername / getsockname: the system's answer for the descriptor, with Winsock's int length.
int SocketName(SOCKET s, sockaddr* name, int* namelen, int (*call)(int, sockaddr*, socklen_t*)) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // A negative length is refused before it is cast to the unsigned socklen_t, where it would
    // turn into a huge size.
    if (!name || !namelen || *namelen < 0) return Fail(WSAEFAULT);
    socklen_t length = static_cast<socklen_t>(*namelen);
    if (call(socket->Fd(), name, &length) != 0)
        return Fail(winsock::WsaErrorFromErrno(errno, socket->Kind()));
    *namelen = static_cast<int>(length);
    return 0;
}

// Callers have already rejected negative lengths, so the cast to size_t cannot wrap.
PendingIo OneBuffer(char* buf, int len, int flags) {
    PendingIo io;
    io.buffers.push_back({buf, static_cast<size_t>(len)});
    io.flags = flags;
    return io;
}

}  // namespace

// Only null protocol info is accepted, and the group argument is ignored. Of the flags, only the
// two multipoint leaf bits matter, and only on datagram sockets.
SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP, DWORD flags) {
    if (info) {
        WSASetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    const SOCKET s = MakeSocket(af, type, protocol);
    // Both bits are needed: flags 0x14 mark a leaf, while 0x04 or 0x10 alone do not.
    constexpr DWORD kLeaf = WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF;
    if (s != INVALID_SOCKET && type == SOCK_DGRAM && (flags & kLeaf) == kLeaf) {
        if (auto socket = FindSocket(s)) socket->SetMultipointLeaf();
    }
    return s;
}

namespace winsock {

SOCKET socket(int af, int type, int protocol) {
    return MakeSocket(af, type, protocol);
}

int closesocket(SOCKET s) {
    // The handle leaves the table first, so a second closesocket or any later call finds nothing
    // and fails with WSAENOTSOCK.
    std::shared_ptr<SocketObject> socket = kernel::RemoveObject<SocketObject>(reinterpret_cast<HANDLE>(s));
    if (!socket) return Fail(WSAENOTSOCK);
    // Wakes the calls blocked on the socket before the wait, since those calls are among the
    // holders being waited for.
    socket->OnClose();
    AwaitOtherHolders(socket);
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // The address must at least fill a sockaddr_in; a longer one is accepted.
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    if (socket->IsMultipointLeaf() && name->sa_family == AF_INET) {
        sockaddr_in local{};
        std::memcpy(&local, name, sizeof(local));
        if (local.sin_addr.s_addr != htonl(INADDR_ANY)) {
            // Linux delivers no group traffic to a socket bound to a unicast address. The address names the
            // interface of the socket's group traffic instead (the system refuses one that is not local).
            if (::setsockopt(socket->Fd(), IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr,
                             sizeof(local.sin_addr)) != 0) {
                // Every failure of this setsockopt is reported as WSAEADDRNOTAVAIL, whatever errno
                // says.
                return Fail(WSAEADDRNOTAVAIL);
            }
            local.sin_addr.s_addr = htonl(INADDR_ANY);
        }
        // The copy's size is passed rather than namelen, since only the sockaddr_in was copied.
        return SystemResult(::bind(socket->Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)),
                            *socket);
    }
    return SystemResult(::bind(socket->Fd(), name, static_cast<socklen_t>(namelen)), *socket);
}

int listen(SOCKET s, int backlog) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // The system caps the back-log at its own maximum.
    return SystemResult(::listen(socket->Fd(), backlog < 0 ? 0 : backlog), *socket);
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    auto socket = FindSocket(s);
    if (!socket) return INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    if (int error = socket->Accept(addr, addrlen, accepted)) {
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return accepted;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    if (int error = socket->Connect(name, static_cast<socklen_t>(namelen))) return Fail(error);
    return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // A null buffer is allowed only with length 0.
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    PendingIo io = OneBuffer(buf, len, flags);
    DWORD bytes = 0;
    if (int error = socket->Receive(io, bytes)) return Fail(error);
    return static_cast<int>(bytes);
}

int send(SOCKET s, const char* buf, int len, int flags) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    PendingIo io = OneBuffer(const_cast<char*>(buf), len, flags);
    DWORD bytes = 0;
    if (int error = socket->Send(io, bytes)) return Fail(error);
    return static_cast<int>(bytes);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // A from buffer needs a length, but a length without a from buffer is allowed.
    if (len < 0 || (!buf && len > 0) || (from && !fromlen)) return Fail(WSAEFAULT);
    PendingIo io = OneBuffer(buf, len, flags);
    io.from = from;
    io.fromLength = fromlen;
    DWORD bytes = 0;
    if (int error = socket->Receive(io, bytes)) return Fail(error);
    return static_cast<int>(bytes);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    PendingIo io = OneBuffer(const_cast<char*>(buf), len, flags);
    if (to) {
        // The lower bound rejects a truncated address, and the upper bound keeps the memcpy inside
        // io.to. Without a destination, the send goes to the socket's connected peer.
        if (tolen < static_cast<int>(sizeof(sockaddr_in)) || tolen > static_cast<int>(sizeof(io.to))) {
            return Fail(WSAEFAULT);
        }
        std::memcpy(&io.to, to, static_cast<size_t>(tolen));
        io.toLength = static_cast<socklen_t>(tolen);
    }
    DWORD bytes = 0;
    if (int error = socket->Send(io, bytes)) return Fail(error);
    return static_cast<int>(bytes);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (optlen < 0 || (!optval && optlen > 0)) return Fail(WSAEFAULT);
    // These two options are answered before the system is asked, so the descriptor never receives
    // a DWORD where the system expects a timeval.
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        DWORD ms = 0;
        // A short value fails rather than being read partly; a 2-byte WORD, for example, gets
        // WSAEFAULT.
        if (optlen < static_cast<int>(sizeof(ms))) return Fail(WSAEFAULT);
        std::memcpy(&ms, optval, sizeof(ms));
        if (optname == SO_RCVTIMEO) {
            socket->SetReceiveTimeout(ms);
        } else {
            socket->SetSendTimeout(ms);
        }
        return 0;
    }
    return SystemResult(::setsockopt(socket->Fd(), level, optname, optval, static_cast<socklen_t>(optlen)),
                        *socket);
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (!optval || !optlen || *optlen < 0) return Fail(WSAEFAULT);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        if (*optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
        const DWORD ms = optname == SO_RCVTIMEO ? socket->ReceiveTimeout() : socket->SendTimeout();
        std::memcpy(optval, &ms, sizeof(ms));
        *optlen = sizeof(ms);
        return 0;
    }
    // optlen is both input and output: the buffer's size going in, and the value's size coming
    // back.
    socklen_t length = static_cast<socklen_t>(*optlen);
    if (::getsockopt(socket->Fd(), level, optname, optval, &length) != 0) {
        return Fail(WsaErrorFromErrno(errno, socket->Kind()));
    }
    *optlen = static_cast<int>(length);
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    return SocketName(s, name, namelen, &::getpeername);
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    return SocketName(s, name, namelen, &::getsockname);
}

int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (!argp) return Fail(WSAEFAULT);
    if (cmd == static_cast<LONG>(FIONBIO)) {
        // SocketObject decides whether the switch is allowed and returns its own Winsock error
        // when it is not.
        if (int error = socket->SetNonBlocking(*argp != 0)) return Fail(error);
        return 0;
    }
    if (cmd == static_cast<LONG>(FIONREAD)) {
        int available = 0;
        if (::ioctl(socket->Fd(), FIONREAD, &available) != 0)
            return Fail(WsaErrorFromErrno(errno, socket->Kind()));
        *argp = static_cast<ULONG>(available);
        return 0;
    }
    // Every command other than FIONBIO and FIONREAD is refused.
    return Fail(WSAEINVAL);
}

DWORD ConnectTimeout() {
    if (DWORD fake = g_fakeConnectTimeout.load()) return fake;
    // Read on every call, so a change to the environment applies to the next connect.
    if (const char* setting = std::getenv("VEXA_TCP_CONNECT_TIMEOUT_MS")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(setting, &end, 10);
        // The whole string must be decimal digits giving a value between 1 and INFINITE−1. For
        // example, "500" gives 500 ms, while "500ms" or "0" fall back to 21000.
        if (end != setting && *end == '\0' && value > 0 && value < INFINITE) return static_cast<DWORD>(value);
    }
    return kDefaultConnectTimeout;
}

namespace testing {

FakeConnectTimeout::FakeConnectTimeout(DWORD milliseconds) {
    g_fakeConnectTimeout = milliseconds;
}
// Clearing to zero hands the choice back to the environment setting or the default.
FakeConnectTimeout::~FakeConnectTimeout() {
    g_fakeConnectTimeout = 0;
}

}  // namespace testing
}  // namespace winsock
