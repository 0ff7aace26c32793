// TStreamChannelConnectOnUse (variant 0): a TCP client that connects when it is first used. Open only makes
// the socket and records the peer; Connect, ConnectAsync or the first receive or send connects. A broken
// connection keeps the channel open: the next use connects again, on a new socket.
//
// Contract (beyond net/channels/stream_channel.h):
// - Open(-, remoteAddress, -, remotePort, -): a new socket, the peer recorded, the four options forgotten
//   (set them after Open; they are applied at the connect); FALSE when no socket can be made.
// - IsOpen: the open flag alone (a channel waiting to connect is open).
// - Connect: connects to the peer (blocking, bounded by the connect time-out). ConnectAsync: starts an
//   asynchronous connect whose end reaches the receiver's OnConnected (overlapped socket with async only).
// - Receive, Send, ReceiveAsync, SendAsync: an open channel that is not connected connects first; when that
//   fails: FALSE, 0 bytes.
// - OnBroken: closes the socket; the channel stays open.
#pragma once

#include "net/channels/stream_channel.h"

class TStreamChannelConnectOnUse final : public TStreamChannel {
public:
    using TStreamChannel::TStreamChannel;

    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    BOOL Connect() override;
    BOOL ConnectAsync() override;
    BOOL OnBroken() override;

private:
    // Connected already, or connected now; false for a closed channel or a failed connect.
    bool PrepareUse() override;
    // A socket closed by a break (or never made) is made again before a new connect.
    bool EnsureSocket();
};
