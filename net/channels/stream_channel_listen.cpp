/*
 * Serves one TCP connection at a time. Open binds and listens on a separate socket held in an
 * atomic handle, and Connect accepts from it into the channel's socket object. Close and the
 * destructor both release that handle through CloseListening. Its atomic exchange lets only one
 * caller close the handle, and a Close from another thread also makes a blocked accept fail.
 */
#include "net/channels/stream_channel_listen.h"

namespace {

// As many as the system allows: it caps the back-log at its own maximum.
constexpr int kBacklog = 0x7FFFFFFF;

}  // namespace

TStreamChannelListen::~TStreamChannelListen() {
    (void)CloseListening();
}

bool TStreamChannelListen::CloseListening() {
    const SOCKET listening = m_hListenSocket.exchange(INVALID_SOCKET);
    // True when nothing was listening or the close succeeded.
    return listening == INVALID_SOCKET || winsock::closesocket(listening) == 0;
}

BOOL TStreamChannelListen::Open(DWORD, DWORD remoteAddress, DWORD localPort, DWORD, BYTE) {
    (void)CloseListening();  // listening anew: the old socket has nothing left to do
    const SOCKET listening = winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (listening == INVALID_SOCKET) return FALSE;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<WORD>(localPort));
    if (winsock::bind(listening, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        winsock::listen(listening, kBacklog) != 0) {
        // Saved because closing the unused socket may overwrite the bind or listen error the
        // caller must see.
        const int error = WSAGetLastError();
        winsock::closesocket(listening);
        WSASetLastError(error);
        return FALSE;
    }
    m_hListenSocket = listening;
    m_pSocket->SetPeerAddress(remoteAddress);
    m_pSocket->SetPeerPort(localPort);
    m_bOpen = 1;
    // The recorded options go on the listening socket, whose connections start with them.
    const DWORD timeouts[] = {m_pSocket->GetReceiveTimeout(), m_pSocket->GetSendTimeout()};
    const int timeoutNames[] = {SO_RCVTIMEO, SO_SNDTIMEO};
    for (int i = 0; i < 2; ++i) {
        if (timeouts[i] != kOptionNotSet) {
            winsock::setsockopt(listening, SOL_SOCKET, timeoutNames[i],
                                reinterpret_cast<const char*>(&timeouts[i]), sizeof(DWORD));
        }
    }
    const DWORD sizes[] = {m_pSocket->GetReceiveBufferSize(), m_pSocket->GetSendBufferSize()};
    const int sizeNames[] = {SO_RCVBUF, SO_SNDBUF};
    for (int i = 0; i < 2; ++i) {
        if (sizes[i] != kOptionNotSet) {
            // Clamped so the int that setsockopt takes stays positive: a recorded 0x80000000 is
            // set as 0x7FFFFFFF.
            const int size = static_cast<int>(std::min<DWORD>(sizes[i], 0x7FFFFFFF));
            winsock::setsockopt(listening, SOL_SOCKET, sizeNames[i], reinterpret_cast<const char*>(&size),
                                sizeof(size));
        }
    }
    return TRUE;
}

BOOL TStreamChannelListen::Close() {
    // The listening socket closes first, ending an accept blocked on it; only its outcome decides
    // the result, and the connection's close is ignored.
    const bool listeningClosed = CloseListening();
    (void)CloseSocket();
    m_bOpen = 0;
    return listeningClosed ? TRUE : FALSE;
}

BOOL TStreamChannelListen::Connect() {
    // Passed to Accept as the in-out address length, the size of the peer address buffer.
    INT length = sizeof(m_PeerSocketAddress);
    // After a Close, the handle read here is INVALID_SOCKET, so the accept fails.
    return m_pSocket->Accept(m_hListenSocket.load(), &m_PeerSocketAddress, &length);
}

bool TStreamChannelListen::PrepareUse() {
    if (m_pSocket->IsConnected()) return true;
    // A closed channel never accepts; an open one blocks here until a client comes.
    return m_bOpen.load() && Connect();
}

BOOL TStreamChannelListen::OnBroken() {
    (void)m_pSocket->Close();  // the listening socket stays: the next use accepts again
    return TRUE;
}
