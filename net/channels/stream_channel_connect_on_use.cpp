/*
 * Records the peer at Open and connects only when a use or an explicit connect needs it. After a
 * break, OnBroken drops the socket and EnsureSocket makes a new one at the next connect. The open
 * flag decides whether a connect may happen at all.
 */
#include "net/channels/stream_channel_connect_on_use.h"

BOOL TStreamChannelConnectOnUse::Open(DWORD, DWORD remoteAddress, DWORD, DWORD remotePort, BYTE) {
    if (!CreateSocket()) return FALSE;
    SetPeerSocketAddress(remoteAddress, remotePort);
    // The socket's own peer fields are filled now, so GetPeerAddress answers before any connect.
    m_pSocket->SetPeerAddress(remoteAddress);
    m_pSocket->SetPeerPort(remotePort);
    m_bOpen = 1;
    m_pSocket->ResetOptions();
    return TRUE;
}

BOOL TStreamChannelConnectOnUse::Close() {
    // Cleared before the socket closes, so a use that checks the flag after this point does not
    // connect again.
    m_bOpen = 0;
    return CloseSocket();
}

BOOL TStreamChannelConnectOnUse::IsOpen() {
    return m_bOpen.load() != 0;
}

bool TStreamChannelConnectOnUse::EnsureSocket() {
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

bool TStreamChannelConnectOnUse::PrepareUse() {
    if (m_pSocket->IsConnected()) return true;
    return m_bOpen.load() && Connect();
}

BOOL TStreamChannelConnectOnUse::OnBroken() {
    (void)m_pSocket->Close();  // the next use makes a new socket
    return TRUE;
}
