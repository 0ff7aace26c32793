// TFetchFailureLog: what the replicator tells the host of entities it could not fetch from the directory,
// told the way failed connects are (connection_outage_log.h): a run of failures is told once when it
// begins, with the entity, the cause and how many fetches wait; then at most one line a minute with the
// count; and once when it ends. An entity the directory no longer holds is named when its fetch ends, as it
// is never tried again. A directory that answers badly for every one of hundreds of remembered entities
// leaves a few lines, not one per try. A run ends when no fetch waits any more, however the last one ended,
// so each run's figures count its own tries and seconds only and the lines add up in order.
//
// Contract (one thread: the replicator's; `waiting` is always the fetches remembered after the event told):
// - Failed(entity, cause, waiting, now): a fetch failed for that cause.
//   - kNotAnswered, kBadAnswer (the fetch stays remembered): outside a run it begins one, told at once:
//     "Replicator: entity G could not be fetched from the directory: C; fetches waiting: N". In a run it is
//     one more try, told once a minute has passed since the run's first line or its last count:
//     "Replicator: fetches from the directory still failing after T tries in S s: C (entity G); fetches
//     waiting: N".
//   - kNotStored (the fetch ends, and its entity is never tried again): always told at once with the
//     entity, as the first line is. Outside a run no run begins, as nothing of it waits. In a run it is
//     one more try; when nothing waits any more it ends the run: "Replicator: entity G could not be fetched
//     from the directory: C; no fetch waits after T failed tries in S s"; otherwise the line is the first
//     line's and leaves the run's minute as it was.
// - Fetched(waiting, now): a fetch succeeded. Ends a run when nothing waits any more: "Replicator: fetches
//   from the directory succeed again after T failed tries in S s"; nothing otherwise.
// - Settled(waiting, now): fetches ended some other way (a list brought or left out their entities, a
//   removal came). Ends a run when nothing waits any more: "Replicator: no fetch from the directory waits
//   any more after T failed tries in S s"; nothing otherwise.
// - Causes: kNotAnswered "no answer within N s" (the call's bound), kBadAnswer "the answer is no entity",
//   kNotStored "the directory does not hold it; it is no longer fetched".
// - A count of one reads in the singular: "fetch waiting: 1", "after 1 failed try".
// - Lines end with "\r\n"; times are tick-clock milliseconds; the minute is TConnectionOutageLog::MinuteMs().
#pragma once

#include <cstdint>
#include <optional>

#include "core/string_ex.h"
#include "platform/base/types.h"

class TFetchFailureLog {
public:
    enum class Cause : uint8_t { kNotAnswered, kBadAnswer, kNotStored };

    std::optional<TStringEx> Failed(const GUID& entity, Cause cause, size_t waiting, uint64_t nowMs);
    std::optional<TStringEx> Fetched(size_t waiting, uint64_t nowMs);
    std::optional<TStringEx> Settled(size_t waiting, uint64_t nowMs);
    // Whether a run is open (a failure was told and fetches still wait).
    bool Running() const { return m_failing; }

private:
    // The run's end when nothing waits: its line, from the part that tells how it ended.
    std::optional<TStringEx> EndWhenNoneWaits(const TStringEx& how, size_t waiting, uint64_t nowMs);

    bool m_failing = false;
    DWORD m_failures = 0;
    uint64_t m_firstFailureMs = 0;
    uint64_t m_lastLineMs = 0;
};
