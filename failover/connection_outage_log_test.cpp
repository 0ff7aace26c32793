// What the replicator tells the host of failed connects: the first failure of each kind at once with the
// address and the cause, repeats at most once a minute, the return after failures, a fresh outage after it.
#include "failover/connection_outage_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appconn/inet/inet_proxy_stub.h"
#include "platform/base/code_page.h"

namespace {

constexpr const WCHAR* kAddress = u"127.0.0.1:7999";

TResult Failure(HRESULT cause) {
    TResult result(cause);
    result.SetCode(TINetProxyStub::kConnectFailed);
    return result;
}
const TResult kRefused = Failure(HRESULT_FROM_WIN32(WSAECONNREFUSED));
const TResult kRefusedByDirectory(VexaHr(0x8004000C));  // code 8, as the hello's refusal comes
const TResult kSilent = Failure(TINetProxyStub::kHelloNotAnswered);
const TResult kUnreachable = Failure(HRESULT_FROM_WIN32(WSAEHOSTUNREACH));

std::string Text(const std::optional<TStringEx>& line) {
    return line ? text::Utf16ToUtf8(static_cast<const WCHAR*>(*line)) : "(none)";
}

TEST(ConnectionOutageLog, ReadsTheKindAndTheCauseOfAFailedConnect) {
    struct Case {
        const char* name;
        TResult outcome;
        TConnectionOutageLog::Kind kind;
        const char* cause;
    };
    using Kind = TConnectionOutageLog::Kind;
    const Case cases[] = {
        {"nothing listens", kRefused, Kind::kRefused, "the connection was refused"},
        {"the hello refused", kRefusedByDirectory, Kind::kRefused, "the directory refused the application"},
        {"the hello unanswered", kSilent, Kind::kNotAnswered, "no answer to the hello within 10 s"},
        {"no route", kUnreachable, Kind::kUnreachable, "the host is unreachable"},
        {"a name that does not resolve", Failure(HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND)), Kind::kUnreachable,
         "the address does not resolve"},
        {"a later step", Failure(E_FAIL), Kind::kUnreachable,
         "the connection could not be set up (0x80004005)"},
        // Over DCOM the activation's own HRESULT is the cause.
        {"an activation error", TResult(VexaHr(0x800706BA)), Kind::kUnreachable, "error 0x800706BA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TConnectionOutageLog::KindOf(c.outcome), c.kind);
        EXPECT_EQ(text::Utf16ToUtf8(static_cast<const WCHAR*>(TConnectionOutageLog::CauseOf(c.outcome))),
                  c.cause);
    }
}

TEST(ConnectionOutageLog, TellsEachKindOnceThenOnceAMinuteAndTheReturn) {
    TConnectionOutageLog log(5000);
    uint64_t now = 1000000;
    std::vector<std::string> lines;
    const auto fail = [&](const TResult& outcome) {
        const auto line = log.Failed(kAddress, outcome, now);
        if (line) lines.push_back(Text(line));
        now += 5000;
    };
    fail(kRefused);
    for (int i = 0; i < 10; ++i) fail(kRefused);  // 50 s: nothing more to tell
    fail(kSilent);                                // a new kind: at once
    fail(kRefusedByDirectory);                    // refused again: within the minute of the last line
    for (int i = 0; i < 11; ++i) fail(kSilent);   // the minute after the last line ends on the last one
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Connection with directory 127.0.0.1:7999 failed: the connection was refused; trying "
                  "again every 5 s\r\n",
                  "Connection with directory 127.0.0.1:7999 failed: no answer to the hello within 10 s; "
                  "trying again every 5 s\r\n",
                  "Connection with directory 127.0.0.1:7999 still failing after 24 tries in 115 s: no "
                  "answer to the hello within 10 s\r\n"}));

    EXPECT_EQ(Text(log.Succeeded(kAddress, now)),
              "Connection with directory 127.0.0.1:7999 back after 24 failed tries in 120 s\r\n");
    EXPECT_EQ(Text(log.Succeeded(kAddress, now)), "(none)") << "no failure since";
    // A new outage tells its first failure again, whatever was told in the last one.
    EXPECT_EQ(Text(log.Failed(kAddress, kSilent, now + 1)),
              "Connection with directory 127.0.0.1:7999 failed: no answer to the hello within 10 s; trying "
              "again every 5 s\r\n");
}

}  // namespace
