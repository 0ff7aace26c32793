// TAsyncMOChannel: the message framing (net/framing/mo_header.h) laid over a stream channel that receives
// asynchronously. Its receives are chained from the inner channel's completions; every whole message goes to
// the user receiver's OnReceived(0, NetSuccess, payload, length). Made by TChannelBuilder::CreateMOChannel.
//
// Contract (beyond net/channels/channel.h):
// - Attach(inner, user, ownsInner): TRUE when the inner channel exists and receives asynchronously. With
//   ownsInner the framing channel destroys the inner one when it is destroyed.
// - Open(five arguments): the inner channel's Open, then reception starts as in StartReceive; FALSE when
//   either fails. StartReceive: when not yet receiving, installs itself as the inner channel's receiver and
//   posts the first receive, from a clean state (header phase, nothing held); answers whether it receives.
// - Reception: each message is delivered once, in order, on a completion worker, one at a time; the payload
//   stays the channel's (reused for the next message, or given back after a large one; it grows with the
//   bytes that arrive, net/framing/mo_frame_reader.h): the user copies what it keeps before returning. An
//   empty frame is delivered as a message of 0 bytes. An invalid header is traced once ("TAsyncMOChannel::
//   OnChannelRx: Invalid Header Received") and the channel hunts for the next magic; skipped bytes are lost.
//   A receive error, the peer's close, or a frame longer than MaxFrameLength() (net/framing/frame_limit.h;
//   the inner channel is then closed) ends reception: the user gets OnReceived(0, cause, null, 0) once and
//   nothing more, the cause being NetDisconnected for the peer's close, NetConnectionAborted when this side
//   ended it (the over-long frame, a close), else the receive's error (NetFailure when it has none); IsOpen
//   turns false.
// - Close: when receiving, uninstalls itself from the inner channel (waiting for a delivery in progress on
//   another thread to return), then closes the inner channel. TRUE. May be called from inside a delivery.
//   REQUIRES: not called while holding anything the user's OnReceived waits for.
// - IsOpen: receiving, reception not ended, and the inner channel open.
// - Send(buffer, length, sent): one message, atomic with respect to other senders (a send lock spans the
//   whole message). TRUE only when header and payload went whole; `sent` is the payload bytes that went.
//   A payload above MaxFrameLength() is refused (FALSE, nothing sent): the peer would close the connection.
// - Receive, ReceiveAsync and SendAsync: FALSE. IsReceiveAsync TRUE, IsSendAsync FALSE.
// - Options, Nagle, GetLastError and the peer: net/framing/framing_channel.h. SetReceiver/GetReceiver are the
// user
//   receiver.
// - Destruction closes a channel that receives, so no receive is left writing into freed memory.
//   REQUIRES: not destroyed from inside its own delivery.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "net/framing/framing_channel.h"
#include "net/framing/mo_frame_reader.h"

class TAsyncMOChannel final : public TFramingChannel {
public:
    TAsyncMOChannel();
    ~TAsyncMOChannel() override;

    [[nodiscard]] BOOL Attach(TChannel* inner, TChannelReceiver* user, BYTE ownsInner);

    BOOL StartReceive() override;
    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    BOOL IsReceiveAsync() override;
    void SetReceiver(TChannelReceiver* receiver) override;
    TChannelReceiver* GetReceiver() override;

    // The payload buffer's capacity (for tests of its growth).
    DWORD GetBufferCapacity() const { return m_reader.Capacity(); }

private:
    struct InnerReceiver final : TChannelReceiver {
        explicit InnerReceiver(TAsyncMOChannel& o) : owner(o) {}
        void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override;
        TAsyncMOChannel& owner;
    };

    BOOL StartReception();
    void OnChannelRx(TNetErrorCode error, DWORD bytes);
    bool PostReceive();
    // The user's OnReceived(0, cause, null, 0), once.
    void EndReception(TNetErrorCode cause);

    InnerReceiver m_innerReceiver{*this};
    std::atomic<TChannelReceiver*> m_pUser{nullptr};
    std::atomic<bool> m_bReceiving{false};
    std::atomic<bool> m_bEnded{false};
    TMOFrameReader m_reader;  // touched by the start of reception and then by its completions only
    std::mutex m_sendLock;
    std::vector<BYTE> m_sendBuffer;  // under m_sendLock
};
