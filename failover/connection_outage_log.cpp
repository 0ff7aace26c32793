#include "failover/connection_outage_log.h"

#include "appconn/inet/inet_proxy_stub.h"

namespace {

constexpr uint32_t kCodeWithHResult = 8;
constexpr HRESULT kRefusedByDirectory = VexaHr(0x8004000C);

struct TCause {
    HRESULT hr;
    TConnectionOutageLog::Kind kind;
    const WCHAR* text;
};

using Kind = TConnectionOutageLog::Kind;

// The causes a failed connect's HRESULT names (a hello not answered is told with its bound, below).
constexpr TCause kCauses[] = {
    {kRefusedByDirectory, Kind::kRefused, u"the directory refused the application"},
    {HRESULT_FROM_WIN32(WSAECONNREFUSED), Kind::kRefused, u"the connection was refused"},
    {TINetProxyStub::kHelloNotAnswered, Kind::kNotAnswered, nullptr},
    {TINetProxyStub::kClosedInHello, Kind::kUnreachable, u"the directory closed the connection in the hello"},
    {HRESULT_FROM_WIN32(WSAETIMEDOUT), Kind::kUnreachable, u"the connect timed out"},
    {HRESULT_FROM_WIN32(WSAEHOSTUNREACH), Kind::kUnreachable, u"the host is unreachable"},
    {HRESULT_FROM_WIN32(WSAENETUNREACH), Kind::kUnreachable, u"the network is unreachable"},
    {HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND), Kind::kUnreachable, u"the address does not resolve"},
};

const TCause* FindCause(const TResult& outcome) {
    for (const TCause& cause : kCauses)
        if (outcome.GetHResult() == cause.hr) return &cause;
    return nullptr;
}

DWORD Seconds(uint64_t ms) {
    return static_cast<DWORD>(ms / 1000);
}

}  // namespace

TConnectionOutageLog::Kind TConnectionOutageLog::KindOf(const TResult& outcome) {
    const TCause* cause = FindCause(outcome);
    return cause ? cause->kind : Kind::kUnreachable;
}

TStringEx TConnectionOutageLog::CauseOf(const TResult& outcome) {
    TStringEx text;
    const TCause* cause = FindCause(outcome);
    if (cause && cause->hr == TINetProxyStub::kHelloNotAnswered) {
        TStringEx::Format(text, u"no answer to the hello within %u s",
                          Seconds(TINetProxyStub::kHelloTimeoutMs));
    } else if (cause) {
        text = cause->text;
    } else if (outcome.GetCode() == TINetProxyStub::kConnectFailed) {
        TStringEx::Format(text, u"the connection could not be set up (0x%08X)",
                          static_cast<DWORD>(outcome.GetHResult()));
    } else if (outcome.GetCode() == kCodeWithHResult) {
        TStringEx::Format(text, u"error 0x%08X", static_cast<DWORD>(outcome.GetHResult()));
    } else {
        TStringEx::Format(text, u"result code 0x%X", outcome.GetCode());
    }
    return text;
}

std::optional<TStringEx> TConnectionOutageLog::Failed(const WCHAR* address, const TResult& outcome,
                                                      uint64_t nowMs) {
    if (m_failures++ == 0) m_firstFailureMs = nowMs;
    const Kind kind = KindOf(outcome);
    TStringEx line;
    if ((m_toldKinds & Bit(kind)) == 0) {
        m_toldKinds |= Bit(kind);
        TStringEx::Format(line, u"Connection with directory %s failed: %s; trying again every %u s\r\n",
                          address ? address : u"", static_cast<const WCHAR*>(CauseOf(outcome)),
                          Seconds(m_retryMs));
    } else if (nowMs - m_lastLineMs >= kRepeatMs) {
        TStringEx::Format(line, u"Connection with directory %s still failing after %u tries in %u s: %s\r\n",
                          address ? address : u"", m_failures, Seconds(nowMs - m_firstFailureMs),
                          static_cast<const WCHAR*>(CauseOf(outcome)));
    } else {
        return std::nullopt;
    }
    m_lastLineMs = nowMs;
    return line;
}

std::optional<TStringEx> TConnectionOutageLog::Succeeded(const WCHAR* address, uint64_t nowMs) {
    if (m_failures == 0) return std::nullopt;
    TStringEx line;
    TStringEx::Format(line, u"Connection with directory %s back after %u failed tries in %u s\r\n",
                      address ? address : u"", m_failures, Seconds(nowMs - m_firstFailureMs));
    m_failures = 0;
    m_toldKinds = 0;
    return line;
}
