// TWDPStreamChannelAsync: the stream transport (net/wdp/wdp_transport.h) on systems whose sockets complete
// asynchronously: a TAsyncMOChannel (net/framing/async_mo_channel.h) over the attached channel delivers each
// message on a completion worker.
//
// Contract (beyond net/wdp/wdp_transport.h):
// - Attach(channel): records it (not owned); TRUE. Release: forgets it; TRUE.
// - Open(receiver): records the receiver; when not open, makes a new framing channel over the attached
//   channel (the one of an earlier Open is destroyed first) and starts its reception; TRUE when it
//   receives. FALSE (not open) without a channel or when the channel cannot receive asynchronously.
// - Delivery: each message goes to OnMessage with the channel's peer address and port. When reception ends
//   (an error, the peer's close, an over-long frame) the transport is no longer open and the receiver gets
//   OnTransportClosed once, with the framing's cause (TWDPTransport::ClosedCode).
// - Close: closes the framing channel, which closes the attached channel and waits for a delivery in
//   progress on another thread; TRUE. May be called from inside a delivery.
// - Send: FALSE when not open; otherwise one framed message, whose failure also reaches OnTransportAbort.
// - Destruction destroys the framing channel. REQUIRES: not destroyed from inside a delivery.
#pragma once

#include <atomic>
#include <memory>

#include "net/wdp/wdp_transport.h"

class TWDPStreamChannelAsync final : public TWDPTransport {
public:
    TWDPStreamChannelAsync() = default;
    ~TWDPStreamChannelAsync() override;

    BOOL Open(TWDPReceiver* receiver) override;
    BOOL Close() override;
    BOOL Release() override;
    BOOL Attach(TChannel* channel) override;
    BOOL Send(const BYTE* data, DWORD length, DWORD address, DWORD port) override;

    TChannel* GetFramingChannel() const { return m_pFraming.get(); }

private:
    struct FramingReceiver final : TChannelReceiver {
        explicit FramingReceiver(TWDPStreamChannelAsync& o) : owner(o) {}
        void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override;
        TWDPStreamChannelAsync& owner;
    };

    FramingReceiver m_framingReceiver{*this};
    std::atomic<bool> m_bOpen{false};
    std::atomic<TWDPReceiver*> m_pReceiver{nullptr};
    TChannel* m_pChannel = nullptr;
    std::unique_ptr<TChannel> m_pFraming;
};
