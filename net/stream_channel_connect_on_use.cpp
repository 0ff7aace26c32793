/*
 * A stream channel that connects lazily. Open only creates the socket and records the peer; the
 * first Receive or Send, or either async form, connects through EnsureConnected. After OnBroken
 * closes the socket, the next use makes a new one through EnsureSocket and connects again, as long
 * as the channel is still open. The atomic m_bOpen is shared between Open, Close and the transfer
 * paths, and is the only thing that stops a transfer from reconnecting.
 */
#include "net/stream_channel_connect_on_use.h"

BOOL TStreamChannelConnectOnUse::Open(DWORD, DWORD remoteAddress, DWORD, DWORD remotePort, BYTE) {
    if (!CreateSocket()) return FALSE;
    SetPeerSocketAddress(remoteAddress, remotePort);
    m_pSocket->SetPeerAddress(remoteAddress);
    m_pSocket->SetPeerPort(remotePort);
    m_bOpen = 1;
    m_pSocket->ResetOptions();
    return TRUE;
}

BOOL TStreamChannelConnectOnUse::Close() {
    // The flag is cleared before the socket is closed, so a transfer that checks it in
    // EnsureConnected no longer starts a new connection after Close.
    m_bOpen = 0;
    return CloseSocket();
}

BOOL TStreamChannelConnectOnUse::IsOpen() { return m_bOpen.load() != 0; }

bool TStreamChannelConnectOnUse::EnsureSocket() {
    // Short-circuit: Create runs only when no socket exists, which is the case after OnBroken or
    // Close.
    return m_pSocket->GetSocket() != INVALID_SOCKET || m_pSocket->Create();
}

BOOL TStreamChannelConnectOnUse::Connect() {
    if (!EnsureSocket()) return FALSE;
    return m_pSocket->Connect(&m_PeerSocketAddress);
}

BOOL TStreamChannelConnectOnUse::ConnectAsync() {
    if (!EnsureSocket()) return FALSE;
    return m_pSocket->ConnectAsync(&m_PeerSocketAddress);
}

bool TStreamChannelConnectOnUse::EnsureConnected() {
    if (m_pSocket->IsConnected()) return true;
    // A connected socket is used as it is; otherwise the channel connects only while open, so a
    // transfer after Close fails instead of reopening the link.
    return m_bOpen.load() && Connect();
}

BOOL TStreamChannelConnectOnUse::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    if (!EnsureConnected()) {
        if (received) *received = 0;
        return FALSE;
    }
    return TStreamChannel::Receive(buffer, length, received);
}

BOOL TStreamChannelConnectOnUse::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (!EnsureConnected()) {
        if (sent) *sent = 0;
        return FALSE;
    }
    return TStreamChannel::Send(buffer, length, sent);
}

BOOL TStreamChannelConnectOnUse::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return EnsureConnected() && TStreamChannel::ReceiveAsync(buffer, length, context);
}

BOOL TStreamChannelConnectOnUse::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    return EnsureConnected() && TStreamChannel::SendAsync(buffer, length, context);
}

BOOL TStreamChannelConnectOnUse::OnBroken() {
    (void)m_pSocket->Close();  // the next use makes a new socket
    return TRUE;
}
