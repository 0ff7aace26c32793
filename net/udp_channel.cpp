/*
 * Wraps one UDP socket as a channel with a stored remote address. Open makes the socket and
 * optionally binds it, Send always goes to the stored remote address, and Receive records each
 * datagram's sender in m_dwPeerAddress and m_dwPeerPort. Close swaps the handle out atomically, so
 * two Close calls never pass the same handle to closesocket. The option setters go through
 * m_Options, which Open applies to each new socket.
 */
#include "net/udp_channel.h"

#include <climits>

#include "platform/winsock/wsa_error.h"

namespace {

// recvfrom and sendto take an int length, so a DWORD above INT_MAX is cut to INT_MAX instead of
// wrapping to a negative value.
int ClampLength(DWORD length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

TUdpChannel::~TUdpChannel() {
    if (GetSocket() != INVALID_SOCKET) (void)Close();  // nobody is left to act on a failed close
}

BOOL TUdpChannel::Open(DWORD, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE reuse) {
    if (GetSocket() != INVALID_SOCKET) (void)Close();  // an open channel's socket would be lost
    const SOCKET socket = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket == INVALID_SOCKET) return FALSE;
    m_hSocket = socket;
    if (reuse) (void)SetReuseAddress();  // without it a bind to a shared port fails below
    m_RemoteAddress = MakeSocketAddress(remoteAddress, remotePort);
    m_LocalAddress = MakeSocketAddress(INADDR_ANY, localPort);
    // Port 0 leaves the socket unbound, and the system picks a local port at the first send.
    if (localPort != 0 &&
        winsock::bind(socket, reinterpret_cast<const sockaddr*>(&m_LocalAddress), sizeof(m_LocalAddress)) != 0) {
        return FALSE;
    }
    // The system refuses sends to the limited broadcast address unless SO_BROADCAST is on.
    if (remoteAddress == INADDR_BROADCAST) {
        const BOOL on = TRUE;
        (void)winsock::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on));
    }
    (void)m_Options.Apply(socket);  // an option the system refuses leaves the channel usable
    m_bOpen = 1;
    return TRUE;
}

BOOL TUdpChannel::Close() {
    m_bOpen = 0;
    // exchange hands the handle to exactly one caller; a racing second Close gets INVALID_SOCKET
    // and answers FALSE.
    const SOCKET socket = m_hSocket.exchange(INVALID_SOCKET);
    return winsock::closesocket(socket) == 0;
}

BOOL TUdpChannel::IsOpen() { return m_bOpen.load(); }

BOOL TUdpChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    sockaddr_in from{};
    int fromLength = sizeof(from);
    const int got = winsock::recvfrom(GetSocket(), reinterpret_cast<char*>(buffer), ClampLength(length), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A failure clears the recorded peer, so a caller never sees the sender of an earlier
    // datagram.
    if (got == SOCKET_ERROR) {
        if (received) *received = 0;
        m_dwPeerAddress = 0;
        m_dwPeerPort = 0;
        return FALSE;
    }
    if (received) *received = static_cast<DWORD>(got);
    m_dwPeerAddress = AddressOf(from);
    m_dwPeerPort = PortOf(from);
    return TRUE;
}

BOOL TUdpChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    const int went = winsock::sendto(GetSocket(), reinterpret_cast<const char*>(buffer), ClampLength(length), 0,
                                     reinterpret_cast<const sockaddr*>(&m_RemoteAddress), sizeof(m_RemoteAddress));
    // A partial send counts as failure. For example, length 100 with 60 bytes sent answers FALSE
    // with sent 0. A length above INT_MAX, clamped for the call, can never match.
    const bool whole = went != SOCKET_ERROR && static_cast<DWORD>(went) == length;
    if (sent) *sent = whole ? length : 0;
    return whole ? TRUE : FALSE;
}

BOOL TUdpChannel::SetReceiveTimeout(DWORD milliseconds) {
    return m_Options.Set(TDatagramOptions::ReceiveTimeout, milliseconds, GetSocket());
}

BOOL TUdpChannel::SetReceiveBufferSize(DWORD bytes) {
    return m_Options.Set(TDatagramOptions::ReceiveBufferSize, bytes, GetSocket());
}

BOOL TUdpChannel::SetSendTimeout(DWORD milliseconds) {
    return m_Options.Set(TDatagramOptions::SendTimeout, milliseconds, GetSocket());
}

BOOL TUdpChannel::SetSendBufferSize(DWORD bytes) {
    return m_Options.Set(TDatagramOptions::SendBufferSize, bytes, GetSocket());
}

TNetErrorCode TUdpChannel::GetLastError() { return TWinsock::GetLastError(); }

void TUdpChannel::SetRemoteAddress(DWORD address, DWORD port) { m_RemoteAddress = MakeSocketAddress(address, port); }

BOOL TUdpChannel::SetReuseAddress() {
    const BOOL on = TRUE;
    return winsock::setsockopt(GetSocket(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                               sizeof(on)) == 0;
}
