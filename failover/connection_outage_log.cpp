/*
 * Turns the replicator's connection events (a failed connect, a connect, a loss and a check that
 * the connection still works) into the few lines the host is told. Two ordered tables classify
 * results: kConnectCauses for a failed connect's outcome and kLossCauses for a lost connection's
 * HRESULT. One object carries the outage state: the outage flag, a bit mask of the kinds already
 * told, the count of failed tries and the times of the first failure, the last line and the
 * connect. Try throttles the repeat lines against MinuteMs(), which a test can shorten
 * process-wide through ShortOutageMinute.
 */
#include "failover/connection_outage_log.h"

#include <algorithm>
#include <atomic>

#include "appconn/dcom/dcom_directory_proxy.h"
#include "appconn/directory_application.h"
#include "appconn/inet/inet_proxy_stub.h"

namespace {

// Shared by every log in the process; atomic so that setting it and reading it from different
// threads is defined.
std::atomic<uint64_t> g_minuteMs{TConnectionOutageLog::kMinuteMs};

// Error prints results with this code, and with the lost-connection code, by their HRESULT rather
// than by the bare code.
constexpr uint32_t kCodeWithHResult = 8;
constexpr HRESULT kRefusedByDirectory = VexaHr(0x8004000C);

using Kind = TConnectionOutageLog::Kind;

// Truncates, so 59999 ms reads as 59 s; bounds and elapsed outage times use this form.
DWORD Seconds(uint64_t ms) {
    return static_cast<DWORD>(ms / 1000);
}

// Rounds half up, so 1499 ms gives 1 s and 1500 ms gives 2 s; only the time a connection held uses
// it.
DWORD RoundedSeconds(uint64_t ms) {
    return static_cast<DWORD>((ms + 500) / 1000);
}

// How a connect's cause is told beyond its text.
enum class TTold : uint8_t { kText, kHelloBound, kTestBound, kWithHResult, kWithLoss };

// One row of kConnectCauses: a result matches on its code and, unless anyHr is set, on its HRESULT
// too.
struct TConnectCause {
    uint32_t code;
    HRESULT hr;  // compared unless anyHr
    bool anyHr;
    Kind kind;
    TTold told;
    const WCHAR* text;  // kWithHResult: followed by the HRESULT; kWithLoss: by the loss's cause
};

constexpr uint32_t kConnectFailed = TINetProxyStub::kConnectFailed;
constexpr uint32_t kLostAsMade = TINetProxyStub::kConnectionLost;

// The causes a failed connect's result names, the first that matches: the network protocol's (0x301 and
// its HRESULT), DCOM's (codes 7 and 9), those of the connection object (code 8 and its HRESULT) and a
// connection lost before the connect's last step (0x302).
constexpr TConnectCause kConnectCauses[] = {
    {kCodeWithHResult, kRefusedByDirectory, false, Kind::kRefused, TTold::kText,
     u"the directory refused the application"},
    {kConnectFailed, HRESULT_FROM_WIN32(WSAECONNREFUSED), false, Kind::kRefused, TTold::kText,
     u"the connection was refused"},
    {kConnectFailed, TINetProxyStub::kHelloNotAnswered, false, Kind::kNotAnswered, TTold::kHelloBound,
     nullptr},
    {kConnectFailed, TINetProxyStub::kTestTooLong, false, Kind::kNotAnswered, TTold::kTestBound, nullptr},
    {kConnectFailed, TINetProxyStub::kClosedInHello, false, Kind::kBroken, TTold::kText,
     u"the directory closed the connection in the hello"},
    {kConnectFailed, TINetProxyStub::kNoHelloAnswer, false, Kind::kBroken, TTold::kText,
     u"the directory answered the hello with something other than a hello answer"},
    {kConnectFailed, TINetProxyStub::kTestNotStarted, false, Kind::kBroken, TTold::kText,
     u"the connection test did not start"},
    {kConnectFailed, TINetProxyStub::kTestBrokeOff, false, Kind::kBroken, TTold::kText,
     u"the connection test broke off before its end"},
    {kConnectFailed, TINetProxyStub::kServiceNotBound, false, Kind::kBroken, TTold::kText,
     u"the service could not be bound on the connection"},
    {kConnectFailed, HRESULT_FROM_WIN32(WSAETIMEDOUT), false, Kind::kUnreachable, TTold::kText,
     u"the connect timed out"},
    {kConnectFailed, HRESULT_FROM_WIN32(WSAEHOSTUNREACH), false, Kind::kUnreachable, TTold::kText,
     u"the host is unreachable"},
    {kConnectFailed, HRESULT_FROM_WIN32(WSAENETUNREACH), false, Kind::kUnreachable, TTold::kText,
     u"the network is unreachable"},
    {kConnectFailed, HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND), false, Kind::kUnreachable, TTold::kText,
     u"the address does not resolve"},
    {kConnectFailed, 0, true, Kind::kUnreachable, TTold::kWithHResult, u"the connection could not be set up"},
    {TDCOMDirectoryProxy::kHostUnreachable, 0, true, Kind::kUnreachable, TTold::kText,
     u"the host does not answer a ping"},
    {TDCOMDirectoryProxy::kActivationFailed, 0, true, Kind::kUnreachable, TTold::kWithHResult,
     u"the directory could not be activated over DCOM"},
    {kCodeWithHResult, TDirectoryApplication::kNoTransport, false, Kind::kUnreachable, TTold::kText,
     u"no transport could be made for the connection"},
    {kCodeWithHResult, TDirectoryApplication::kConnectNotSent, false, Kind::kUnreachable, TTold::kText,
     u"the connect could not be sent to the directory"},
    {kCodeWithHResult, TDirectoryApplication::kRegistrationNotSent, false, Kind::kBroken, TTold::kText,
     u"the registration could not be sent to the directory"},
    // The connection object's first result, all that a null address or a call off its thread gets.
    {kCodeWithHResult, 1, false, Kind::kUnreachable, TTold::kText,
     u"no connect was tried (no address, or not the connection's thread)"},
    {kLostAsMade, 0, true, Kind::kBroken, TTold::kWithLoss, u"the connection was lost as it was made"},
};

// The first matching row wins, so each specific HRESULT row of a code must come before that code's
// anyHr row; a row placed after it never matches. For example, code kConnectFailed with
// WSAETIMEDOUT finds "the connect timed out", while an unlisted HRESULT falls to "could not be set
// up" with the HRESULT appended. No match gives null.
const TConnectCause* FindConnectCause(const TResult& outcome) {
    for (const TConnectCause& cause : kConnectCauses)
        if (outcome.GetCode() == cause.code && (cause.anyHr || outcome.GetHResult() == cause.hr))
            return &cause;
    return nullptr;
}

// A row of kLossCauses, matched on the HRESULT alone, and only for results with the
// lost-connection code.
struct TLossCause {
    HRESULT hr;
    const WCHAR* text;  // null: told with its bound, below
};

// The causes a lost connection's 0x302 result names.
constexpr TLossCause kLossCauses[] = {
    {TINetProxyStub::kClosedByDirectory, u"the directory closed the connection"},
    {HRESULT_FROM_WIN32(WSAECONNRESET), u"the connection was reset"},
    {HRESULT_FROM_WIN32(WSAETIMEDOUT), u"the connection timed out"},
    {HRESULT_FROM_WIN32(WSAECONNABORTED),
     u"closed by this side: the directory sent a frame above the maximum length"},
    {TINetProxyStub::kCallsNotTaken,
     u"closed by this side: the application took no more of the directory's calls"},
    {TINetProxyStub::kSendBoundReached, nullptr},
    {TINetProxyStub::kSendFailed, u"a send failed"},
    {TINetProxyStub::kNotAlive, nullptr},
    {E_FAIL, u"the connection failed"},
};

// The fallback text for an unmatched result: codes 8 and 0x302 show their HRESULT as eight hex
// digits, so code 8 with HRESULT 0x80004005 gives "error 0x80004005"; any other code shows the
// code, so code 5 gives "result code 0x5".
TStringEx Error(const TResult& result) {
    TStringEx text;
    if (result.GetCode() == kCodeWithHResult || result.GetCode() == TINetProxyStub::kConnectionLost)
        TStringEx::Format(text, u"error 0x%08X", static_cast<DWORD>(result.GetHResult()));
    else
        TStringEx::Format(text, u"result code 0x%X", result.GetCode());
    return text;
}

// The pointer belongs to the TStringEx, so callers pass strings that live until Format has read
// them.
const WCHAR* Text(const TStringEx& text) {
    return static_cast<const WCHAR*>(text);
}

}  // namespace

uint64_t TConnectionOutageLog::MinuteMs() {
    return g_minuteMs.load();
}

// Replaces the minute for as long as this object lives.
failover_testing::ShortOutageMinute::ShortOutageMinute(uint64_t ms) {
    g_minuteMs = ms;
}

// Restores kMinuteMs itself rather than the value it replaced, so nested instances do not stack.
failover_testing::ShortOutageMinute::~ShortOutageMinute() {
    g_minuteMs = TConnectionOutageLog::kMinuteMs;
}

// An outcome that matches no row counts as unreachable.
TConnectionOutageLog::Kind TConnectionOutageLog::KindOf(const TResult& outcome) {
    const TConnectCause* cause = FindConnectCause(outcome);
    return cause ? cause->kind : Kind::kUnreachable;
}

// Builds the text as the matched row's TTold says; kWithLoss reads the same outcome again through
// LossCauseOf, since that row matches the lost-connection code. An outcome that matches no row is
// told through Error.
TStringEx TConnectionOutageLog::CauseOf(const TResult& outcome) {
    const TConnectCause* cause = FindConnectCause(outcome);
    if (!cause) return Error(outcome);
    TStringEx text;
    switch (cause->told) {
        case TTold::kText:
            text = cause->text;
            break;
        case TTold::kHelloBound:
            TStringEx::Format(text, u"no answer to the hello within %u s",
                              Seconds(TINetProxyStub::kHelloTimeoutMs));
            break;
        case TTold::kTestBound:
            TStringEx::Format(text, u"the connection test took longer than %u s",
                              Seconds(TINetProxyStub::kTestTimeoutMs));
            break;
        case TTold::kWithHResult:
            TStringEx::Format(text, u"%s (0x%08X)", cause->text, static_cast<DWORD>(outcome.GetHResult()));
            break;
        case TTold::kWithLoss:
            TStringEx::Format(text, u"%s: %s", cause->text, Text(LossCauseOf(outcome)));
            break;
    }
    return text;
}

// Only a result with the lost-connection code is looked up. The two rows without text are told
// with their timeout converted to whole seconds. An unknown HRESULT, or any other code, ends in
// Error, which prints the HRESULT for 0x302 and for code 8, and the bare code otherwise.
TStringEx TConnectionOutageLog::LossCauseOf(const TResult& cause) {
    TStringEx text;
    if (cause.GetCode() == TINetProxyStub::kConnectionLost) {
        for (const TLossCause& known : kLossCauses) {
            if (cause.GetHResult() != known.hr) continue;
            if (known.hr == TINetProxyStub::kSendBoundReached)
                TStringEx::Format(text, u"a send took longer than %u s",
                                  Seconds(TINetProxyStub::kSendTimeoutMs));
            else if (known.hr == TINetProxyStub::kNotAlive)
                TStringEx::Format(text, u"no answer to the liveness check within %u s",
                                  Seconds(TINetProxyStub::kAliveProbeTimeoutMs));
            else
                text = known.text;
            return text;
        }
    }
    return Error(cause);
}

// Resets the per-outage counters and flags but leaves m_lastLineMs and m_connected unchanged; Try
// reads m_lastLineMs only after a kind has been told, and every path that tells a line sets it.
void TConnectionOutageLog::BeginOutage(uint64_t nowMs) {
    m_inOutage = true;
    m_toldKinds = 0;
    m_failures = 0;
    m_firstFailureMs = nowMs;
    m_connectTold = false;
    m_connectHeld = false;
    m_connectFailed = false;
}

// Counts every failure, including those not told. The first failure of a kind is told at once, and
// later ones only when a minute has passed since the last line of any kind. With a 60000 ms minute
// and a line at t, a failure at t+30000 returns nothing and one at t+60000 tells the count so far.
std::optional<TStringEx> TConnectionOutageLog::Try(const WCHAR* address, Kind kind,
                                                   const TStringEx& firstLine, const TStringEx& cause,
                                                   uint64_t nowMs) {
    ++m_failures;
    TStringEx line;
    if ((m_toldKinds & Bit(kind)) == 0) {
        m_toldKinds |= Bit(kind);
        line = firstLine;
    } else if (nowMs - m_lastLineMs >= MinuteMs()) {
        TStringEx::Format(line, u"Connection with directory %s still failing after %u %s in %u s: %s\r\n",
                          address ? address : u"", m_failures, Noun(m_failures, u"try", u"tries"),
                          Seconds(nowMs - m_firstFailureMs), Text(cause));
    } else {
        return std::nullopt;
    }
    m_lastLineMs = nowMs;
    return line;
}

// A failure always ends the connected state. Marking m_connectFailed lets a later Connected tell
// the "back after" line, which a connect that follows only a loss does not get.
std::optional<TStringEx> TConnectionOutageLog::Failed(const WCHAR* address, const TResult& outcome,
                                                      uint64_t nowMs) {
    m_connected = false;
    m_lastToldConnect = false;
    if (!m_inOutage) BeginOutage(nowMs);
    m_connectFailed = true;
    const TStringEx cause = CauseOf(outcome);
    TStringEx first;
    TStringEx::Format(first, u"Connection with directory %s failed: %s; trying again every %u s\r\n",
                      address ? address : u"", Text(cause), Seconds(m_retryMs));
    return Try(address, KindOf(outcome), first, cause, nowMs);
}

// There are three cases. Outside an outage only the established line is told. The first connect in
// an outage is told with, when connects failed, the "back after" line before it. Any later connect
// in the same outage returns no lines and is only marked as held back.
std::vector<TStringEx> TConnectionOutageLog::Connected(const WCHAR* address, uint64_t nowMs) {
    m_connected = true;
    m_connectedMs = nowMs;
    std::vector<TStringEx> lines;
    if (m_inOutage && m_connectTold) {
        m_connectHeld = true;  // the connection keeps breaking: told once one holds
        return lines;
    }
    if (m_inOutage) {
        m_connectTold = true;
        // The told connect restarts the minute that Try measures for its repeat lines.
        m_lastLineMs = nowMs;
        if (m_connectFailed) {
            TStringEx back;
            TStringEx::Format(back, u"Connection with directory %s back after %u failed %s in %u s\r\n",
                              address ? address : u"", m_failures, Noun(m_failures, u"try", u"tries"),
                              Seconds(nowMs - m_firstFailureMs));
            lines.push_back(back);
        }
    }
    lines.emplace_back(kEstablished);
    m_lastToldConnect = true;
    return lines;
}

// The loss time is clamped into the span of the connection. For example, with a connect at 10000,
// lost 65000 and now 70000, lostAt is 65000 and the connection lasted 55 s; since 70000−10000
// reaches the minute, it held and a new outage begins. A lostMs of 5000, earlier than the connect,
// clamps to 10000, so the connection lasted 0.
std::optional<TStringEx> TConnectionOutageLog::Lost(const WCHAR* address, const TResult& cause,
                                                    uint64_t nowMs, uint64_t lostMs) {
    const bool held = m_connected && nowMs - m_connectedMs >= MinuteMs();
    // The outage's time starts where the connection's ended; a loss seen before the connect is none of it.
    const uint64_t lostAt =
        !m_connected ? nowMs : std::clamp(lostMs, m_connectedMs, std::max(nowMs, m_connectedMs));
    const uint64_t lasted = m_connected ? lostAt - m_connectedMs : 0;
    // Read before the reset below, which decides whether the loss comes right after a told
    // connect.
    const bool afterToldConnect = m_lastToldConnect;
    m_connected = false;
    m_lastToldConnect = false;
    const TStringEx why = LossCauseOf(cause);
    TStringEx first;
    TStringEx::Format(first, u"Connection lost with directory: %s\r\n", Text(why));
    const bool newOutage = !m_inOutage || held;
    if (newOutage || afterToldConnect) {
        // The outage's figures begin with this loss, its first failed try. After a told connect the last
        // lines told the tries before it and that it was up, so they start again here too, and later
        // connects stay held back until one holds.
        BeginOutage(lostAt);
        m_failures = 1;
        m_toldKinds = Bit(Kind::kLost);
        m_lastLineMs = nowMs;
        if (newOutage) return first;
        // Later connects in this outage are held back until one holds a minute, where Held tells
        // the return.
        m_connectTold = true;
        TStringEx line;
        TStringEx::Format(line, u"Connection lost with directory: the connection held %u s: %s\r\n",
                          RoundedSeconds(lasted), Text(why));
        return line;
    }
    // The remaining case: in an outage whose last told line was not a connect, the loss is an
    // ordinary failed try of kind kLost, throttled by Try.
    TStringEx soon;
    TStringEx::Format(soon, u"lost %u s after the connect: %s", RoundedSeconds(lasted), Text(why));
    return Try(address, Kind::kLost, first, soon, nowMs);
}

// The outage ends only once the current connection has lasted a minute. A line is told only if a
// connect was held back; it gives the span from the first failure to the connect and how long the
// connection has held since.
std::optional<TStringEx> TConnectionOutageLog::Held(const WCHAR* address, uint64_t nowMs) {
    if (!m_inOutage || !m_connected || nowMs - m_connectedMs < MinuteMs()) return std::nullopt;
    m_inOutage = false;
    if (!m_connectHeld) return std::nullopt;
    TStringEx line;
    TStringEx::Format(
        line,
        u"Connection with directory %s back after %u failed %s in %u s; the connection has held "
        u"for %u s\r\n",
        address ? address : u"", m_failures, Noun(m_failures, u"try", u"tries"),
        Seconds(m_connectedMs - m_firstFailureMs), Seconds(nowMs - m_connectedMs));
    return line;
}
