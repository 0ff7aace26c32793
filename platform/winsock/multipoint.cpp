/*
 * Implements WSAJoinLeaf and the SIO_MULTICAST_SCOPE control of WSAIoctl on top of the socket
 * object's descriptor. Each checks its arguments in a fixed order, then sets IP options on the
 * descriptor, and maps the system's errno to a Winsock error.
 */
#include "platform/winsock/multipoint.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "platform/winsock/socket_object.h"

using winsock::detail::FindSocket;

namespace {

SOCKET FailJoin(int error) {
    WSASetLastError(error);
    return INVALID_SOCKET;
}

int Fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

}  // namespace

SOCKET WSAJoinLeaf(SOCKET s, const sockaddr* name, int namelen, LPWSABUF callerData, LPWSABUF calleeData,
                   LPQOS socketQos, LPQOS groupQos, DWORD flags) {
    auto socket = FindSocket(s);
    if (!socket) return INVALID_SOCKET;
    // The length is checked first, so the copy of a full sockaddr_in below never reads past the
    // end of the caller's address.
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return FailJoin(WSAEFAULT);
    if ((callerData && callerData->len > 0) || socketQos || groupQos) return FailJoin(WSAEOPNOTSUPP);
    if (!socket->IsMultipointLeaf()) return FailJoin(WSAEINVAL);
    // The flags must be exactly one of the three: JL_BOTH | JL_SENDER_ONLY (0x05) is refused.
    if (flags != JL_SENDER_ONLY && flags != JL_RECEIVER_ONLY && flags != JL_BOTH) return FailJoin(WSAEINVAL);
    sockaddr_in group{};
    std::memcpy(&group, name, sizeof(group));
    // IN_MULTICAST tests an address in host order, hence the ntohl. The port is never used.
    if (group.sin_family != AF_INET || !IN_MULTICAST(ntohl(group.sin_addr.s_addr)))
        return FailJoin(WSAEINVAL);
    if (calleeData) calleeData->len = 0;
    // A sender needs no membership, because it only sends to the group.
    if (flags == JL_SENDER_ONLY) return s;

    ip_mreqn membership{};
    membership.imr_multiaddr = group.sin_addr;
    socklen_t length = sizeof(membership.imr_address);
    // The membership uses the socket's multicast interface. If that cannot be read, INADDR_ANY
    // lets the system pick an interface by its routes.
    if (::getsockopt(socket->Fd(), IPPROTO_IP, IP_MULTICAST_IF, &membership.imr_address, &length) != 0) {
        membership.imr_address.s_addr = htonl(INADDR_ANY);
    }
    if (::setsockopt(socket->Fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        return FailJoin(winsock::WsaErrorFromErrno(errno, winsock::SocketKind::Datagram));
    }
    return s;
}

int WSAIoctl(SOCKET s, DWORD controlCode, LPVOID inBuffer, DWORD inLength, LPVOID, DWORD,
             LPDWORD bytesReturned, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (overlapped || routine || controlCode != SIO_MULTICAST_SCOPE) return Fail(WSAEINVAL);
    if (!inBuffer || inLength < sizeof(int)) return Fail(WSAEINVAL);
    int scope = 0;
    std::memcpy(&scope, inBuffer, sizeof(scope));
    // A time to live is one byte, so it must lie in 0..255.
    if (scope < 0 || scope > 255) return Fail(WSAEINVAL);
    if (::setsockopt(socket->Fd(), IPPROTO_IP, IP_MULTICAST_TTL, &scope, sizeof(scope)) != 0) {
        return Fail(winsock::WsaErrorFromErrno(errno, socket->Kind()));
    }
    if (bytesReturned) *bytesReturned = 0;
    return 0;
}
