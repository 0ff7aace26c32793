// TChannel: the one interface of every transport of the network stack (TCP stream, UDP, multicast, the
// message framing laid over another channel). Users hold a TChannel and never the concrete class; channels
// are made by TChannelBuilder (net/channels/channel_builder.h).
//
// Contract:
// - Results are 32-bit booleans (TRUE = success). After a failure GetLastError answers the transport code of
//   the calling thread's last Winsock error (NetNotSupported from channels that have none).
// - Addresses are IPv4 addresses in host byte order; ports are DWORDs of which the low 16 bits count.
// - Open(localAddress, remoteAddress, localPort, remotePort, flag): creates the socket and binds, connects,
//   listens or joins as the kind requires (see each channel family); the flag asks for address reuse on the
//   UDP channels. Close releases the socket; IsOpen says whether the channel can carry data now.
// - Connect: synchronous connect (stream client) or accept (stream server). ConnectAsync: starts a connect
//   whose end reaches the receiver's OnConnected.
// - Receive(buffer, length, received) / Send(buffer, length, sent): blocking; the count is written even on
//   failure (0 when nothing moved). Send succeeds only when every byte went.
// - ReceiveAsync / SendAsync(buffer, length, context): start an overlapped operation whose end reaches the
//   receiver (net/channels/channel_receiver.h) with the same buffer and context; the buffer must stay valid
//   until then. TRUE: exactly one completion follows. FALSE: nothing was started and nothing will be
//   reported. IsReceiveAsync / IsSendAsync say whether the channel offers them.
// - Option setters (SetReceiveTimeout / SetReceiveBufferSize / SetSendTimeout / SetSendBufferSize, ms or
//   bytes): 0xFFFFFFFF (kOptionNotSet) leaves the option alone; another value becomes SO_RCVTIMEO, SO_RCVBUF,
//   SO_SNDTIMEO or SO_SNDBUF. Which values a channel keeps and applies again on open, connect or accept is
//   said by its family. SetNoDelay switches Nagle's algorithm of TCP.
// - The peer is the other end of a connection or the sender of the last datagram received.
// - SetReceiver installs the receiver of completions (not owned; null removes it). SetRemoteAddress changes
//   the destination of later sends on the datagram channels and does nothing elsewhere.
// - Threads: one user thread drives a channel's blocking calls, opens and closes it; Close may also come
//   from another thread and then ends a blocking call in progress. Asynchronous starts may come from any
//   thread, the receiver's calls included.
// - Destroying a channel closes it. A channel is deleted through this interface (TChannelBuilder::
//   DestroyChannel or its owning pointer).
#pragma once

#include "core/net_error_code.h"
#include "net/channels/channel_receiver.h"
#include "platform/base/types.h"

inline constexpr DWORD kOptionNotSet = 0xFFFFFFFF;

class TChannel {
public:
    TChannel() = default;
    TChannel(const TChannel&) = delete;
    TChannel& operator=(const TChannel&) = delete;
    virtual ~TChannel() = default;

    [[nodiscard]] virtual BOOL StartReceive();
    [[nodiscard]] virtual BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort,
                                    DWORD remotePort, BYTE flag) = 0;
    virtual BOOL Close() = 0;
    virtual BOOL IsOpen() = 0;
    [[nodiscard]] virtual BOOL Connect();
    [[nodiscard]] virtual BOOL ConnectAsync();
    [[nodiscard]] virtual BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) = 0;
    [[nodiscard]] virtual BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) = 0;
    [[nodiscard]] virtual BOOL ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context);
    [[nodiscard]] virtual BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context);
    virtual BOOL IsReceiveAsync();
    virtual BOOL IsSendAsync();
    virtual BOOL SetReceiveTimeout(DWORD milliseconds) = 0;
    virtual BOOL SetReceiveBufferSize(DWORD bytes) = 0;
    virtual BOOL SetSendTimeout(DWORD milliseconds) = 0;
    virtual BOOL SetSendBufferSize(DWORD bytes) = 0;
    virtual BOOL SetNoDelay(DWORD flag);
    virtual TNetErrorCode GetLastError();
    virtual DWORD GetPeerAddress();
    virtual DWORD GetPeerPort();
    virtual void SetPeerAddress(DWORD address);
    virtual void SetPeerPort(DWORD port);
    virtual void SetReceiver(TChannelReceiver* receiver);
    virtual TChannelReceiver* GetReceiver();
    virtual void SetRemoteAddress(DWORD address, DWORD port);

protected:
    TChannelReceiver* m_pReceiver = nullptr;
    DWORD m_dwPeerAddress = 0;
    DWORD m_dwPeerPort = 0;
};
