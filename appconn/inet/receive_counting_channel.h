// TReceiveCountingChannel: another channel as one user of it sees it: every call goes to that channel
// unchanged, and the bytes its synchronous receives brought are counted. The connection hands it to the
// connection test, to tell a test the directory never started from one that broke off.
//
// Contract: the inner channel is borrowed and outlives this object; Received() may be read from any
// thread. Opening, closing and every option act on the inner channel.
#pragma once

#include <atomic>

#include "net/channels/channel.h"

class TReceiveCountingChannel final : public TChannel {
public:
    explicit TReceiveCountingChannel(TChannel& inner) : m_inner(inner) {}

    DWORD Received() const { return m_received.load(); }

    BOOL StartReceive() override { return m_inner.StartReceive(); }
    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
              BYTE flag) override {
        return m_inner.Open(localAddress, remoteAddress, localPort, remotePort, flag);
    }
    BOOL Close() override { return m_inner.Close(); }
    BOOL IsOpen() override { return m_inner.IsOpen(); }
    BOOL Connect() override { return m_inner.Connect(); }
    BOOL ConnectAsync() override { return m_inner.ConnectAsync(); }
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override {
        DWORD got = 0;
        const BOOL ok = m_inner.Receive(buffer, length, &got);
        if (ok) m_received += got;
        if (received) *received = got;
        return ok;
    }
    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override {
        return m_inner.Send(buffer, length, sent);
    }
    BOOL ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) override {
        return m_inner.ReceiveAsync(buffer, length, context);
    }
    BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) override {
        return m_inner.SendAsync(buffer, length, context);
    }
    BOOL IsReceiveAsync() override { return m_inner.IsReceiveAsync(); }
    BOOL IsSendAsync() override { return m_inner.IsSendAsync(); }
    BOOL SetReceiveTimeout(DWORD milliseconds) override { return m_inner.SetReceiveTimeout(milliseconds); }
    BOOL SetReceiveBufferSize(DWORD bytes) override { return m_inner.SetReceiveBufferSize(bytes); }
    BOOL SetSendTimeout(DWORD milliseconds) override { return m_inner.SetSendTimeout(milliseconds); }
    BOOL SetSendBufferSize(DWORD bytes) override { return m_inner.SetSendBufferSize(bytes); }
    BOOL SetNoDelay(DWORD flag) override { return m_inner.SetNoDelay(flag); }
    TNetErrorCode GetLastError() override { return m_inner.GetLastError(); }
    DWORD GetPeerAddress() override { return m_inner.GetPeerAddress(); }
    DWORD GetPeerPort() override { return m_inner.GetPeerPort(); }
    void SetPeerAddress(DWORD address) override { m_inner.SetPeerAddress(address); }
    void SetPeerPort(DWORD port) override { m_inner.SetPeerPort(port); }
    void SetReceiver(TChannelReceiver* receiver) override { m_inner.SetReceiver(receiver); }
    TChannelReceiver* GetReceiver() override { return m_inner.GetReceiver(); }
    void SetRemoteAddress(DWORD address, DWORD port) override { m_inner.SetRemoteAddress(address, port); }

private:
    TChannel& m_inner;
    std::atomic<DWORD> m_received{0};
};
