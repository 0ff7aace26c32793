/*
 * Delegates every channel operation unchanged to the wrapped m_inner channel. It also implements
 * the receiver callbacks by passing each one on to the receiver in m_pUser. That receiver is read
 * atomically at each callback, so a completion arriving while no receiver is set is dropped
 * silently. GetReceiver reports this user receiver, not the forwarder itself.
 */
#include "net/channels/forwarding_channel.h"

// Loads the receiver once into a local, so a concurrent change cannot clear it between the null
// check and the call.
void TForwardingChannel::OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnReceived(context, error, buffer, bytes);
}
// A send completion is passed on with its context, buffer and byte count unchanged, or dropped
// when no receiver is set.
void TForwardingChannel::OnSent(DWORD_PTR context, TNetErrorCode error, const BYTE* buffer, DWORD bytes) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnSent(context, error, buffer, bytes);
}
// Same single load as the other callbacks: a connect completion with no receiver set is lost.
void TForwardingChannel::OnConnected(DWORD_PTR context, TNetErrorCode error) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnConnected(context, error);
}
void TForwardingChannel::OnNotify(DWORD_PTR context, TNetErrorCode error) {
    if (TChannelReceiver* user = m_pUser.load()) user->OnNotify(context, error);
}

// Answers the user receiver, or null when none is set.
TChannelReceiver* TForwardingChannel::GetReceiver() {
    return m_pUser.load();
}

BOOL TForwardingChannel::StartReceive() {
    return m_inner.StartReceive();
}
// All five arguments pass through untouched, so their meaning is the inner channel's.
BOOL TForwardingChannel::Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                              BYTE flag) {
    return m_inner.Open(localAddress, remoteAddress, localPort, remotePort, flag);
}
BOOL TForwardingChannel::Close() {
    return m_inner.Close();
}
BOOL TForwardingChannel::IsOpen() {
    return m_inner.IsOpen();
}
BOOL TForwardingChannel::Connect() {
    return m_inner.Connect();
}
BOOL TForwardingChannel::ConnectAsync() {
    return m_inner.ConnectAsync();
}
BOOL TForwardingChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    return m_inner.Receive(buffer, length, received);
}
BOOL TForwardingChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    return m_inner.Send(buffer, length, sent);
}
// The context goes to the inner channel as given, and the completion for it returns through
// OnReceived above.
BOOL TForwardingChannel::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_inner.ReceiveAsync(buffer, length, context);
}
BOOL TForwardingChannel::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    return m_inner.SendAsync(buffer, length, context);
}
BOOL TForwardingChannel::IsReceiveAsync() {
    return m_inner.IsReceiveAsync();
}
BOOL TForwardingChannel::IsSendAsync() {
    return m_inner.IsSendAsync();
}
BOOL TForwardingChannel::SetReceiveTimeout(DWORD milliseconds) {
    return m_inner.SetReceiveTimeout(milliseconds);
}
BOOL TForwardingChannel::SetReceiveBufferSize(DWORD bytes) {
    return m_inner.SetReceiveBufferSize(bytes);
}
BOOL TForwardingChannel::SetSendTimeout(DWORD milliseconds) {
    return m_inner.SetSendTimeout(milliseconds);
}
BOOL TForwardingChannel::SetSendBufferSize(DWORD bytes) {
    return m_inner.SetSendBufferSize(bytes);
}
BOOL TForwardingChannel::SetNoDelay(DWORD flag) {
    return m_inner.SetNoDelay(flag);
}
// The error is the inner channel's, since the forwarder makes no calls that fail on its own.
TNetErrorCode TForwardingChannel::GetLastError() {
    return m_inner.GetLastError();
}
DWORD TForwardingChannel::GetPeerAddress() {
    return m_inner.GetPeerAddress();
}
DWORD TForwardingChannel::GetPeerPort() {
    return m_inner.GetPeerPort();
}
void TForwardingChannel::SetPeerAddress(DWORD address) {
    m_inner.SetPeerAddress(address);
}
void TForwardingChannel::SetPeerPort(DWORD port) {
    m_inner.SetPeerPort(port);
}
// The remote address and port are the inner channel's state, so they are reported back by
// GetPeerAddress and GetPeerPort only as far as the inner channel does.
void TForwardingChannel::SetRemoteAddress(DWORD address, DWORD port) {
    m_inner.SetRemoteAddress(address, port);
}
