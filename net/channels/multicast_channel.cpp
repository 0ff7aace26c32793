/*
 * Adapts MulticastSocket to the TChannel interface. The setters only record buffer sizes and
 * time-outs, and Open hands them to the socket together with the group, so they must be called
 * before Open to take effect. Receive and Send refuse until a group address has been recorded;
 * after that, each passes one datagram through the socket. Close and IsOpen map onto the socket's
 * leave and its joined state.
 */
#include "net/channels/multicast_channel.h"

#include "core/winsock_startup.h"

namespace {

// Leaves the field as it is for kOptionNotSet, so a setter can be told to keep the current value;
// SetReceiveBufferSize(65536) stores 65536, while kOptionNotSet keeps 40000.
void Record(DWORD& field, DWORD value) {
    if (value != kOptionNotSet) field = value;
}

}  // namespace

TMulticastChannel::TMulticastChannel() {
    (void)m_Socket.Startup();  // without it the open fails (WSANOTINITIALISED)
}

BOOL TMulticastChannel::Open(DWORD localAddress, DWORD groupAddress, DWORD localPort, DWORD groupPort, BYTE) {
    // The group is recorded before the socket opens, so once a non-zero group has been given, even
    // to a failed Open, Receive and Send go on to the socket.
    m_dwGroupAddress = groupAddress;
    return m_Socket.Open(localAddress, localPort, groupAddress, groupPort, m_dwSendBufferSize,
                         m_dwReceiveBufferSize, m_dwSendTimeout, m_dwReceiveTimeout, 1, kTimeToLive);
}

BOOL TMulticastChannel::Close() {
    (void)m_Socket.Close();  // always TRUE
    return TRUE;
}

BOOL TMulticastChannel::IsOpen() {
    return m_Socket.IsJoined();
}

BOOL TMulticastChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    // The count is zeroed first, so every FALSE return reports 0 bytes.
    if (received) *received = 0;
    if (m_dwGroupAddress.load() == 0) return FALSE;
    const INT got = m_Socket.Receive(0, buffer, length);
    if (got == SOCKET_ERROR) return FALSE;
    if (received) *received = static_cast<DWORD>(got);
    return TRUE;
}

BOOL TMulticastChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (sent) *sent = 0;
    if (m_dwGroupAddress.load() == 0) return FALSE;
    const INT went = m_Socket.Send(0, buffer, length);
    if (went == SOCKET_ERROR) return FALSE;
    if (sent) *sent = static_cast<DWORD>(went);
    return TRUE;
}

BOOL TMulticastChannel::SetReceiveTimeout(DWORD milliseconds) {
    Record(m_dwReceiveTimeout, milliseconds);
    return TRUE;
}

BOOL TMulticastChannel::SetReceiveBufferSize(DWORD bytes) {
    Record(m_dwReceiveBufferSize, bytes);
    return TRUE;
}

BOOL TMulticastChannel::SetSendTimeout(DWORD milliseconds) {
    Record(m_dwSendTimeout, milliseconds);
    return TRUE;
}

BOOL TMulticastChannel::SetSendBufferSize(DWORD bytes) {
    Record(m_dwSendBufferSize, bytes);
    return TRUE;
}

TNetErrorCode TMulticastChannel::GetLastError() {
    return TWinsock::GetLastError();
}
