/*
 * TStreamChannel: a channel over an owned TSocket that forwards options, peer and receiver to it.
 * Each receive and send, blocking or started asynchronously, goes through WatchForBreak, which
 * closes the channel when the error is in the broken list for that call, or when a non-empty
 * receive returns 0 bytes. IsOpen requires both the channel's flag and the socket's connected
 * state, so either Close path makes it false.
 */
#include "net/channels/stream_channel.h"

#include <algorithm>

namespace {

// The errors that mean a broken connection: of a receive (or an asynchronous start) and of a send.
constexpr int kBrokenReceive[] = {WSAECONNRESET, WSAENOTCONN};
// The errors a send reports when the connection is gone, which include refused and host-down as
// well as the receive list.
constexpr int kBrokenSend[] = {WSAECONNABORTED, WSAECONNRESET, WSAENOTCONN, WSAECONNREFUSED, WSAEHOSTDOWN};

}  // namespace

TStreamChannel::TStreamChannel(std::unique_ptr<TSocket> socket, TChannelReceiver* receiver)
    : m_pSocket(std::move(socket)) {
    m_PeerSocketAddress.sin_family = AF_INET;
    m_pSocket->SetOwner(receiver);
}

TStreamChannel::~TStreamChannel() {
    // The socket is closed only when the channel is still marked open. Close and CloseSocket have
    // already closed it otherwise.
    if (m_bOpen.load()) (void)CloseSocket();  // nobody is left to act on a failed close
}

template <class Operation>
BOOL TStreamChannel::WatchForBreak(Operation operation, std::span<const int> broken, const DWORD* count,
                                   bool zeroIsBroken) {
    // The error is read right after the operation because OnBroken closes the socket, which can
    // overwrite it. It is restored below so the caller and GetLastError see the operation's own
    // error.
    const BOOL result = operation();
    const int error = WSAGetLastError();
    // With zeroIsBroken, Recv asked for 512 bytes that returns TRUE with count 0 closes the
    // channel, and the call still returns TRUE with 0. A zero-length request passes false, so an
    // empty read never closes.
    const bool isBroken = result ? (zeroIsBroken && count && *count == 0)
                                 : std::find(broken.begin(), broken.end(), error) != broken.end();
    if (isBroken) {
        (void)OnBroken();  // the caller learns of the break from this call's own result
        WSASetLastError(error);
    }
    return result;
}

BOOL TStreamChannel::Open(DWORD, DWORD, DWORD, DWORD, BYTE) {
    return FALSE;
}

BOOL TStreamChannel::Close() {
    // The socket is marked idle and the flag cleared before the handle is closed, so IsOpen turns
    // false even if closesocket fails.
    m_pSocket->SetConnected(FALSE);
    m_bOpen = 0;
    return CloseSocket();
}

BOOL TStreamChannel::IsOpen() {
    return m_bOpen.load() && m_pSocket->IsConnected();
}

bool TStreamChannel::PrepareUse() {
    return true;
}

BOOL TStreamChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    // The count starts at 0, so the caller gets 0 when PrepareUse or the receive fails.
    DWORD count = 0;
    const BOOL result = PrepareUse() && WatchForBreak([&] { return m_pSocket->Recv(buffer, length, &count); },
                                                      kBrokenReceive, &count, length > 0);
    if (received) *received = count;
    return result;
}

BOOL TStreamChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    DWORD count = 0;
    const BOOL result = PrepareUse() && WatchForBreak([&] { return m_pSocket->Send(buffer, length, &count); },
                                                      kBrokenSend, nullptr, false);
    if (sent) *sent = count;
    return result;
}

BOOL TStreamChannel::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return PrepareUse() && WatchForBreak([&] { return m_pSocket->RecvAsync(buffer, length, context); },
                                         kBrokenReceive, nullptr, false);
}

BOOL TStreamChannel::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    return PrepareUse() && WatchForBreak([&] { return m_pSocket->SendAsync(buffer, length, context); },
                                         kBrokenReceive, nullptr, false);
}

BOOL TStreamChannel::IsReceiveAsync() {
    return m_pSocket->IsReceiveAsync();
}
BOOL TStreamChannel::IsSendAsync() {
    return m_pSocket->IsSendAsync();
}
BOOL TStreamChannel::SetReceiveTimeout(DWORD milliseconds) {
    return m_pSocket->SetReceiveTimeout(milliseconds);
}
BOOL TStreamChannel::SetReceiveBufferSize(DWORD bytes) {
    return m_pSocket->SetReceiveBufferSize(bytes);
}
BOOL TStreamChannel::SetSendTimeout(DWORD milliseconds) {
    return m_pSocket->SetSendTimeout(milliseconds);
}
BOOL TStreamChannel::SetSendBufferSize(DWORD bytes) {
    return m_pSocket->SetSendBufferSize(bytes);
}
BOOL TStreamChannel::SetNoDelay(DWORD flag) {
    return m_pSocket->SetNoDelay(flag);
}
TNetErrorCode TStreamChannel::GetLastError() {
    return TWinsock::GetLastError();
}
DWORD TStreamChannel::GetPeerAddress() {
    return m_pSocket->GetPeerAddress();
}
DWORD TStreamChannel::GetPeerPort() {
    return m_pSocket->GetPeerPort();
}
void TStreamChannel::SetPeerAddress(DWORD address) {
    m_pSocket->SetPeerAddress(address);
}
void TStreamChannel::SetPeerPort(DWORD port) {
    m_pSocket->SetPeerPort(port);
}
void TStreamChannel::SetReceiver(TChannelReceiver* receiver) {
    m_pSocket->SetOwner(receiver);
}
TChannelReceiver* TStreamChannel::GetReceiver() {
    return m_pSocket->GetOwner();
}
void TStreamChannel::SetRemoteAddress(DWORD, DWORD) {}

BOOL TStreamChannel::Attach(SOCKET socket) {
    // Open and connected are set before the handle is attached. If Attach fails, Close clears both
    // flags and closes the handle that was handed over.
    m_bOpen = 1;
    m_pSocket->SetConnected(TRUE);
    if (!m_pSocket->Attach(socket)) {
        (void)Close();  // the handle was handed over: it is closed, not lost
        return FALSE;
    }
    sockaddr_in peer{};
    int length = sizeof(peer);
    // The peer is read from the attached handle: m_PeerSocketAddress keeps network order, and the
    // socket gets host order.
    if (winsock::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return FALSE;
    m_PeerSocketAddress = peer;
    m_pSocket->SetPeerAddress(ntohl(peer.sin_addr.s_addr));
    m_pSocket->SetPeerPort(ntohs(peer.sin_port));
    return TRUE;
}

BOOL TStreamChannel::OnBroken() {
    return Close();
}

BOOL TStreamChannel::SetReuseAddress() {
    return m_pSocket->SetReuseAddress();
}

DWORD TStreamChannel::GetLocalHostAddress() {
    return m_pSocket->GetLocalHostAddress();
}

BOOL TStreamChannel::CreateSocket() {
    return m_pSocket->Create();
}

BOOL TStreamChannel::CloseSocket() {
    m_bOpen = 0;
    return m_pSocket->Close();
}

void TStreamChannel::SetPeerSocketAddress(DWORD address, DWORD port) {
    m_PeerSocketAddress.sin_family = AF_INET;
    // The address and port arrive in host order and are stored in network order. The port is cut
    // to 16 bits, so 0x10050 is stored as port 0x0050.
    m_PeerSocketAddress.sin_addr.s_addr = htonl(address);
    m_PeerSocketAddress.sin_port = htons(static_cast<WORD>(port));
}
