#include "tools/directory/queued_send_channel.h"

#include <algorithm>

#include "platform/kernel/clock.h"

TQueuedSendChannel::TQueuedSendChannel(TChannel& inner, size_t boundBytes)
    : m_inner(inner), m_bound(boundBytes) {
    m_inner.SetReceiver(this);  // its own sends' completions, whoever receives
}

TQueuedSendChannel::~TQueuedSendChannel() {
    (void)m_inner.Close();         // a piece in flight ends, and its bytes are no longer read
    m_inner.SetReceiver(nullptr);  // waits for a completion in progress
}

size_t TQueuedSendChannel::Queued() const {
    std::lock_guard lock(m_lock);
    return m_queued;
}

BOOL TQueuedSendChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (sent) *sent = 0;
    if (!buffer || length == 0) return FALSE;
    {
        std::lock_guard lock(m_lock);
        if (m_bFailed || m_bOverflowed.load()) return FALSE;
        if (length > m_bound - m_queued) {
            m_bOverflowed = true;
            return FALSE;
        }
        // Small sends share a block, but never the one in flight: its bytes must stay where they are.
        if (m_blocks.size() >= 2 && m_blocks.back().size() + length <= kPieceBytes) {
            m_blocks.back().insert(m_blocks.back().end(), buffer, buffer + length);
        } else {
            std::vector<BYTE>& block = m_blocks.emplace_back();
            block.reserve(std::max<size_t>(length, kPieceBytes));
            block.assign(buffer, buffer + length);
        }
        m_queued += length;
        if (sent) *sent = length;
        if (m_bSending) return TRUE;
        m_bSending = true;
    }
    SendNext();
    return TRUE;
}

void TQueuedSendChannel::SendNext() {
    const BYTE* piece = nullptr;
    DWORD length = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_bFailed || m_blocks.empty()) {
            m_bSending = false;
            m_ullSendingSince = kIdle;
            return;
        }
        const std::vector<BYTE>& front = m_blocks.front();
        piece = front.data() + m_frontSent;
        length = static_cast<DWORD>(std::min<size_t>(kPieceBytes, front.size() - m_frontSent));
        m_inFlight = length;
        m_ullSendingSince = GetTickCount64();
    }
    // Outside the lock: the inner channel's completions hold its socket's lock when they call in.
    if (m_inner.SendAsync(piece, length, 0)) return;
    std::lock_guard lock(m_lock);
    FailLocked();
}

void TQueuedSendChannel::OnSent(DWORD_PTR, TNetErrorCode error, const BYTE*, DWORD bytes) {
    {
        std::lock_guard lock(m_lock);
        if (error != NetSuccess || bytes != m_inFlight) {
            FailLocked();
            return;
        }
        m_frontSent += bytes;
        m_queued -= bytes;
        if (m_frontSent == m_blocks.front().size()) {
            m_blocks.pop_front();
            m_frontSent = 0;
        }
    }
    SendNext();
}

void TQueuedSendChannel::FailLocked() {
    m_bFailed = true;
    m_bSending = false;
    m_blocks.clear();
    m_frontSent = 0;
    m_queued = 0;
    m_ullSendingSince = kIdle;
}

void TQueuedSendChannel::OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnReceived(context, error, buffer, bytes);
}
void TQueuedSendChannel::OnConnected(DWORD_PTR context, TNetErrorCode error) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnConnected(context, error);
}
void TQueuedSendChannel::OnNotify(DWORD_PTR context, TNetErrorCode error) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnNotify(context, error);
}

void TQueuedSendChannel::SetReceiver(TChannelReceiver* receiver) {
    m_pUser = receiver;
    // Installed again, this channel's place waits for a completion in progress, which may still call the
    // receiver it replaced.
    m_inner.SetReceiver(this);
}
TChannelReceiver* TQueuedSendChannel::GetReceiver() {
    return m_pUser.load();
}

BOOL TQueuedSendChannel::SendAsync(const BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TQueuedSendChannel::IsSendAsync() {
    return FALSE;
}

BOOL TQueuedSendChannel::StartReceive() {
    return m_inner.StartReceive();
}
BOOL TQueuedSendChannel::Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                              BYTE flag) {
    return m_inner.Open(localAddress, remoteAddress, localPort, remotePort, flag);
}
BOOL TQueuedSendChannel::Close() {
    return m_inner.Close();
}
BOOL TQueuedSendChannel::IsOpen() {
    return m_inner.IsOpen();
}
BOOL TQueuedSendChannel::Connect() {
    return m_inner.Connect();
}
BOOL TQueuedSendChannel::ConnectAsync() {
    return m_inner.ConnectAsync();
}
BOOL TQueuedSendChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    return m_inner.Receive(buffer, length, received);
}
BOOL TQueuedSendChannel::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_inner.ReceiveAsync(buffer, length, context);
}
BOOL TQueuedSendChannel::IsReceiveAsync() {
    return m_inner.IsReceiveAsync();
}
BOOL TQueuedSendChannel::SetReceiveTimeout(DWORD milliseconds) {
    return m_inner.SetReceiveTimeout(milliseconds);
}
BOOL TQueuedSendChannel::SetReceiveBufferSize(DWORD bytes) {
    return m_inner.SetReceiveBufferSize(bytes);
}
BOOL TQueuedSendChannel::SetSendTimeout(DWORD milliseconds) {
    return m_inner.SetSendTimeout(milliseconds);
}
BOOL TQueuedSendChannel::SetSendBufferSize(DWORD bytes) {
    return m_inner.SetSendBufferSize(bytes);
}
BOOL TQueuedSendChannel::SetNoDelay(DWORD flag) {
    return m_inner.SetNoDelay(flag);
}
TNetErrorCode TQueuedSendChannel::GetLastError() {
    return m_inner.GetLastError();
}
DWORD TQueuedSendChannel::GetPeerAddress() {
    return m_inner.GetPeerAddress();
}
DWORD TQueuedSendChannel::GetPeerPort() {
    return m_inner.GetPeerPort();
}
void TQueuedSendChannel::SetPeerAddress(DWORD address) {
    m_inner.SetPeerAddress(address);
}
void TQueuedSendChannel::SetPeerPort(DWORD port) {
    m_inner.SetPeerPort(port);
}
void TQueuedSendChannel::SetRemoteAddress(DWORD address, DWORD port) {
    m_inner.SetRemoteAddress(address, port);
}
