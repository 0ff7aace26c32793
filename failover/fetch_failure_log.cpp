#include "failover/fetch_failure_log.h"

#include "appconn/inet/inet_directory_proxy.h"
#include "core/guid.h"
#include "failover/connection_outage_log.h"

namespace {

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

}  // namespace

std::optional<TStringEx> TFetchFailureLog::Failed(const GUID& entity, Cause cause, size_t waiting,
                                                  uint64_t nowMs) {
    TGuid guid(entity);
    const TStringEx why = CauseText(cause);
    TStringEx line;
    if (!m_failing) {
        // A fetch that ended leaves nothing of a run behind it.
        m_failing = cause != Cause::kNotStored;
        m_failures = 1;
        m_firstFailureMs = nowMs;
        TStringEx::Format(line,
                          u"Replicator: entity %s could not be fetched from the directory: %s; fetches "
                          u"waiting: %u\r\n",
                          guid.ToString(), static_cast<const WCHAR*>(why), static_cast<DWORD>(waiting));
        m_lastLineMs = nowMs;
        return line;
    }
    ++m_failures;
    if (cause == Cause::kNotStored && waiting == 0) {
        TStringEx how;
        TStringEx::Format(
            how, u"Replicator: entity %s could not be fetched from the directory: %s; no fetch waits",
            guid.ToString(), static_cast<const WCHAR*>(why));
        return EndWhenNoneWaits(how, waiting, nowMs);
    }
    if (nowMs - m_lastLineMs < TConnectionOutageLog::MinuteMs()) return std::nullopt;
    TStringEx::Format(line,
                      u"Replicator: fetches from the directory still failing after %u tries in %u s: %s "
                      u"(entity %s); fetches waiting: %u\r\n",
                      m_failures, Seconds(nowMs - m_firstFailureMs), static_cast<const WCHAR*>(why),
                      guid.ToString(), static_cast<DWORD>(waiting));
    m_lastLineMs = nowMs;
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
    if (!m_failing || waiting > 0) return std::nullopt;
    m_failing = false;
    TStringEx line;
    TStringEx::Format(line, u"%s after %u failed tries in %u s\r\n", static_cast<const WCHAR*>(how),
                      m_failures, Seconds(nowMs - m_firstFailureMs));
    return line;
}
