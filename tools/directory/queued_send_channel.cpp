#include "tools/directory/queued_send_channel.h"

#include <algorithm>

#include "platform/kernel/clock.h"

TQueuedSendChannel::TQueuedSendChannel(TChannel& inner, size_t boundBytes)
    : TForwardingChannel(inner), m_bound(boundBytes) {
    m_inner.SetReceiver(this);  // its own sends' completions, whoever receives
}

TQueuedSendChannel::~TQueuedSendChannel() {
    (void)m_inner.Close();         // a piece in flight ends, and its bytes are no longer read
    m_inner.SetReceiver(nullptr);  // waits for a completion in progress
}

size_t TQueuedSendChannel::Queued() const {
    std::lock_guard lock(m_lock);
    return m_queued;
}

BOOL TQueuedSendChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (sent) *sent = 0;
    if (!buffer || length == 0) return FALSE;
    {
        std::lock_guard lock(m_lock);
        if (m_bFailed || m_bOverflowed.load()) return FALSE;
        // Small sends share a block, but never the one in flight: its bytes must stay where they are.
        const bool shared = m_blocks.size() >= 2 && m_blocks.back().size() + length <= kPieceBytes;
        // Counted as held: a new block takes a whole piece at least.
        const size_t taking = shared ? 0 : std::max<size_t>(length, kPieceBytes);
        if (taking > m_bound - m_held || length > m_bound - m_queued) {
            m_bOverflowed = true;
            return FALSE;
        }
        if (shared) {
            m_blocks.back().insert(m_blocks.back().end(), buffer, buffer + length);
        } else {
            std::vector<BYTE>& block = m_blocks.emplace_back();
            block.reserve(taking);
            block.assign(buffer, buffer + length);
        }
        m_held += taking;
        m_queued += length;
        if (sent) *sent = length;
        if (m_bSending) return TRUE;
        m_bSending = true;
    }
    SendNext();
    return TRUE;
}

void TQueuedSendChannel::SendNext() {
    const BYTE* piece = nullptr;
    DWORD length = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_bFailed || m_blocks.empty()) {
            m_bSending = false;
            m_ullSendingSince = kIdle;
            return;
        }
        const std::vector<BYTE>& front = m_blocks.front();
        piece = front.data() + m_frontSent;
        length = static_cast<DWORD>(std::min<size_t>(kPieceBytes, front.size() - m_frontSent));
        m_inFlight = length;
        m_ullSendingSince = GetTickCount64();
    }
    // Outside the lock: the inner channel's completions hold its socket's lock when they call in.
    if (m_inner.SendAsync(piece, length, 0)) return;
    std::lock_guard lock(m_lock);
    FailLocked();
}

void TQueuedSendChannel::OnSent(DWORD_PTR, TNetErrorCode error, const BYTE*, DWORD bytes) {
    {
        std::lock_guard lock(m_lock);
        if (error != NetSuccess || bytes != m_inFlight) {
            FailLocked();
            return;
        }
        m_frontSent += bytes;
        m_queued -= bytes;
        if (m_frontSent == m_blocks.front().size()) {
            m_held -= std::max<size_t>(m_blocks.front().size(), kPieceBytes);
            m_blocks.pop_front();
            m_frontSent = 0;
        }
        // Idle with the last piece gone, under the same lock: an empty queue never shows a piece in flight.
        if (m_blocks.empty()) {
            m_bSending = false;
            m_ullSendingSince = kIdle;
            return;
        }
    }
    SendNext();
}

void TQueuedSendChannel::FailLocked() {
    m_bFailed = true;
    m_bSending = false;
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_frontSent = 0;
    m_queued = 0;
    m_held = 0;
    m_ullSendingSince = kIdle;
}

void TQueuedSendChannel::SetReceiver(TChannelReceiver* receiver) {
    m_pUser = receiver;
    // Installed again, this channel's place waits for a completion in progress, which may still call the
    // receiver it replaced.
    m_inner.SetReceiver(this);
}

BOOL TQueuedSendChannel::SendAsync(const BYTE*, DWORD, DWORD_PTR) {
    return FALSE;
}
BOOL TQueuedSendChannel::IsSendAsync() {
    return FALSE;
}
