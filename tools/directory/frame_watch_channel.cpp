/*
 * Sits between a channel and its receiver and passes every received byte through TFrameProgress,
 * to stamp the moment an incomplete frame began. Bytes arrive either through OnReceived, for
 * completions once SetReceiver has installed the watch, or through Receive, for synchronous reads.
 * Both paths go through Follow before the caller or receiver gets the bytes.
 */
#include "tools/directory/frame_watch_channel.h"

#include "platform/kernel/clock.h"

TFrameWatchChannel::TFrameWatchChannel(TChannel& inner, DWORD maxFrameLength)
    : TForwardingChannel(inner), m_progress(maxFrameLength) {}

void TFrameWatchChannel::Follow(const BYTE* bytes, DWORD count) {
    if (!bytes || count == 0) return;
    const DWORD completed = m_progress.Consume(bytes, count);
    // Between frames the stamp is cleared. Otherwise it restarts when these bytes completed a
    // frame or when no frame was pending before, and it stays put while the same frame keeps
    // arriving.
    if (m_progress.IsBetweenFrames()) {
        m_ullIncompleteSince = kBetweenFrames;
    } else if (completed > 0 || m_ullIncompleteSince.load() == kBetweenFrames) {
        m_ullIncompleteSince = GetTickCount64();
    }
}

void TFrameWatchChannel::OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) {
    // Failed completions are forwarded without being followed, so their buffers never enter the
    // count.
    if (error == NetSuccess) Follow(buffer, bytes);
    TForwardingChannel::OnReceived(context, error, buffer, bytes);
}

void TFrameWatchChannel::SetReceiver(TChannelReceiver* receiver) {
    if (receiver) {
        // The user receiver is stored before the watch is installed on the inner channel, so a
        // completion that comes at once already finds it.
        m_pUser = receiver;
        m_inner.SetReceiver(this);
        return;
    }
    m_inner.SetReceiver(nullptr);  // waits for a completion in progress
    // The user is cleared only after the inner receiver is removed, so a completion still running
    // never finds it null.
    m_pUser = nullptr;
}

BOOL TFrameWatchChannel::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    const BOOL ok = m_inner.Receive(buffer, length, received);
    if (ok && received) Follow(buffer, *received);
    return ok;
}
