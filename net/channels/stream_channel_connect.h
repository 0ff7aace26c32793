// TStreamChannelConnect (variant 2): a TCP client connected by Open, the variant of the application's
// connection to its directory. A broken connection stays broken until the channel is opened again.
//
// Contract (beyond net/channels/stream_channel.h):
// - Open(-, remoteAddress, -, remotePort, -): a new socket connected to the peer (blocking, bounded by the
//   connect time-out), then the four options forgotten; FALSE, with the socket closed (no descriptor left
//   open), when the connect fails.
// - IsOpen: open and connected. Connect: connects the socket to the peer (after a break there is no socket:
//   open the channel again). ConnectAsync: FALSE.
// - Receive, Send, ReceiveAsync, SendAsync: only while connected, else FALSE (0 bytes).
// - OnBroken: closes the socket.
#pragma once

#include "net/channels/stream_channel.h"

class TStreamChannelConnect final : public TStreamChannel {
public:
    using TStreamChannel::TStreamChannel;

    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL Connect() override;
    BOOL OnBroken() override;

private:
    bool PrepareUse() override;
};
