// TReaderPace: how long the directory stand-in lets an application take nothing of what waits for it
// before it takes the application for one that stopped reading. Its only sign of the application's reads is
// the count of bytes the application's system acknowledged (acknowledged_bytes.h), and that count stands
// still for long while a slow reader works through a full receive buffer: the system announces room again
// only once a good part of the buffer is free (a whole segment, a sixteenth of a large buffer), and a large
// buffer read slowly takes minutes to get there. So the wait grows with what the application was given:
// what it acknowledged, less what it would have read since at the slowest pace kept, is at most what still
// waits unread in its buffer (for any reader at that pace or faster). Once that much time has passed, its
// buffer is empty, its system announces room, and more is taken at once.
//
// Contract:
// - Seen(count, now): the acknowledged count read at tick `now` (ms, monotonic); a count that moved (or the
//   first one) is progress, and what it grew by is added to the backlog, which drains at
//   kSlowestBytesPerSecond from one progress to the next and is kept at most kMostBacklogWaitMs worth.
// - DueBy(since): the tick by which the count must move again when the sending under way began at `since`:
//   the later of `since` and the last progress, plus the idle bound given at construction, plus the time
//   the backlog takes at the slowest pace (kMostBacklogWaitMs at most). WaitMs(): that wait past the later
//   tick.
// - One thread at a time.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class TReaderPace {
public:
    static constexpr uint64_t kSlowestBytesPerSecond = 4096;
    static constexpr ULONGLONG kMostBacklogWaitMs = 10 * 60 * 1000;

    explicit TReaderPace(DWORD idleMs) : m_dwIdleMs(idleMs) {}

    void Seen(uint64_t acknowledged, ULONGLONG now);
    ULONGLONG DueBy(ULONGLONG since) const;
    ULONGLONG WaitMs() const;
    uint64_t Backlog() const { return m_backlog; }

private:
    const DWORD m_dwIdleMs;
    bool m_bSeen = false;
    uint64_t m_acknowledged = 0;
    uint64_t m_backlog = 0;  // at most what waits unread at the application, as of the last progress
    ULONGLONG m_ullMovedAt = 0;
};
