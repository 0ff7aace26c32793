// TQueuedSendChannel: a stream channel whose sends never wait for the peer. Send copies the bytes into a
// queue of the channel's own, bounded by bytes, and the queue drains in the background through the inner
// channel's asynchronous sends, one piece at a time. The directory stand-in binds each session's service over
// one, so that an application that stops reading holds no thread and delays nobody else; its queue grows
// until the bound, and its session is ended then.
//
// Contract:
// - Send(bytes): TRUE, all of them counted sent, once they are queued. FALSE, nothing queued, when they would
//   take the queue past its bound, counted as held (a block of its own takes a piece at least; small sends
//   share one), and the channel is then overflowed; also after an overflow or a failed send of the queue
//   (the peer must not see a frame cut short followed by another), or when length is 0.
// - The queue leaves in order, in pieces of at most kPieceBytes, each an asynchronous send of the inner
//   channel. A piece that fails, or the inner channel closed under it, drops the queue.
// - Queued(): bytes queued and not yet gone (the piece in flight included). SendingSince(): the tick count
//   (GetTickCount64) at which the piece in flight was started; kIdle when none is.
// - SendAsync / IsSendAsync: not offered (sends go through the queue). Every other operation is the inner
//   channel's. SetReceiver(r): the inner channel's receive completions reach r (null: none once it
//   returns); this channel is the inner one's receiver from its construction to its destruction.
// - Destruction closes the inner channel and detaches from it; the inner channel is not owned and must
//   outlive this one.
// - Any thread.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "net/channels/forwarding_channel.h"

class TQueuedSendChannel final : public TForwardingChannel {
public:
    static constexpr DWORD kPieceBytes = 64 * 1024;
    static constexpr ULONGLONG kIdle = ~ULONGLONG{0};

    TQueuedSendChannel(TChannel& inner, size_t boundBytes);
    ~TQueuedSendChannel() override;

    size_t Bound() const { return m_bound; }
    size_t Queued() const;
    bool IsOverflowed() const { return m_bOverflowed.load(); }
    ULONGLONG SendingSince() const { return m_ullSendingSince.load(); }

    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL IsSendAsync() override;
    void SetReceiver(TChannelReceiver* receiver) override;

private:
    void OnSent(DWORD_PTR context, TNetErrorCode error, const BYTE* buffer, DWORD bytes) override;
    // Starts the next piece, or marks the queue idle when it is empty. Only the one who set m_bSending.
    void SendNext();
    // Drops the queue after a failed send. REQUIRES: m_lock held.
    void FailLocked();

    const size_t m_bound;
    mutable std::mutex m_lock;
    // The front block is the one in flight; the others wait whole.
    std::deque<std::vector<BYTE>> m_blocks;
    size_t m_frontSent = 0;
    size_t m_queued = 0;
    size_t m_held = 0;  // the blocks' room: a whole piece at least each
    DWORD m_inFlight = 0;
    bool m_bSending = false;
    bool m_bFailed = false;
    std::atomic<bool> m_bOverflowed{false};
    std::atomic<ULONGLONG> m_ullSendingSince{kIdle};
};
