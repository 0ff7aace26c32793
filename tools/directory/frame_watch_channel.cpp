#include "tools/directory/frame_watch_channel.h"

#include "platform/kernel/clock.h"

TFrameWatchChannel::TFrameWatchChannel(TChannel& inner, DWORD maxFrameLength)
    : m_inner(inner), m_progress(maxFrameLength) {}

void TFrameWatchChannel::Follow(const BYTE* bytes, DWORD count) {
    if (!bytes || count == 0) return;
    const DWORD completed = m_progress.Consume(bytes, count);
    if (m_progress.IsBetweenFrames()) {
        m_ullIncompleteSince = kBetweenFrames;
    } else if (completed > 0 || m_ullIncompleteSince.load() == kBetweenFrames) {
        m_ullIncompleteSince = GetTickCount64();
    }
}

void TFrameWatchChannel::OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) {
    if (error == NetSuccess) Follow(buffer, bytes);
    if (TChannelReceiver* user = m_pUser.load()) user->OnReceived(context, error, buffer, bytes);
}
void TFrameWatchChannel::OnSent(DWORD_PTR context, TNetErrorCode error, const BYTE* buffer, DWORD bytes) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnSent(context, error, buffer, bytes);
}
void TFrameWatchChannel::OnConnected(DWORD_PTR context, TNetErrorCode error) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnConnected(context, error);
}
void TFrameWatchChannel::OnNotify(DWORD_PTR context, TNetErrorCode error) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnNotify(context, error);
}

void TFrameWatchChannel::SetReceiver(TChannelReceiver* receiver) {
    if (receiver) {
        m_pUser = receiver;
        m_inner.SetReceiver(this);
        return;
    }
    m_inner.SetReceiver(nullptr);  // waits for a completion in progress
    m_pUser = nullptr;
}
TChannelReceiver* TFrameWatchChannel::GetReceiver() {
    return m_pUser.load();
}

BOOL TFrameWatchChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    const BOOL ok = m_inner.Receive(buffer, length, received);
    if (ok && received) Follow(buffer, *received);
    return ok;
}

BOOL TFrameWatchChannel::StartReceive() {
    return m_inner.StartReceive();
}
BOOL TFrameWatchChannel::Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                              BYTE flag) {
    return m_inner.Open(localAddress, remoteAddress, localPort, remotePort, flag);
}
BOOL TFrameWatchChannel::Close() {
    return m_inner.Close();
}
BOOL TFrameWatchChannel::IsOpen() {
    return m_inner.IsOpen();
}
BOOL TFrameWatchChannel::Connect() {
    return m_inner.Connect();
}
BOOL TFrameWatchChannel::ConnectAsync() {
    return m_inner.ConnectAsync();
}
BOOL TFrameWatchChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    return m_inner.Send(buffer, length, sent);
}
BOOL TFrameWatchChannel::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_inner.ReceiveAsync(buffer, length, context);
}
BOOL TFrameWatchChannel::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_inner.SendAsync(buffer, length, context);
}
BOOL TFrameWatchChannel::IsReceiveAsync() {
    return m_inner.IsReceiveAsync();
}
BOOL TFrameWatchChannel::IsSendAsync() {
    return m_inner.IsSendAsync();
}
BOOL TFrameWatchChannel::SetReceiveTimeout(DWORD milliseconds) {
    return m_inner.SetReceiveTimeout(milliseconds);
}
BOOL TFrameWatchChannel::SetReceiveBufferSize(DWORD bytes) {
    return m_inner.SetReceiveBufferSize(bytes);
}
BOOL TFrameWatchChannel::SetSendTimeout(DWORD milliseconds) {
    return m_inner.SetSendTimeout(milliseconds);
}
BOOL TFrameWatchChannel::SetSendBufferSize(DWORD bytes) {
    return m_inner.SetSendBufferSize(bytes);
}
BOOL TFrameWatchChannel::SetNoDelay(DWORD flag) {
    return m_inner.SetNoDelay(flag);
}
TNetErrorCode TFrameWatchChannel::GetLastError() {
    return m_inner.GetLastError();
}
DWORD TFrameWatchChannel::GetPeerAddress() {
    return m_inner.GetPeerAddress();
}
DWORD TFrameWatchChannel::GetPeerPort() {
    return m_inner.GetPeerPort();
}
void TFrameWatchChannel::SetPeerAddress(DWORD address) {
    m_inner.SetPeerAddress(address);
}
void TFrameWatchChannel::SetPeerPort(DWORD port) {
    m_inner.SetPeerPort(port);
}
void TFrameWatchChannel::SetRemoteAddress(DWORD address, DWORD port) {
    m_inner.SetRemoteAddress(address, port);
}
