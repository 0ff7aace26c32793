// TFrameWatchChannel: a stream channel seen through a watch on its framing: every call goes to the inner
// channel, and the bytes it receives (asynchronously or not) are followed with TFrameProgress, so that the
// directory stand-in can end a connection whose frame stays incomplete. The transaction service is bound to
// this channel in place of the inner one.
//
// Contract:
// - Every operation of net/channels/channel.h is the inner channel's (TForwardingChannel). SetReceiver
//   installs the watch as the inner channel's receiver (null removes it; once that returns, the receiver
//   given is called no more); each completion reaches the receiver given after its bytes were followed.
// - IncompleteSince(): the tick count (GetTickCount64) at which the frame now pending began to arrive;
//   kBetweenFrames when none is pending. A receive that completes one frame and begins the next restarts
//   it. Any thread.
// - The inner channel is not owned and must outlive the watch.
#pragma once

#include <atomic>

#include "net/channels/forwarding_channel.h"
#include "tools/directory/frame_progress.h"

class TFrameWatchChannel final : public TForwardingChannel {
public:
    static constexpr ULONGLONG kBetweenFrames = ~ULONGLONG{0};

    TFrameWatchChannel(TChannel& inner, DWORD maxFrameLength);

    ULONGLONG IncompleteSince() const { return m_ullIncompleteSince.load(); }

    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    void SetReceiver(TChannelReceiver* receiver) override;

private:
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override;
    // Receives come one at a time (completions of one socket, or the one reading thread).
    void Follow(const BYTE* bytes, DWORD count);

    TFrameProgress m_progress;
    std::atomic<ULONGLONG> m_ullIncompleteSince{kBetweenFrames};
};
