// TFetchFailureLog: what the replicator tells the host of entities it could not fetch from the directory,
// told the way failed connects are (connection_outage_log.h): a run of failures is told once when it
// begins, with the entity, the cause and how many fetches wait; then at most one line a minute with the
// count; and once when a fetch succeeds again. A directory that answers badly for every one of hundreds of
// remembered entities leaves a few lines, not one per try.
//
// Contract (one thread: the replicator's):
// - Failed(entity, cause, waiting, now): a fetch failed for that cause; `waiting`: the fetches remembered
//   now. The first failure of a run: "Replicator: entity G could not be fetched from the directory: C;
//   fetches waiting: N"; later ones, once a minute has passed since the run's last line: "Replicator:
//   fetches from the directory still failing after T tries in S s: C (entity G); fetches waiting: N".
// - Fetched(waiting, now): a fetch succeeded. Ends a run: "Replicator: fetches from the directory succeed
//   again after T failed tries in S s; fetches waiting: N"; nothing outside a run.
// - Causes: kNotAnswered "no answer within N s" (the call's bound), kBadAnswer "the answer is no entity",
//   kNotStored "the directory does not hold it; it is no longer fetched".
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

private:
    bool m_failing = false;
    DWORD m_failures = 0;
    uint64_t m_firstFailureMs = 0;
    uint64_t m_lastLineMs = 0;
};
