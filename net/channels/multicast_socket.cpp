/*
 * Wraps one Winsock multipoint datagram socket for blocking multicast. Open builds the socket
 * through CreateSocket (reuse, bind with multicast interface, options) and only then joins the
 * group with WSAJoinLeaf, storing socket, leaf and group address only on success. Receive and Send
 * then work on the leaf and the stored group address. Close swaps both handles out atomically, so
 * it can run alongside a blocked Receive on another thread, or run twice. The Winsock start-up is
 * held separately through Startup and Cleanup, and the destructor releases both.
 */
#include "net/channels/multicast_socket.h"

#include <climits>

#include "Os/debug.h"
#include "Os/posix/thread.h"
#include "net/channels/datagram_channel.h"
#include "platform/winsock/multipoint.h"

namespace {

constexpr DWORD kMultipointFlags =
    WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF;
constexpr int kTypeOfService = 0x10;
constexpr DWORD kLeaveWaitMs = 20;

// Caps a length above INT_MAX at INT_MAX so the byte count returned as INT stays non-negative;
// 3000000000 becomes 2147483647.
int ClampLength(DWORD length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

bool SetInt(SOCKET socket, int level, int name, int value) {
    return winsock::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof(value)) ==
           0;
}

}  // namespace

MulticastSocket::~MulticastSocket() {
    // Close comes before Cleanup, so the socket is closed while this object's start-up is still
    // held.
    if (m_bJoined.load()) (void)Close();
    if (m_bStarted.load()) (void)Cleanup();
}

BOOL MulticastSocket::Startup() {
    WSADATA data{};
    const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (started) m_bStarted = 1;
    return started ? TRUE : FALSE;
}

BOOL MulticastSocket::Cleanup() {
    const bool cleaned = WSACleanup() == 0;
    m_bStarted = 0;
    m_bJoined = 0;
    return cleaned ? TRUE : FALSE;
}

bool MulticastSocket::BindLocal(SOCKET socket, DWORD localAddress, DWORD localPort) {
    const sockaddr_in local = MakeSocketAddress(localAddress, localPort);
    if (winsock::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) return false;
    // The bound address also becomes the outgoing multicast interface; after a failed bind the
    // option is not tried.
    const in_addr interfaceAddress = local.sin_addr;
    return winsock::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF,
                               reinterpret_cast<const char*>(&interfaceAddress),
                               sizeof(interfaceAddress)) == 0;
}

bool MulticastSocket::SetOptions(SOCKET socket, const Settings& s) {
    int scope = static_cast<int>(s.ttl);
    DWORD returned = 0;
    // The && chain stops at the first failing call and leaves its WSA error for CreateSocket to
    // keep.
    return SetInt(socket, IPPROTO_IP, IP_TOS, kTypeOfService) &&
           SetInt(socket, SOL_SOCKET, SO_SNDBUF, static_cast<int>(s.sendBuffer)) &&
           SetInt(socket, SOL_SOCKET, SO_RCVBUF, static_cast<int>(s.receiveBuffer)) &&
           winsock::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&s.sendTimeout),
                               sizeof(s.sendTimeout)) == 0 &&
           winsock::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO,
                               reinterpret_cast<const char*>(&s.receiveTimeout),
                               sizeof(s.receiveTimeout)) == 0 &&
           WSAIoctl(socket, SIO_MULTICAST_SCOPE, &scope, sizeof(scope), nullptr, 0, &returned, nullptr,
                    nullptr) == 0;
}

SOCKET MulticastSocket::CreateSocket(const Settings& settings) {
    const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, kMultipointFlags);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET;
    // The reuse option is set before the bind, where it must be in place for several members to
    // share a port.
    if (SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 1) &&
        SetInt(socket, SOL_SOCKET, SO_REUSEADDR, settings.reuse) &&
        BindLocal(socket, settings.localAddress, settings.localPort) && SetOptions(socket, settings)) {
        return socket;
    }
    // The error is saved before closesocket, which may overwrite it, and then put back so the
    // caller sees the failing step's code.
    const int error = WSAGetLastError();
    winsock::closesocket(socket);
    WSASetLastError(error);
    return INVALID_SOCKET;
}

BOOL MulticastSocket::Open(DWORD localAddress, DWORD localPort, DWORD groupAddress, DWORD groupPort,
                           DWORD sendBuffer, DWORD receiveBuffer, DWORD sendTimeout, DWORD receiveTimeout,
                           BYTE reuse, DWORD ttl) {
    // Any earlier socket is closed first, so a failing Open also leaves the object closed.
    if (m_hSocket.load() != INVALID_SOCKET || m_hLeaf.load() != INVALID_SOCKET) (void)Close();
    const SOCKET socket = CreateSocket(
        {localAddress, localPort, sendBuffer, receiveBuffer, sendTimeout, receiveTimeout, reuse, ttl});
    if (socket == INVALID_SOCKET) {
        DEBUG_TRACE(DebugZone_MulticastSocket, u"MulticastSocket::Open: no socket (%d)\n", WSAGetLastError());
        return FALSE;
    }
    m_GroupAddress = MakeSocketAddress(groupAddress, groupPort);
    // With local port 0 the socket joins as sender only (JL_SENDER_ONLY); with any other port it
    // also receives the group's datagrams.
    const SOCKET leaf =
        WSAJoinLeaf(socket, reinterpret_cast<const sockaddr*>(&m_GroupAddress), sizeof(m_GroupAddress),
                    nullptr, nullptr, nullptr, nullptr, localPort != 0 ? JL_BOTH : JL_SENDER_ONLY);
    if (leaf == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        DEBUG_TRACE(DebugZone_MulticastSocket, u"MulticastSocket::Open: join failed (%d)\n", error);
        winsock::closesocket(socket);
        WSASetLastError(error);
        return FALSE;
    }
    // The handles and m_bJoined are set only after the join succeeded, so a failed Open leaves
    // IsJoined false.
    m_hSocket = socket;
    m_hLeaf = leaf;
    m_bJoined = 1;
    return TRUE;
}

BOOL MulticastSocket::Close() {
    // exchange hands each handle to exactly one caller, so a concurrent or second Close finds
    // INVALID_SOCKET and returns without closing anything.
    const SOCKET leaf = m_hLeaf.exchange(INVALID_SOCKET);
    const SOCKET socket = m_hSocket.exchange(INVALID_SOCKET);
    m_bJoined = 0;
    if (leaf == INVALID_SOCKET && socket == INVALID_SOCKET) return TRUE;  // closed already
    (void)winsock::closesocket(leaf);
    // When the leaf is the socket itself, it is closed only once.
    if (socket != leaf) (void)winsock::closesocket(socket);
    TThread_Sleep(kLeaveWaitMs);
    return TRUE;
}

INT MulticastSocket::Receive(DWORD, BYTE* buffer, DWORD length) {
    WSABUF one{length, reinterpret_cast<CHAR*>(buffer)};
    DWORD received = 0;
    DWORD flags = 0;
    sockaddr_in from{};
    int fromLength = sizeof(from);
    // Blocks on the leaf until a datagram arrives or the receive time-out passes; a Close from
    // another thread makes it return SOCKET_ERROR.
    if (WSARecvFrom(m_hLeaf.load(), &one, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from),
                    &fromLength, nullptr, nullptr) != 0) {
        return SOCKET_ERROR;
    }
    return static_cast<INT>(received);
}

INT MulticastSocket::Send(DWORD, const BYTE* buffer, DWORD length) {
    WSABUF one{static_cast<ULONG>(ClampLength(length)), reinterpret_cast<CHAR*>(const_cast<BYTE*>(buffer))};
    DWORD sent = 0;
    // The destination is the group address and port recorded by Open.
    if (WSASendTo(m_hLeaf.load(), &one, 1, &sent, 0, reinterpret_cast<const sockaddr*>(&m_GroupAddress),
                  sizeof(m_GroupAddress), nullptr, nullptr) != 0) {
        return SOCKET_ERROR;
    }
    return static_cast<INT>(sent);
}

BOOL MulticastSocket::IsStarted() {
    return m_bStarted.load();
}
BOOL MulticastSocket::IsJoined() {
    return m_bJoined.load();
}
