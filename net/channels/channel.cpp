/*
 * Default bodies for TChannel's optional virtuals and empty handlers for TChannelReceiver.
 * Start-receive, connect, the asynchronous calls, SetNoDelay and the async queries all answer
 * FALSE, and GetLastError answers NetNotSupported, so a channel family overrides only what it
 * supports. The peer and receiver accessors just store and return the protected fields that the
 * constructor leaves at zero and null.
 */
#include "net/channels/channel.h"

// Every completion handler is empty, so a receiver overrides only the completions it handles and
// the rest are dropped.
void TChannelReceiver::OnReceived(DWORD_PTR, TNetErrorCode, BYTE*, DWORD) {}
void TChannelReceiver::OnSent(DWORD_PTR, TNetErrorCode, const BYTE*, DWORD) {}
void TChannelReceiver::OnConnected(DWORD_PTR, TNetErrorCode) {}
void TChannelReceiver::OnNotify(DWORD_PTR, TNetErrorCode) {}

BOOL TChannel::StartReceive() {
    return FALSE;
}
BOOL TChannel::Connect() {
    return FALSE;
}
BOOL TChannel::ConnectAsync() {
    return FALSE;
}
BOOL TChannel::ReceiveAsync(BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TChannel::SendAsync(const BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TChannel::IsReceiveAsync() {
    return FALSE;
}
BOOL TChannel::IsSendAsync() {
    return FALSE;
}
BOOL TChannel::SetNoDelay(DWORD) {
    return FALSE;
}
TNetErrorCode TChannel::GetLastError() {
    return NetNotSupported;
}
DWORD TChannel::GetPeerAddress() {
    return m_dwPeerAddress;
}
DWORD TChannel::GetPeerPort() {
    return m_dwPeerPort;
}
void TChannel::SetPeerAddress(DWORD address) {
    m_dwPeerAddress = address;
}
void TChannel::SetPeerPort(DWORD port) {
    m_dwPeerPort = port;
}
void TChannel::SetReceiver(TChannelReceiver* receiver) {
    m_pReceiver = receiver;
}
TChannelReceiver* TChannel::GetReceiver() {
    return m_pReceiver;
}
// Ignores its arguments: in the base class a change of destination has no effect.
void TChannel::SetRemoteAddress(DWORD, DWORD) {}
