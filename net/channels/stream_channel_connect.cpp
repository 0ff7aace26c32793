/*
 * Opens a TCP client by making a socket and connecting it to the peer at once; a break closes the
 * socket, and only a new Open makes another one.
 */
#include "net/channels/stream_channel_connect.h"

BOOL TStreamChannelConnect::Open(DWORD, DWORD remoteAddress, DWORD, DWORD remotePort, BYTE) {
    if (!CreateSocket()) return FALSE;
    SetPeerSocketAddress(remoteAddress, remotePort);
    m_bOpen = 1;
    if (!Connect()) {
        // Saved because closing the socket may overwrite the thread's Winsock error, which
        // GetLastError reports.
        const int error = WSAGetLastError();
        (void)CloseSocket();  // the connect's failure is what the caller learns
        WSASetLastError(error);
        return FALSE;
    }
    m_pSocket->ResetOptions();
    return TRUE;
}

BOOL TStreamChannelConnect::Close() {
    return CloseSocket();
}

BOOL TStreamChannelConnect::Connect() {
    return m_pSocket->Connect(&m_PeerSocketAddress);
}

bool TStreamChannelConnect::PrepareUse() {
    return m_pSocket->IsConnected();
}

BOOL TStreamChannelConnect::OnBroken() {
    (void)m_pSocket->Close();
    return TRUE;
}
