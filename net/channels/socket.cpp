/*
 * Base TSocket: blocking Winsock calls on one stream socket, plus the four options the channel
 * records. Connect and Accept set those options on the socket again after they succeed, and record
 * the peer in host order. The asynchronous calls here only return FALSE, and subclasses override
 * them. The handle, state, options and peer are atomics, so Close on one thread swaps the handle
 * out while another thread is blocked in a call on it.
 */
#include "net/channels/socket.h"

#include <climits>
#include <cstring>

#include "platform/winsock/host_lookup.h"

namespace {

// Winsock takes int lengths, so a DWORD above INT_MAX is cut to INT_MAX (0x80000000 becomes
// 2147483647). A Send of more than INT_MAX bytes therefore never sends every byte and returns
// FALSE.
int ClampLength(DWORD length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

}  // namespace

TSocket::TSocket(BYTE async) : m_bAsync(async) {}

TSocket::~TSocket() = default;

SOCKET TSocket::CreateHandle(INT type) {
    if (type == 1) return winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (type == 2) return winsock::socket(AF_INET, SOCK_DGRAM, 0);
    return INVALID_SOCKET;
}

BOOL TSocket::Create() {
    // A socket still attached would be lost: close it first.
    if (GetSocket() != INVALID_SOCKET) (void)Close();
    // Create only asks CreateHandle for type 1, a stream socket.
    const SOCKET socket = CreateHandle(1);
    if (socket == INVALID_SOCKET) return FALSE;
    // A subclass Attach may store the handle before it fails. The new handle is closed here and
    // the field cleared, so the object never keeps a handle that failed to attach.
    if (!Attach(socket)) {
        winsock::closesocket(socket);
        m_hSocket = INVALID_SOCKET;
        return FALSE;
    }
    return TRUE;
}

BOOL TSocket::Close() {
    // Detach runs while m_hSocket still holds the handle, because a subclass may need it to
    // unregister. The exchange hands the handle to only one of two concurrent closers, and the
    // other passes INVALID_SOCKET to closesocket.
    Detach();
    const SOCKET socket = m_hSocket.exchange(INVALID_SOCKET);
    m_dwState = kIdle;
    return winsock::closesocket(socket) == 0;
}

SOCKET TSocket::GetSocket() const {
    return m_hSocket.load();
}

BOOL TSocket::ConnectAsync(const sockaddr_in*) {
    return FALSE;
}

BOOL TSocket::OnConnectComplete(DWORD) {
    return FALSE;
}

BOOL TSocket::Connect(const sockaddr_in* address) {
    if (!address) return FALSE;
    // WSAEISCONN counts as success, so connecting a socket that is already connected still applies
    // the options and records the peer.
    if (winsock::connect(GetSocket(), reinterpret_cast<const sockaddr*>(address), sizeof(*address)) != 0 &&
        WSAGetLastError() != WSAEISCONN) {
        return FALSE;
    }
    ApplyOptions();
    RecordPeer(*address);
    m_dwState = kConnected;
    return TRUE;
}

BOOL TSocket::Accept(SOCKET listening, sockaddr_in* address, INT* length) {
    sockaddr_in peer{};
    INT peerLength = sizeof(peer);
    // The accept comes before any socket still attached is closed, so a failed accept leaves the
    // current socket in place.
    const SOCKET socket = winsock::accept(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (socket == INVALID_SOCKET) return FALSE;
    if (GetSocket() != INVALID_SOCKET) (void)Close();
    if (!Attach(socket)) {
        winsock::closesocket(socket);
        m_hSocket = INVALID_SOCKET;
        return FALSE;
    }
    if (address) *address = peer;
    if (length) *length = peerLength;
    ApplyOptions();
    RecordPeer(peer);
    m_dwState = kConnected;
    return TRUE;
}

BOOL TSocket::IsConnected() const {
    return m_dwState.load() == kConnected;
}

void TSocket::SetConnected(BOOL connected) {
    m_dwState = connected ? kConnected : kIdle;
}

BOOL TSocket::Recv(BYTE* buffer, DWORD length, DWORD* received) {
    // A count of 0 means the peer closed, and it is still TRUE here. The stream channel decides
    // whether that counts as a break.
    const int n = winsock::recv(GetSocket(), reinterpret_cast<char*>(buffer), ClampLength(length), 0);
    if (n == SOCKET_ERROR) return FALSE;
    if (received) *received = static_cast<DWORD>(n);
    return TRUE;
}

BOOL TSocket::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    const int n = winsock::send(GetSocket(), reinterpret_cast<const char*>(buffer), ClampLength(length), 0);
    if (n == SOCKET_ERROR) return FALSE;
    if (sent) *sent = static_cast<DWORD>(n);
    // A short send writes its count and returns FALSE: for 100 bytes asked and 60 sent, *sent is
    // 60 and the result is FALSE. On SOCKET_ERROR the count is not written.
    return static_cast<DWORD>(n) == length;
}

BOOL TSocket::RecvFrom(sockaddr_in* from, BYTE* buffer, DWORD length, DWORD* received) {
    sockaddr_in sender{};
    int senderLength = sizeof(sender);
    const int n = winsock::recvfrom(GetSocket(), reinterpret_cast<char*>(buffer), ClampLength(length), 0,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (n == SOCKET_ERROR) {
        // A failed datagram call clears the recorded peer, so a stale sender is never reported.
        m_dwPeerAddress = 0;
        m_dwPeerPort = 0;
        return FALSE;
    }
    if (from) *from = sender;
    RecordPeer(sender);
    if (received) *received = static_cast<DWORD>(n);
    return TRUE;
}

BOOL TSocket::SendTo(const sockaddr_in* to, const BYTE* buffer, DWORD length, DWORD* sent) {
    if (!to) return FALSE;
    const int n = winsock::sendto(GetSocket(), reinterpret_cast<const char*>(buffer), ClampLength(length), 0,
                                  reinterpret_cast<const sockaddr*>(to), sizeof(*to));
    if (n == SOCKET_ERROR) {
        m_dwPeerAddress = 0;
        m_dwPeerPort = 0;
        return FALSE;
    }
    RecordPeer(*to);
    if (sent) *sent = static_cast<DWORD>(n);
    return static_cast<DWORD>(n) == length;
}

BOOL TSocket::RecvAsync(BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TSocket::SendAsync(const BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TSocket::RecvFromAsync(sockaddr_in*, BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TSocket::SendToAsync(const sockaddr_in*, const BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}

DWORD TSocket::GetReceiveTimeout() const {
    return m_dwReceiveTimeout.load();
}
DWORD TSocket::GetReceiveBufferSize() const {
    return m_dwReceiveBufferSize.load();
}
DWORD TSocket::GetSendTimeout() const {
    return m_dwSendTimeout.load();
}
DWORD TSocket::GetSendBufferSize() const {
    return m_dwSendBufferSize.load();
}

BOOL TSocket::SetOption(std::atomic<DWORD>& recorded, int name, DWORD value) {
    // The value is recorded before the socket is touched, so ApplyOptions sets it again on the
    // next connect or accept even if this setsockopt fails.
    recorded = value;
    if (value == kOptionNotSet) return TRUE;
    // Time-outs are DWORD milliseconds; buffer sizes are ints.
    if (name == SO_RCVTIMEO || name == SO_SNDTIMEO) {
        return winsock::setsockopt(GetSocket(), SOL_SOCKET, name, reinterpret_cast<const char*>(&value),
                                   sizeof(value)) == 0;
    }
    // Buffer sizes go to the socket as int: a recorded 0xF0000000 is set as INT_MAX.
    const int size = ClampLength(value);
    return winsock::setsockopt(GetSocket(), SOL_SOCKET, name, reinterpret_cast<const char*>(&size),
                               sizeof(size)) == 0;
}

BOOL TSocket::SetReceiveTimeout(DWORD milliseconds) {
    return SetOption(m_dwReceiveTimeout, SO_RCVTIMEO, milliseconds);
}
BOOL TSocket::SetReceiveBufferSize(DWORD bytes) {
    return SetOption(m_dwReceiveBufferSize, SO_RCVBUF, bytes);
}
BOOL TSocket::SetSendTimeout(DWORD milliseconds) {
    return SetOption(m_dwSendTimeout, SO_SNDTIMEO, milliseconds);
}
BOOL TSocket::SetSendBufferSize(DWORD bytes) {
    return SetOption(m_dwSendBufferSize, SO_SNDBUF, bytes);
}

void TSocket::ResetOptions() {
    m_dwReceiveTimeout = kOptionNotSet;
    m_dwReceiveBufferSize = kOptionNotSet;
    m_dwSendTimeout = kOptionNotSet;
    m_dwSendBufferSize = kOptionNotSet;
}

void TSocket::ApplyOptions() {
    // Failures are left to the next call on the socket, as the recorded values stay.
    (void)SetOption(m_dwReceiveTimeout, SO_RCVTIMEO, m_dwReceiveTimeout.load());
    (void)SetOption(m_dwReceiveBufferSize, SO_RCVBUF, m_dwReceiveBufferSize.load());
    (void)SetOption(m_dwSendTimeout, SO_SNDTIMEO, m_dwSendTimeout.load());
    (void)SetOption(m_dwSendBufferSize, SO_SNDBUF, m_dwSendBufferSize.load());
}

BOOL TSocket::SetReuseAddress() {
    const int on = 1;
    return winsock::setsockopt(GetSocket(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                               sizeof(on)) == 0;
}

BOOL TSocket::SetNoDelay(DWORD flag) {
    // Any nonzero flag turns Nagle off (TCP_NODELAY 1), and only 0 turns it back on.
    const int value = flag ? 1 : 0;
    return winsock::setsockopt(GetSocket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                               sizeof(value)) == 0;
}

BOOL TSocket::IsReceiveAsync() const {
    return FALSE;
}
BOOL TSocket::IsSendAsync() const {
    return FALSE;
}

DWORD TSocket::GetPeerAddress() const {
    return m_dwPeerAddress.load();
}
DWORD TSocket::GetPeerPort() const {
    return m_dwPeerPort.load();
}
void TSocket::SetPeerAddress(DWORD address) {
    m_dwPeerAddress = address;
}
void TSocket::SetPeerPort(DWORD port) {
    m_dwPeerPort = port;
}

void TSocket::RecordPeer(const sockaddr_in& address) {
    // sockaddr_in holds network order, and the stored values are host order: a port set with
    // htons(8080) is recorded as 8080.
    m_dwPeerAddress = ntohl(address.sin_addr.s_addr);
    m_dwPeerPort = ntohs(address.sin_port);
}

void TSocket::SetOwner(TChannelReceiver* owner) {
    m_pOwner = owner;
}
TChannelReceiver* TSocket::GetOwner() const {
    return m_pOwner;
}

DWORD TSocket::GetLocalHostAddress() {
    char name[100];
    // Only the first address listed for the host name is returned. Any failure of the name or the
    // look-up gives 0.
    if (winsock::gethostname(name, sizeof(name)) != 0) return 0;
    const hostent* host = winsock::gethostbyname(name);
    if (!host || !host->h_addr_list[0]) return 0;
    DWORD address = 0;
    std::memcpy(&address, host->h_addr_list[0], sizeof(address));
    return ntohl(address);
}

BOOL TSocket::Attach(SOCKET socket) {
    // The base class only stores the handle, and Detach has nothing to undo.
    m_hSocket = socket;
    return TRUE;
}

BOOL TSocket::Detach() {
    return TRUE;
}
