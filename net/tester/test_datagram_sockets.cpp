/*
 * Builds the UDP sockets for the peer side of a connection test: a probe that finds a free port,
 * multicast leaf sockets bound to a chosen interface, one-shot senders of the test datagram, and
 * listening sockets. GroupSocket serves both SendDatagram and Listen in the multicast case. Each
 * failure closes any socket it made and yields INVALID_SOCKET, or 0 for the port.
 */
#include "net/tester/test_datagram_sockets.h"

#include <string>

#include "net/channels/datagram_channel.h"
#include "net/tester/connection_test_message.h"
#include "platform/winsock/multipoint.h"

namespace test_datagram_sockets {
namespace {

// Both leaf flags are needed so that WSAJoinLeaf can later join the socket to a group as a leaf.
constexpr DWORD kLeafFlags = WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF;

bool Bind(SOCKET s, DWORD address, DWORD port) {
    const sockaddr_in local = MakeSocketAddress(address, port);
    return winsock::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

}  // namespace

// Binding port 0 makes the system pick a port, which getsockname reads back. The probe is closed
// at once, so the port is only known to be free at that moment.
WORD FreeUdpPort() {
    const SOCKET probe = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = MakeSocketAddress(INADDR_ANY, 0);
    int length = sizeof(local);
    const bool bound = probe != INVALID_SOCKET && Bind(probe, INADDR_ANY, 0) &&
                       winsock::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    if (probe != INVALID_SOCKET) winsock::closesocket(probe);
    // Any failed step, including a socket that could not be made, gives 0.
    return bound ? static_cast<WORD>(PortOf(local)) : 0;
}

SOCKET GroupSocket(const TConnectionTesterPeerOptions& options, DWORD localPort) {
    // An interface must be named, because binding to INADDR_ANY would leave the group interface to
    // routing.
    if (options.interfaceAddress == INADDR_ANY) return INVALID_SOCKET;
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, kLeafFlags);
    if (s == INVALID_SOCKET) return s;
    // A bind to the interface address makes it the interface of the group traffic.
    if ((localPort != 0 && !SetReuseAddress(s)) || !Bind(s, options.interfaceAddress, localPort)) {
        winsock::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

void SendDatagram(const TConnectionTesterPeerOptions& options, bool multicast, DWORD peerAddress, WORD port) {
    // Unicast sends from a fresh unbound socket, so the system picks the source port at the send.
    const SOCKET s = multicast ? GroupSocket(options, 0) : winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return;
    const sockaddr_in to = MakeSocketAddress(multicast ? options.groupAddress : peerAddress, port);
    const std::string datagram = MakeTestDatagram(multicast ? kMulticastPrefix : kUnicastPrefix, options.suffix);
    (void)winsock::sendto(s, datagram.data(), static_cast<int>(datagram.size()), 0,
                          reinterpret_cast<const sockaddr*>(&to),
                          sizeof(to));  // lost or not, the client says
    winsock::closesocket(s);
}

SOCKET Listen(const TConnectionTesterPeerOptions& options, bool multicast, WORD port) {
    if (multicast) {
        const SOCKET s = GroupSocket(options, port);
        const sockaddr_in group = MakeSocketAddress(options.groupAddress, port);
        // The join is for receiving only. A failed join closes the socket, so no half-made
        // listener is returned; a GroupSocket failure passes INVALID_SOCKET straight through.
        if (s != INVALID_SOCKET &&
            WSAJoinLeaf(s, reinterpret_cast<const sockaddr*>(&group), sizeof(group), nullptr, nullptr, nullptr,
                        nullptr, JL_RECEIVER_ONLY) == INVALID_SOCKET) {
            winsock::closesocket(s);
            return INVALID_SOCKET;
        }
        return s;
    }
    // Unicast: setting reuse before the bind lets this listener share a port that another socket
    // already holds.
    const SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (s != INVALID_SOCKET && (!SetReuseAddress(s) || !Bind(s, INADDR_ANY, port))) {
        winsock::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace test_datagram_sockets
