// TStreamChannelListen (variant 1): a TCP server for one connection at a time. Open listens on the local
// port; Connect, or the first receive or send, accepts a client. A broken connection keeps the channel
// listening: the next use accepts the next client.
//
// Contract (beyond net/channels/stream_channel.h):
// - Open(-, remoteAddress, localPort, -, -): listens on any local address at the local port (back-log as
//   large as the system allows), records the remote address and the local port as the peer, and sets the
//   recorded options on the listening socket; FALSE, with nothing left open, when that fails. A channel
//   that listens already listens anew.
// - Close: closes the listening socket (its failure answers FALSE) and the connection; Close from another
//   thread ends an accept in progress.
// - IsOpen: open and connected. Connect: accepts (blocks until a client comes or the channel is closed).
//   ConnectAsync: FALSE.
// - Receive, Send, ReceiveAsync, SendAsync: an open channel without a connection accepts first; when that
//   fails: FALSE, 0 bytes.
// - OnBroken: closes the connection; the listening socket stays open.
#pragma once

#include "net/channels/stream_channel.h"

class TStreamChannelListen final : public TStreamChannel {
public:
    using TStreamChannel::TStreamChannel;
    ~TStreamChannelListen() override;

    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL Connect() override;
    BOOL OnBroken() override;

private:
    bool PrepareUse() override;
    bool CloseListening();

    std::atomic<SOCKET> m_hListenSocket{INVALID_SOCKET};
};
