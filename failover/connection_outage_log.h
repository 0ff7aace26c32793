// TConnectionOutageLog: what the replicator tells the host while its directory cannot be reached, so that a
// user can tell a connection being retried from one that hangs, and why it fails.
//
// Contract:
// - Failed(address, outcome, now): the line for this failed connect, or none. The first failure of each
//   kind since the last success is told at once, with the address and the cause; later failures at most
//   once per kRepeatMs (of all kinds together), with the count of failed tries and how long they have
//   gone on.
// - Succeeded(address, now): after failures, the line telling the return (the count of failed tries and
//   their time); none when the connect did not follow failures. The next failure starts a new outage.
// - KindOf / CauseOf: a failed connect's outcome (its result) read as a kind and a cause: the directory
//   refusing the application (code 8 with 0x8004000C) or the connection (Winsock's "refused") is refused;
//   a hello not answered within its bound is not answered; anything else is unreachable, with the cause
//   its HRESULT carries (appconn/inet/inet_proxy_stub.h).
// - Lines end with "\r\n". Times are tick-clock milliseconds. One thread.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

class TConnectionOutageLog {
public:
    static constexpr uint64_t kRepeatMs = 60000;

    enum class Kind : uint8_t { kRefused, kNotAnswered, kUnreachable };

    // retryMs: the time between two tries, as the first line tells it.
    explicit TConnectionOutageLog(DWORD retryMs) : m_retryMs(retryMs) {}

    std::optional<TStringEx> Failed(const WCHAR* address, const TResult& outcome, uint64_t nowMs);
    std::optional<TStringEx> Succeeded(const WCHAR* address, uint64_t nowMs);

    static Kind KindOf(const TResult& outcome);
    static TStringEx CauseOf(const TResult& outcome);

private:
    static constexpr uint8_t Bit(Kind kind) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(kind)); }

    const DWORD m_retryMs;
    uint8_t m_toldKinds = 0;  // a bit per kind told in this outage
    DWORD m_failures = 0;     // failed tries in this outage
    uint64_t m_firstFailureMs = 0;
    uint64_t m_lastLineMs = 0;
};
