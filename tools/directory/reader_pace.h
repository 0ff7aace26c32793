// TReaderPace: how long the directory stand-in lets an application take nothing of what waits for it
// before it takes the application for one that stopped reading. Its only sign of the application's reads is
// the count of bytes the application's system acknowledged (acknowledged_bytes.h), and that count stands
// still for long while a slow reader works through a full receive buffer: the system announces room again
// only once a good part of the buffer is free (a whole segment, a sixteenth of a large buffer), and a large
// buffer read slowly takes minutes to get there. So the wait grows with what the application was given:
// what it acknowledged, less what it would have read since at the pace credited, is at most what still
// waits unread in its buffer (for any reader at that pace or faster). Once that much time has passed, its
// buffer is empty, its system announces room, and more is taken at once. The pace credited is half the one
// promised (kPromisedBytesPerSecond), so that a reader at the promised pace keeps its session however late
// a busy machine lets it read or its system announce room.
//
// Contract:
// - Seen(count, now): the acknowledged count read at tick `now` (ms, monotonic); a count that moved (or the
//   first one) is progress, and what it grew by is added to the backlog, which drains at
//   kCreditedBytesPerSecond from one progress to the next and is kept at most kMostBacklogWaitMs worth.
// - DueBy(since): the tick by which the count must move again when what waits began to wait at `since`:
//   the later of `since` and the tick at which the backlog of the last progress would be read at the pace
//   credited (kMostBacklogWaitMs after it at most), plus the idle bound given at construction. So an
//   application that takes nothing is due at most the idle bound plus kMostBacklogWaitMs after its last
//   progress, or the idle bound after `since` when that is later. MovedAt(): the tick of the last progress.
// - One thread at a time.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class TReaderPace {
public:
    static constexpr uint64_t kPromisedBytesPerSecond = 4096;
    static constexpr uint64_t kCreditedBytesPerSecond = kPromisedBytesPerSecond / 2;
    static constexpr ULONGLONG kMostBacklogWaitMs = 10 * 60 * 1000;

    explicit TReaderPace(DWORD idleMs) : m_dwIdleMs(idleMs) {}

    void Seen(uint64_t acknowledged, ULONGLONG now);
    ULONGLONG DueBy(ULONGLONG since) const;
    ULONGLONG MovedAt() const { return m_ullMovedAt; }
    uint64_t Backlog() const { return m_backlog; }

private:
    const DWORD m_dwIdleMs;
    bool m_bSeen = false;
    uint64_t m_acknowledged = 0;
    uint64_t m_backlog = 0;  // at most what waits unread at the application, as of the last progress
    ULONGLONG m_ullMovedAt = 0;
};
