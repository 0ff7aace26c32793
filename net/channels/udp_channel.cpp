/*
 * Wraps one blocking datagram socket. Open makes a new socket, closing any earlier one first. It
 * can bind a local port on every local address, records the remote destination and applies the
 * recorded options. Send writes one datagram to that destination, and Receive uses the base
 * class's datagram receive. Close clears the open flag and then swaps the handle out atomically,
 * so a Close from another thread and the destructor find the handle already gone.
 */
#include "net/channels/udp_channel.h"

#include <climits>

#include "platform/winsock/wsa_error.h"

namespace {

// sendto takes an int length, so a DWORD above INT_MAX is cut to INT_MAX; Send then sees a count
// different from length and reports failure.
int ClampLength(DWORD length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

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
    // A failed bind returns with m_hSocket set and m_bOpen still 0, so IsOpen stays false while
    // the destructor still closes the socket.
    if (localPort != 0 && winsock::bind(socket, reinterpret_cast<const sockaddr*>(&m_LocalAddress),
                                        sizeof(m_LocalAddress)) != 0) {
        return FALSE;
    }
    if (remoteAddress == INADDR_BROADCAST) {
        const BOOL on = TRUE;
        (void)winsock::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                                  sizeof(on));
    }
    (void)ApplyOptions();  // an option the system refuses leaves the channel usable
    m_bOpen = 1;
    return TRUE;
}

BOOL TUdpChannel::Close() {
    m_bOpen = 0;
    // The exchange hands the handle to one caller only; a second Close passes INVALID_SOCKET,
    // which closesocket rejects, so it answers FALSE and no other socket is touched.
    const SOCKET socket = m_hSocket.exchange(INVALID_SOCKET);
    return winsock::closesocket(socket) == 0;
}

BOOL TUdpChannel::IsOpen() {
    return m_bOpen.load();
}

BOOL TUdpChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    return ReceiveDatagram(buffer, length, received);
}

BOOL TUdpChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    const int went =
        winsock::sendto(GetSocket(), reinterpret_cast<const char*>(buffer), ClampLength(length), 0,
                        reinterpret_cast<const sockaddr*>(&m_RemoteAddress), sizeof(m_RemoteAddress));
    const bool whole = went != SOCKET_ERROR && static_cast<DWORD>(went) == length;
    if (sent) *sent = whole ? length : 0;
    return whole ? TRUE : FALSE;
}

void TUdpChannel::SetRemoteAddress(DWORD address, DWORD port) {
    m_RemoteAddress = MakeSocketAddress(address, port);
}
