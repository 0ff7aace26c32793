// TConnectionOutageLog: what the replicator tells the host of its connection to the directory, so that a
// user can tell a connection being retried from one that hangs or one that keeps breaking, and why, without
// a line for every try.
//
// An outage begins with a failed connect or a lost connection and ends once a connection has held for a
// minute. Within one outage each kind of failure is told at once the first time, later failures at most
// once a minute (since the outage's last line) with the count of failed tries and how long they have gone
// on.
//
// Contract:
// - Failed(address, outcome, now): a failed connect: a try of KindOf(outcome); the first of its kind in the
//   outage is told with the address and the cause ("Connection with directory A failed: C; trying again
//   every N s"), later ones by the line a minute ("... still failing after T tries in S s: C").
// - Connected(address, now): a connect that succeeded. Outside an outage: "Connection established with
//   directory". In an outage, the first one is told at once, after the line of the return when connects
//   failed before it ("Connection with directory A back after T failed tries in S s"); later ones are held
//   back until a connection holds (the connection keeps breaking).
// - Lost(address, cause, now, lost): the connection was found lost at `now`, having been seen working last
//   until `lost` (cause: TDirectoryApplication::GetLossCause). Outside an outage, or after a connection that
//   held a minute, a new outage begins with "Connection lost with directory: C" at once. A loss after a
//   connect that was told is told at once too ("Connection lost with directory: the connection held S s:
//   C"), and the kinds told so far count as untold again: the last line said the connection was there; the
//   outage's figures start again there. On both paths the loss is the outage's first failed try and its time
//   counts from `lost`: the lines before told the earlier tries and how long the connection was up, so read
//   in order the lines count each failed try and each second once. Later connects stay held back until one
//   holds. A connection lost sooner within an outage, after a connect held back, is a failed try of kind
//   kLost: the line a minute ("... lost S s after the connect: C"). S is how long the connection held, from
//   the connect to `lost`, in whole seconds rounded. The kinds of failed connects are told apart from a
//   loss: a connect that fails after a loss is told at once when its kind was not told yet.
// - Held(address, now): the connection was found working. Once it has held a minute the outage ends; when
//   connects were held back, the return is told then ("... back after T failed tries in S s; the
//   connection has held for H s").
// - KindOf / CauseOf: a failed connect's outcome (its result) read as a kind and a cause, from one table:
//   the directory refusing the application (code 8 with 0x8004000C) or the connection (Winsock's
//   "refused") is refused; a hello or a connection test not answered within its bound is not answered; a
//   step after the TCP connection was made that failed (the hello's answer, the connection test, the
//   service binding, a registration that could not be sent, a connection lost as it was made: 0x302, told
//   with the loss's cause) is broken; anything else is unreachable: the network protocol's other 0x301
//   causes (appconn/inet/inet_proxy_stub.h), DCOM's host without a ping answer (code 7) and failed
//   activation (code 9, with its HRESULT), the connection object's own (no transport, a connect not sent,
//   nothing tried: appconn/directory_application.h). Any other code 8 is told as its HRESULT; no connect
//   outcome is told by its bare code.
// - LossCauseOf: a lost connection's cause as text (code 0x302: its HRESULT; other transports: their
//   result's HRESULT).
// - A count of one reads in the singular ("after 1 failed try"); Noun gives the word for a count, to the
//   fetch failure log too.
// - Lines end with "\r\n". Times are tick-clock milliseconds. One thread.
// - The minute (of the line a minute and of a connection that holds) is MinuteMs(): kMinuteMs unless
//   failover_testing::ShortOutageMinute sets another for its lifetime (process-wide; for end-to-end cases
//   that cannot wait for minutes).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

class TConnectionOutageLog {
public:
    static constexpr uint64_t kMinuteMs = 60000;
    static uint64_t MinuteMs();
    static constexpr const WCHAR* kEstablished = u"Connection established with directory\r\n";

    enum class Kind : uint8_t { kRefused, kNotAnswered, kUnreachable, kBroken, kLost };

    // retryMs: the time between two tries, as the first line tells it.
    explicit TConnectionOutageLog(DWORD retryMs) : m_retryMs(retryMs) {}

    std::optional<TStringEx> Failed(const WCHAR* address, const TResult& outcome, uint64_t nowMs);
    std::vector<TStringEx> Connected(const WCHAR* address, uint64_t nowMs);
    std::optional<TStringEx> Lost(const WCHAR* address, const TResult& cause, uint64_t nowMs,
                                  uint64_t lostMs);
    std::optional<TStringEx> Held(const WCHAR* address, uint64_t nowMs);

    static Kind KindOf(const TResult& outcome);
    static TStringEx CauseOf(const TResult& outcome);
    static TStringEx LossCauseOf(const TResult& cause);
    // The noun a count of it takes: one, or any other number.
    static const WCHAR* Noun(size_t count, const WCHAR* one, const WCHAR* other) {
        return count == 1 ? one : other;
    }

private:
    static constexpr uint8_t Bit(Kind kind) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(kind)); }

    void BeginOutage(uint64_t nowMs);
    // A failed try of that kind: the first line of its kind (firstLine) or the line a minute, or none.
    std::optional<TStringEx> Try(const WCHAR* address, Kind kind, const TStringEx& firstLine,
                                 const TStringEx& cause, uint64_t nowMs);

    const DWORD m_retryMs;
    bool m_inOutage = false;
    uint8_t m_toldKinds = 0;  // a bit per kind told in this outage
    DWORD m_failures = 0;     // failed tries in this outage
    uint64_t m_firstFailureMs = 0;
    uint64_t m_lastLineMs = 0;
    bool m_connectTold = false;      // a connect of this outage was told
    bool m_lastToldConnect = false;  // the last line told was "Connection established"
    bool m_connectHeld = false;      // a later one was held back
    bool m_connectFailed = false;    // a connect of this outage failed
    bool m_connected = false;
    uint64_t m_connectedMs = 0;
};

namespace failover_testing {

class ShortOutageMinute {
public:
    explicit ShortOutageMinute(uint64_t ms);
    ~ShortOutageMinute();
    ShortOutageMinute(const ShortOutageMinute&) = delete;
    ShortOutageMinute& operator=(const ShortOutageMinute&) = delete;
};

}  // namespace failover_testing
