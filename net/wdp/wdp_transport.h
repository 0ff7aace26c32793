// TWDPTransport: the lowest layer of the transaction services: it moves whole messages between a service and
// the network and reports each received message, with its sender, to one TWDPReceiver. Three transports:
// - WDPLayer (net/wdp/wdp_layer.h): UDP datagrams; the datagram transaction service runs over it.
// - TWDPStreamChannelAsync (net/wdp/wdp_stream_channel_async.h): framed messages over a connected stream
// channel,
//   driven by its asynchronous receives (TAsyncMOChannel).
// - TWDPStreamChannelSync (net/wdp/wdp_stream_channel_sync.h): framed messages over a connected stream
// channel,
//   read by a thread of its own through a SyncMOChannel.
//
// Contract:
// - Create(type, bufferSize): type 1: a WDPLayer whose receive buffer starts at bufferSize bytes (closed: its
//   owner opens it with WDPLayer::OpenSocket). Type 0, the stream transport: TWDPStreamChannelAsync when the
//   system is of the NT family, version 4.x or 5.x (GetVersionExW, platform/kernel/os_version.h), else
//   TWDPStreamChannelSync; bufferSize is not used. Another type, or no memory: null.
// - Destroy(transport): deletes it and clears the pointer; FALSE for null.
// - Attach(channel): hands a connected stream channel (not owned; it must outlive the transport's use of it)
//   to a stream transport before Open. Open(receiver): binds the receiver (not owned) and starts delivery;
//   TRUE when the transport can carry messages. Close: stops delivery; when Close returns no delivery runs
//   or will run. Release: lets go of the channel or socket.
// - Send(data, length, address, port): one message; TRUE only when all `length` bytes went. Stream
//   transports ignore address and port and report a failed send also to the receiver's OnTransportAbort,
//   with the send's cause (SendFailureCode). Any thread; messages of concurrent senders never interleave.
//
// TWDPReceiver (implemented by the services):
// - OnMessage(data, length, address, port): one complete message from that sender; the bytes are valid only
//   during the call.
// - OnTransportClosed(code): reception has ended or failed (WDPLayer: the Winsock error). Streams: 0 when the
//   peer closed the connection, WSAECONNABORTED when this side ended it (a frame above the maximum), else
//   the Winsock error of the failed reception (WSAECONNRESET, ...); kCauseUnknown when none is known.
// - OnTransportAbort(code): a send failed: WSAETIMEDOUT when it ran into the socket's send time-out (also
//   part-way, when only some bytes went), else its Winsock error; kCauseUnknown when none is known.
// The receiver's calls come from the transport's receiving thread (a completion worker or the transport's own
// reader thread), one at a time; OnTransportAbort comes from the sending thread.
#pragma once

#include <memory>

#include "net/channels/channel.h"
#include "platform/base/types.h"

class TWDPReceiver {
public:
    virtual void OnMessage(const BYTE* data, DWORD length, DWORD address, DWORD port) = 0;
    virtual void OnTransportClosed(DWORD code) = 0;
    virtual void OnTransportAbort(DWORD code) = 0;

protected:
    ~TWDPReceiver() = default;
};

class TWDPTransport {
public:
    static constexpr DWORD kStreamType = 0;
    static constexpr DWORD kDatagramType = 1;
    static constexpr DWORD kCauseUnknown = 0xFFFFFFFF;

    TWDPTransport() = default;
    TWDPTransport(const TWDPTransport&) = delete;
    TWDPTransport& operator=(const TWDPTransport&) = delete;
    virtual ~TWDPTransport() = default;

    [[nodiscard]] virtual BOOL Open(TWDPReceiver* receiver) = 0;
    virtual BOOL Close() = 0;
    virtual BOOL Release() = 0;
    virtual BOOL Attach(TChannel* channel) = 0;
    [[nodiscard]] virtual BOOL Send(const BYTE* data, DWORD length, DWORD address, DWORD port) = 0;

    static std::unique_ptr<TWDPTransport> Create(DWORD type, DWORD bufferSize);
    static BOOL Destroy(std::unique_ptr<TWDPTransport>& transport);

    // The code OnTransportClosed gets for reception that ended with this error (NetDisconnected: 0).
    static DWORD ClosedCode(TNetErrorCode error);
    // Clears the calling thread's last Winsock error; a send to be judged by SendFailureCode follows.
    static void BeforeSend();
    // The code OnTransportAbort gets for a send that failed on this thread since BeforeSend.
    static DWORD SendFailureCode();
};
