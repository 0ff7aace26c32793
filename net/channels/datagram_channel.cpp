/*
 * Records the four SOL_SOCKET options in an atomic array. Each recorded value is pushed to the
 * socket either at once or later through ApplyOptions. The blocking datagram receive records each
 * sender as the peer through a virtual hook. The free functions convert between sockaddr_in and an
 * IPv4 address and port in host order, and set SO_REUSEADDR.
 */
#include "net/channels/datagram_channel.h"

#include <climits>

namespace {

// Indexed by the Option enum, so the order must stay ReceiveTimeout, ReceiveBufferSize,
// SendTimeout, SendBufferSize.
constexpr int kOptionNames[] = {SO_RCVTIMEO, SO_RCVBUF, SO_SNDTIMEO, SO_SNDBUF};

}  // namespace

BOOL TDatagramChannel::SetOnSocket(Option option, DWORD value, SOCKET socket) const {
    return winsock::setsockopt(socket, SOL_SOCKET, kOptionNames[option],
                               reinterpret_cast<const char*>(&value), sizeof(value)) == 0;
}

BOOL TDatagramChannel::SetOption(Option option, DWORD value) {
    // The sentinel changes nothing, so it cannot clear a value recorded earlier.
    if (value == kOptionNotSet) return TRUE;
    // Recorded before the socket check, so a value set before Open is still applied later by
    // ApplyOptions.
    m_aOptions[option] = value;
    const SOCKET socket = GetSocket();
    if (socket == INVALID_SOCKET) return TRUE;
    return SetOnSocket(option, value, socket);
}

BOOL TDatagramChannel::ApplyOptions() const {
    const SOCKET socket = GetSocket();
    BOOL all = TRUE;
    // Keeps going after a failure, so one bad option does not stop the rest.
    for (int option = 0; option < kOptionCount; ++option) {
        const DWORD value = m_aOptions[option].load();
        if (value != kOptionNotSet && !SetOnSocket(static_cast<Option>(option), value, socket)) all = FALSE;
    }
    return all;
}

BOOL TDatagramChannel::SetReceiveTimeout(DWORD milliseconds) {
    return SetOption(ReceiveTimeout, milliseconds);
}
BOOL TDatagramChannel::SetReceiveBufferSize(DWORD bytes) {
    return SetOption(ReceiveBufferSize, bytes);
}
BOOL TDatagramChannel::SetSendTimeout(DWORD milliseconds) {
    return SetOption(SendTimeout, milliseconds);
}
BOOL TDatagramChannel::SetSendBufferSize(DWORD bytes) {
    return SetOption(SendBufferSize, bytes);
}

TNetErrorCode TDatagramChannel::GetLastError() {
    return TWinsock::GetLastError();
}

BOOL TDatagramChannel::ReceiveDatagram(BYTE* buffer, DWORD length, DWORD* received) {
    sockaddr_in from{};
    int fromLength = sizeof(from);
    // The length is clamped to INT_MAX because recvfrom takes an int.
    const int got = winsock::recvfrom(GetSocket(), reinterpret_cast<char*>(buffer),
                                      length > INT_MAX ? INT_MAX : static_cast<int>(length), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got == SOCKET_ERROR) from = sockaddr_in{};
    RecordPeer(from);
    if (received) *received = got == SOCKET_ERROR ? 0 : static_cast<DWORD>(got);
    return got == SOCKET_ERROR ? FALSE : TRUE;
}

void TDatagramChannel::RecordPeer(const sockaddr_in& from) {
    m_dwPeerAddress = AddressOf(from);
    m_dwPeerPort = PortOf(from);
}

BOOL TDatagramChannel::SetReuseAddress() {
    return ::SetReuseAddress(GetSocket());
}

sockaddr_in MakeSocketAddress(DWORD address, DWORD port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(static_cast<WORD>(port));
    return a;
}

DWORD AddressOf(const sockaddr_in& address) {
    return ntohl(address.sin_addr.s_addr);
}

DWORD PortOf(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

BOOL SetReuseAddress(SOCKET socket) {
    const BOOL on = TRUE;
    return winsock::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                               sizeof(on)) == 0;
}
