/*
 * Tracks a slow reader's pace: Seen keeps a backlog of newly acknowledged bytes, drained at the
 * credited rate over time and capped at kMostBacklog, and DueBy turns that backlog into a
 * deadline.
 */
#include "tools/directory/reader_pace.h"

#include <algorithm>

namespace {

constexpr uint64_t kMostBacklog =
    TReaderPace::kCreditedBytesPerSecond * TReaderPace::kMostBacklogWaitMs / 1000;

}  // namespace

void TReaderPace::Seen(uint64_t acknowledged, ULONGLONG now) {
    // An unchanged count leaves m_ullMovedAt at the last movement.
    if (m_bSeen && acknowledged == m_acknowledged) return;
    // A lower count than before adds nothing.
    const uint64_t grown = acknowledged > m_acknowledged ? acknowledged - m_acknowledged : 0;
    if (m_bSeen) {
        const ULONGLONG elapsed = now > m_ullMovedAt ? now - m_ullMovedAt : 0;
        // Past the most kept, what drained is all of it: the product could not overflow anyway.
        const uint64_t drained =
            std::min<ULONGLONG>(elapsed, kMostBacklogWaitMs) * kCreditedBytesPerSecond / 1000;
        m_backlog -= std::min(drained, m_backlog);
    }
    m_backlog = std::min(m_backlog + std::min(grown, kMostBacklog), kMostBacklog);
    m_acknowledged = acknowledged;
    m_ullMovedAt = now;
    m_bSeen = true;
}

ULONGLONG TReaderPace::DueBy(ULONGLONG since) const {
    // A backlog of kCreditedBytesPerSecond bytes puts the due time one second past the last
    // movement, before m_dwIdleMs is added.
    return std::max(since, m_ullMovedAt + m_backlog * 1000 / kCreditedBytesPerSecond) + m_dwIdleMs;
}
