// Windows Sockets over BSD sockets: IPv4 TCP and UDP sockets under the Winsock calls the module makes.
//
// The Berkeley-named calls live in namespace winsock (the C library owns the global names for its own
// descriptors); the rest keep their global Winsock names. Addresses are the system's sockaddr_in; option
// names and levels are the system's (SOL_SOCKET, SO_RCVBUF, IPPROTO_TCP, TCP_NODELAY, ...).
//
// Contract:
// - A SOCKET is a handle of the kernel object table (platform/kernel/kernel_object.h), never a descriptor:
//   handles are not reused, so a closed SOCKET stays invalid. Calls on a handle that is not an open socket
//   fail with WSAENOTSOCK. Every failing call answers SOCKET_ERROR (INVALID_SOCKET for the calls that make
//   sockets) and sets WSAGetLastError to a Winsock number (platform/winsock/wsa_error.h); a successful call
//   leaves it alone.
// - socket / WSASocketW(AF_INET, SOCK_STREAM or SOCK_DGRAM, 0 or the matching protocol, ...): a new socket
//   in blocking mode. Every socket can do overlapped I/O (platform/winsock/overlapped_io.h), so
//   WSA_FLAG_OVERLAPPED changes nothing. WSANOTINITIALISED while no WSAStartup is held.
// - A datagram socket made by WSASocketW with both WSA_FLAG_MULTIPOINT_C_LEAF and WSA_FLAG_MULTIPOINT_D_LEAF
//   is a multipoint leaf: it may join IP multicast groups (platform/winsock/multipoint.h). Binding it to a
//   unicast address binds the wildcard address at that port and makes the address the socket's multicast
//   interface (IP_MULTICAST_IF), since Linux delivers no group traffic to a socket bound to a unicast
//   address; an address that is not local fails with WSAEADDRNOTAVAIL. getsockname then answers 0.0.0.0.
// - A datagram socket receives the traffic only of the groups it joined itself, as on Windows (Linux would
//   hand it the traffic of every group joined by any socket at its port).
// - Datagram sockets: Linux reports no ICMP errors on unconnected UDP sockets. A datagram sent to a port
//   nobody listens on is lost without a word, where Windows fails the socket's next receive with
//   WSAECONNRESET (ERROR_PORT_UNREACHABLE on a completion); the stand-in does not invent them. Only a
//   connected datagram socket hears of a refusal.
// - closesocket: idempotent in effect: the first call closes, a later one fails with WSAENOTSOCK and
//   changes nothing. Closing wakes every call blocked on the socket in any thread (they fail with WSAEINTR)
//   and completes every pending overlapped operation with WSA_OPERATION_ABORTED (995). closesocket returns
//   once the calls it woke have let go of the socket (bounded at 2 s), so the descriptor is closed when it
//   returns; a call that would hold on longer closes it when it returns.
// - Blocking calls (connect, accept, recv, send, recvfrom, sendto and the WSA forms without an OVERLAPPED)
//   wait in the calling thread; in non-blocking mode (FIONBIO, or WSAEventSelect) they fail at once with
//   WSAEWOULDBLOCK instead of waiting.
//   - connect: bounded by the connect time-out (21000 ms unless the environment setting
//     VEXA_TCP_CONNECT_TIMEOUT_MS or the test seam says otherwise; a longer wait fails with WSAETIMEDOUT).
//     Non-blocking: WSAEWOULDBLOCK while the connection is made; WSAEALREADY while one is under way;
//     WSAEISCONN once connected.
//   - recv / recvfrom: wait up to SO_RCVTIMEO (ms; 0 = no limit) and fail with WSAETIMEDOUT after it.
//     recv answers 0 when the peer closed the connection, and at once for a buffer of 0 bytes. A datagram
//     longer than the buffer fails with WSAEMSGSIZE (its bytes are lost), rather than being cut silently.
//   - send / sendto: MSG_NOSIGNAL always. A stream send returns only when every byte was handed to the
//     system; when SO_SNDTIMEO (ms; 0 = no limit) passes or the connection fails after some bytes went,
//     the count sent so far is returned; with no byte sent the call fails (WSAETIMEDOUT, the error).
//   - accept waits without limit (SO_RCVTIMEO does not apply); the new socket is blocking.
// - setsockopt / getsockopt: SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds, as on Windows; every
//   other option goes to the system unchanged. An optlen too small for the value fails with WSAEFAULT.
//   The options the datagram channels set: SO_REUSEADDR (int 1: several sockets may bind one UDP port),
//   SO_BROADCAST (int 1: sends to 255.255.255.255 allowed), SO_RCVBUF / SO_SNDBUF (int bytes), and at
//   level IPPROTO_IP: IP_TOS (int, the type-of-service byte), IP_MULTICAST_IF (an in_addr: the local
//   interface of outgoing group traffic and of joins; INADDR_ANY = the system's choice; not a local
//   address: WSAEADDRNOTAVAIL), IP_MULTICAST_TTL (int 0..255).
// - ioctlsocket: FIONBIO (non-zero: non-blocking; zero fails with WSAEINVAL while WSAEventSelect is
//   active) and FIONREAD; other commands fail with WSAEINVAL.
// - Any thread may call any operation on any socket.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/base/types.h"
#include "platform/winsock/winsock.h"

using SOCKET = UINT_PTR;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};

#define WSA_FLAG_OVERLAPPED 0x01
#define WSA_FLAG_MULTIPOINT_C_ROOT 0x02
#define WSA_FLAG_MULTIPOINT_C_LEAF 0x04
#define WSA_FLAG_MULTIPOINT_D_ROOT 0x08
#define WSA_FLAG_MULTIPOINT_D_LEAF 0x10

using GROUP = unsigned int;
struct WSAPROTOCOL_INFOW;  // never defined: callers pass null
using LPWSAPROTOCOL_INFOW = WSAPROTOCOL_INFOW*;

SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group, DWORD flags);

namespace winsock {

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);

// The connect time-out in milliseconds: the test seam, else VEXA_TCP_CONNECT_TIMEOUT_MS, else 21000.
DWORD ConnectTimeout();

namespace testing {

// Sets the connect time-out for the lifetime of the object (process-wide).
class FakeConnectTimeout {
public:
    explicit FakeConnectTimeout(DWORD milliseconds);
    ~FakeConnectTimeout();
    FakeConnectTimeout(const FakeConnectTimeout&) = delete;
    FakeConnectTimeout& operator=(const FakeConnectTimeout&) = delete;
};

// Runs `hook` on the accepting thread each time an accept's try fails for want of a descriptor, before the
// accept looks whether a connection waits (process-wide, for the lifetime of the object): what the hook does
// happens between the two.
class AfterAnAcceptShortOfDescriptors {
public:
    explicit AfterAnAcceptShortOfDescriptors(void (*hook)());
    ~AfterAnAcceptShortOfDescriptors();
    AfterAnAcceptShortOfDescriptors(const AfterAnAcceptShortOfDescriptors&) = delete;
    AfterAnAcceptShortOfDescriptors& operator=(const AfterAnAcceptShortOfDescriptors&) = delete;
};

}  // namespace testing
}  // namespace winsock
