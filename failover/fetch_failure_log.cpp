/*
 * Turns fetch outcomes into log lines for the host, holding one run of failures in four fields.
 * Failed either opens a run or counts one more try, and its line comes at once, once a minute, or
 * for each "not stored" answer. Fetched and Settled close the run through EndWhenNoneWaits once
 * nothing waits. Every line is built from Named, WithWaiting and CauseText, and any call may
 * return no line.
 */
#include "failover/fetch_failure_log.h"

#include "appconn/inet/inet_directory_proxy.h"
#include "core/guid.h"
#include "failover/connection_outage_log.h"

namespace {

// Truncates to whole seconds, so 1999 ms reads as 1 s and 62500 ms as 62 s.
DWORD Seconds(uint64_t ms) {
    return static_cast<DWORD>(ms / 1000);
}

TStringEx CauseText(TFetchFailureLog::Cause cause) {
    TStringEx text;
    switch (cause) {
        case TFetchFailureLog::Cause::kNotAnswered:
            TStringEx::Format(text, u"no answer within %u s",
                              Seconds(TINetDirectoryProxy::kGetEntityTimeoutMs));
            break;
        case TFetchFailureLog::Cause::kBadAnswer:
            text = u"the answer is no entity";
            break;
        case TFetchFailureLog::Cause::kNotStored:
            text = u"the directory does not hold it; it is no longer fetched";
            break;
    }
    return text;
}

// The noun agrees with the count, so the tests expect "1 failed try" but "2 failed tries".
const WCHAR* Tries(DWORD count) {
    return TConnectionOutageLog::Noun(count, u"try", u"tries");
}

const WCHAR* Waiting(size_t count) {
    return TConnectionOutageLog::Noun(count, u"fetch waiting", u"fetches waiting");
}

// "Replicator: entity G could not be fetched from the directory: C", how each line naming an entity begins.
TStringEx Named(const GUID& entity, TFetchFailureLog::Cause cause) {
    TStringEx text;
    TStringEx::Format(text, u"Replicator: entity %s could not be fetched from the directory: %s",
                      TGuid(entity).ToString(), static_cast<const WCHAR*>(CauseText(cause)));
    return text;
}

// The count is cast to DWORD so that it matches the %u in the format.
TStringEx WithWaiting(const TStringEx& named, size_t waiting) {
    TStringEx line;
    TStringEx::Format(line, u"%s; %s: %u\r\n", static_cast<const WCHAR*>(named), Waiting(waiting),
                      static_cast<DWORD>(waiting));
    return line;
}

}  // namespace

std::optional<TStringEx> TFetchFailureLog::Failed(const GUID& entity, Cause cause, size_t waiting,
                                                  uint64_t nowMs) {
    if (!m_failing) {
        // A fetch that ended leaves nothing of a run behind it.
        m_failing = cause != Cause::kNotStored;
        m_failures = 1;
        m_firstFailureMs = nowMs;
        m_lastLineMs = nowMs;
        return WithWaiting(Named(entity, cause), waiting);
    }
    // The try is counted before the minute check, so tries that print nothing still show in the
    // next count and in the end line.
    ++m_failures;
    if (cause == Cause::kNotStored) {
        TStringEx named = Named(entity, cause);
        // The run is still open here, so EndWhenNoneWaits gives its line and closes the run. For
        // example, a first failure at 1000000 and this answer at 1023000 read "after 2 failed
        // tries in 23 s".
        if (waiting == 0) {
            named += u"; no fetch waits";
            return EndWhenNoneWaits(named, waiting, nowMs);
        }
        // Never tried again, so named now whatever the run's minute; the line tells no figure of the run,
        // whose next count still comes a minute after its last.
        return WithWaiting(named, waiting);
    }
    // The timer runs from the run's first line or its last count. In the tests, 300 bad answers
    // 200 ms apart from 1000000 are all silent until 1060000, when the count reads 301 tries in 60
    // s.
    if (nowMs - m_lastLineMs < TConnectionOutageLog::MinuteMs()) return std::nullopt;
    m_lastLineMs = nowMs;
    TStringEx line;
    TStringEx::Format(line,
                      u"Replicator: fetches from the directory still failing after %u %s in %u s: %s (entity "
                      u"%s); %s: %u\r\n",
                      m_failures, Tries(m_failures), Seconds(nowMs - m_firstFailureMs),
                      static_cast<const WCHAR*>(CauseText(cause)), TGuid(entity).ToString(), Waiting(waiting),
                      static_cast<DWORD>(waiting));
    return line;
}

std::optional<TStringEx> TFetchFailureLog::Fetched(size_t waiting, uint64_t nowMs) {
    return EndWhenNoneWaits(u"Replicator: fetches from the directory succeed again", waiting, nowMs);
}

std::optional<TStringEx> TFetchFailureLog::Settled(size_t waiting, uint64_t nowMs) {
    return EndWhenNoneWaits(u"Replicator: no fetch from the directory waits any more", waiting, nowMs);
}

std::optional<TStringEx> TFetchFailureLog::EndWhenNoneWaits(const TStringEx& how, size_t waiting,
                                                            uint64_t nowMs) {
    // Clearing m_failing makes the end line print once. Any later call without a run, or with
    // fetches still waiting, returns nothing.
    if (!m_failing || waiting > 0) return std::nullopt;
    m_failing = false;
    TStringEx line;
    TStringEx::Format(line, u"%s after %u failed %s in %u s\r\n", static_cast<const WCHAR*>(how), m_failures,
                      Tries(m_failures), Seconds(nowMs - m_firstFailureMs));
    return line;
}
