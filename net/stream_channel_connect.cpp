/*
 * A stream channel that connects to its peer as it opens. Open creates the socket, records the
 * peer address, connects synchronously and, only on success, resets the socket options. Every
 * transfer method is refused while the socket is not connected. OnBroken closes the socket, and
 * nothing here connects it again.
 */
#include "net/stream_channel_connect.h"

BOOL TStreamChannelConnect::Open(DWORD, DWORD remoteAddress, DWORD, DWORD remotePort, BYTE) {
    if (!CreateSocket()) return FALSE;
    SetPeerSocketAddress(remoteAddress, remotePort);
    m_bOpen = 1;
    if (!Connect()) {
        // The error is saved before CloseSocket, which may change the thread's last error, and is
        // restored so the caller reads the connect's own error code.
        const int error = WSAGetLastError();
        (void)CloseSocket();  // the connect's failure is what the caller learns
        WSASetLastError(error);
        return FALSE;
    }
    m_pSocket->ResetOptions();
    return TRUE;
}

BOOL TStreamChannelConnect::Close() { return CloseSocket(); }

BOOL TStreamChannelConnect::Connect() { return m_pSocket->Connect(&m_PeerSocketAddress); }

BOOL TStreamChannelConnect::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    // The count is zeroed so a caller that reads it after a FALSE return does not see an old
    // value.
    if (!m_pSocket->IsConnected()) {
        if (received) *received = 0;
        return FALSE;
    }
    return TStreamChannel::Receive(buffer, length, received);
}

BOOL TStreamChannelConnect::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (!m_pSocket->IsConnected()) {
        if (sent) *sent = 0;
        return FALSE;
    }
    return TStreamChannel::Send(buffer, length, sent);
}

BOOL TStreamChannelConnect::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_pSocket->IsConnected() && TStreamChannel::ReceiveAsync(buffer, length, context);
}

BOOL TStreamChannelConnect::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_pSocket->IsConnected() && TStreamChannel::SendAsync(buffer, length, context);
}

BOOL TStreamChannelConnect::OnBroken() {
    (void)m_pSocket->Close();
    return TRUE;
}
