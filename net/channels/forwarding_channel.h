// TForwardingChannel: a stream channel that is another one: every operation goes to the inner channel, and
// the inner channel's completions, with this channel installed as its receiver, reach the receiver the user
// set. Channels that watch, count or queue what passes derive from it and override only what they change,
// SetReceiver included (when to install this channel on the inner one is theirs).
//
// Contract:
// - Every operation of net/channels/channel.h but SetReceiver is the inner channel's; GetReceiver answers the
//   receiver the user set (m_pUser).
// - Each completion the inner channel gives this channel reaches m_pUser unchanged, when one is set.
// - The inner channel is not owned and must outlive this one. Any thread.
#pragma once

#include <atomic>

#include "net/channels/channel.h"

class TForwardingChannel : public TChannel, protected TChannelReceiver {
public:
    explicit TForwardingChannel(TChannel& inner) : m_inner(inner) {}

    BOOL StartReceive() override;
    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    BOOL Connect() override;
    BOOL ConnectAsync() override;
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    BOOL ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL IsReceiveAsync() override;
    BOOL IsSendAsync() override;
    BOOL SetReceiveTimeout(DWORD milliseconds) override;
    BOOL SetReceiveBufferSize(DWORD bytes) override;
    BOOL SetSendTimeout(DWORD milliseconds) override;
    BOOL SetSendBufferSize(DWORD bytes) override;
    BOOL SetNoDelay(DWORD flag) override;
    TNetErrorCode GetLastError() override;
    DWORD GetPeerAddress() override;
    DWORD GetPeerPort() override;
    void SetPeerAddress(DWORD address) override;
    void SetPeerPort(DWORD port) override;
    TChannelReceiver* GetReceiver() override;
    void SetRemoteAddress(DWORD address, DWORD port) override;

protected:
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override;
    void OnSent(DWORD_PTR context, TNetErrorCode error, const BYTE* buffer, DWORD bytes) override;
    void OnConnected(DWORD_PTR context, TNetErrorCode error) override;
    void OnNotify(DWORD_PTR context, TNetErrorCode error) override;

    TChannel& m_inner;
    std::atomic<TChannelReceiver*> m_pUser{nullptr};
};
