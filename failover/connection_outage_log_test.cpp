// What the replicator tells the host of its connection: the first failure of each kind at once with the
// address and the cause, repeats at most once a minute, the return after failures, a fresh outage after it;
// a connection that keeps breaking soon after its connect the same way, its return once it has held.
#include "failover/connection_outage_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "appconn/dcom/dcom_directory_proxy.h"
#include "appconn/directory_application.h"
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
const TResult kGarbage = Failure(TINetProxyStub::kNoHelloAnswer);

TResult Loss(HRESULT cause) {
    TResult result(cause);
    result.SetCode(TINetProxyStub::kConnectionLost);
    return result;
}
const TResult kClosed = Loss(TINetProxyStub::kClosedByDirectory);

TResult Activation(HRESULT refused) {
    TResult result(refused);
    result.SetCode(TDCOMDirectoryProxy::kActivationFailed);
    return result;
}

std::string Text(const std::optional<TStringEx>& line) {
    return line ? text::Utf16ToUtf8(static_cast<const WCHAR*>(*line)) : "(none)";
}

std::vector<std::string> Lines(const std::vector<TStringEx>& lines) {
    std::vector<std::string> texts;
    for (const TStringEx& line : lines) texts.push_back(text::Utf16ToUtf8(static_cast<const WCHAR*>(line)));
    return texts;
}

// What the log told, in order, whether a call gave one line, none or several.
struct TToldLines {
    std::vector<std::string> lines;
    void Add(const std::optional<TStringEx>& line) {
        if (line) lines.push_back(Text(line));
    }
    void Add(const std::vector<TStringEx>& told) {
        for (const std::string& line : Lines(told)) lines.push_back(line);
    }
};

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
        {"the hello answered with garbage", kGarbage, Kind::kBroken,
         "the directory answered the hello with something other than a hello answer"},
        {"closed in the hello", Failure(TINetProxyStub::kClosedInHello), Kind::kBroken,
         "the directory closed the connection in the hello"},
        {"the test not started", Failure(TINetProxyStub::kTestNotStarted), Kind::kBroken,
         "the connection test did not start"},
        {"the test broken off", Failure(TINetProxyStub::kTestBrokeOff), Kind::kBroken,
         "the connection test broke off before its end"},
        {"the test not answered", Failure(TINetProxyStub::kTestTooLong), Kind::kNotAnswered,
         "the connection test took longer than 30 s"},
        {"no service on the connection", Failure(TINetProxyStub::kServiceNotBound), Kind::kBroken,
         "the service could not be bound on the connection"},
        {"a name that does not resolve", Failure(HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND)), Kind::kUnreachable,
         "the address does not resolve"},
        {"a later step", Failure(E_FAIL), Kind::kUnreachable,
         "the connection could not be set up (0x80004005)"},
        // Over DCOM: the host's ping, the activation's own HRESULT.
        {"no ping answer", TResult(TDCOMDirectoryProxy::kHostUnreachable, GUID_NULL), Kind::kUnreachable,
         "the host does not answer a ping"},
        {"an activation error", Activation(VexaHr(0x800706BA)), Kind::kUnreachable,
         "the directory could not be activated over DCOM (0x800706BA)"},
        {"another HRESULT", TResult(VexaHr(0x800706BA)), Kind::kUnreachable, "error 0x800706BA"},
        // A call of the connect its transport did not send: the loss that stopped it, or the call.
        {"lost as it was made", kClosed, Kind::kBroken,
         "the connection was lost as it was made: the directory closed the connection"},
        {"the registration not sent", TResult(TDirectoryApplication::kRegistrationNotSent), Kind::kBroken,
         "the registration could not be sent to the directory"},
        {"the connect not sent", TResult(TDirectoryApplication::kConnectNotSent), Kind::kUnreachable,
         "the connect could not be sent to the directory"},
        {"no transport", TResult(TDirectoryApplication::kNoTransport), Kind::kUnreachable,
         "no transport could be made for the connection"},
        {"nothing tried", TResult(static_cast<HRESULT>(1)), Kind::kUnreachable,
         "no connect was tried (no address, or not the connection's thread)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TConnectionOutageLog::KindOf(c.outcome), c.kind);
        EXPECT_EQ(text::Utf16ToUtf8(static_cast<const WCHAR*>(TConnectionOutageLog::CauseOf(c.outcome))),
                  c.cause);
    }
}

TEST(ConnectionOutageLog, ReadsTheCauseOfALostConnection) {
    const std::pair<TResult, const char*> cases[] = {
        {kClosed, "the directory closed the connection"},
        {Loss(HRESULT_FROM_WIN32(WSAECONNRESET)), "the connection was reset"},
        {Loss(TINetProxyStub::kNotAlive), "no answer to the liveness check within 3 s"},
        {Loss(TINetProxyStub::kSendBoundReached), "a send took longer than 8 s"},
        {Loss(TINetProxyStub::kCallsNotTaken),
         "closed by this side: the application took no more of the directory's calls"},
        {Loss(HRESULT_FROM_WIN32(WSAECONNABORTED)),
         "closed by this side: the directory sent a frame above the maximum length"},
        {Loss(HRESULT_FROM_WIN32(WSAENETDOWN)), "error 0x80072742"},
        // Over DCOM the failed call's HRESULT is the cause.
        {TResult(VexaHr(0x800706BA)), "error 0x800706BA"},
    };
    for (const auto& [cause, text] : cases)
        EXPECT_EQ(text::Utf16ToUtf8(static_cast<const WCHAR*>(TConnectionOutageLog::LossCauseOf(cause))),
                  text);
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

    EXPECT_EQ(Lines(log.Connected(kAddress, now)),
              (std::vector<std::string>{
                  "Connection with directory 127.0.0.1:7999 back after 24 failed tries in 120 s\r\n",
                  "Connection established with directory\r\n"}));
    EXPECT_EQ(Text(log.Held(kAddress, now + TConnectionOutageLog::kMinuteMs)), "(none)")
        << "the return was told at the connect";
    EXPECT_EQ(Lines(log.Connected(kAddress, now)),
              std::vector<std::string>{"Connection established with directory\r\n"})
        << "no failure since";
    // A new outage tells its first failure again, whatever was told in the last one.
    EXPECT_EQ(Text(log.Failed(kAddress, kSilent, now + 1)),
              "Connection with directory 127.0.0.1:7999 failed: no answer to the hello within 10 s; trying "
              "again every 5 s\r\n");
}

// A directory that takes each connect and drops it soon after: the first loss, the first reconnect and the
// loss after it at once, then a line a minute, a failed set-up of another kind at once, held-back
// reconnects told once a connection holds a minute. The figures count from the loss after the told
// reconnect: the 10 s the connection was told up are not the outage's.
TEST(ConnectionOutageLog, AConnectionThatKeepsBreakingIsToldLikeFailedConnects) {
    TConnectionOutageLog log(5000);
    uint64_t now = 1000000;
    TToldLines told;
    auto& lines = told.lines;
    const auto tell = [&](const auto& line) { told.Add(line); };
    tell(log.Connected(kAddress, now));
    for (int cycle = 0; cycle < 12; ++cycle) {  // 3 minutes: a connection of 10 s, a reconnect 5 s later
        now += 10000;
        tell(log.Lost(kAddress, kClosed, now, now));
        now += 5000;
        if (cycle == 6) {
            tell(log.Failed(kAddress, kGarbage, now));  // a try that broke in its set-up: the same kind
            now += 5000;
        }
        tell(log.Connected(kAddress, now));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Connection established with directory\r\n",
                  "Connection lost with directory: the directory closed the connection\r\n",
                  "Connection established with directory\r\n",
                  // The last line said the connection was there: its loss is told at once.
                  "Connection lost with directory: the connection held 10 s: the directory closed the "
                  "connection\r\n",
                  "Connection with directory 127.0.0.1:7999 still failing after 5 tries in 60 s: lost 10 s "
                  "after the connect: the directory closed the connection\r\n",
                  // Another kind than the losses: at once.
                  "Connection with directory 127.0.0.1:7999 failed: the directory answered the hello with "
                  "something other than a hello answer; trying again every 5 s\r\n",
                  "Connection with directory 127.0.0.1:7999 still failing after 11 tries in 140 s: lost 10 "
                  "s after the connect: the directory closed the connection\r\n"}));
    lines.clear();
    for (int check = 1; check <= 6; ++check) tell(log.Held(kAddress, now + check * 10000));
    EXPECT_EQ(lines, std::vector<std::string>{"Connection with directory 127.0.0.1:7999 back after 12 failed "
                                              "tries in 160 s; the connection has held for 60 s\r\n"});
    // Held for good: a loss starts a new outage, told at once, and its first reconnect too.
    now += 120000;
    EXPECT_EQ(Text(log.Lost(kAddress, kClosed, now, now)),
              "Connection lost with directory: the directory closed the connection\r\n");
    EXPECT_EQ(Lines(log.Connected(kAddress, now + 5000)),
              std::vector<std::string>{"Connection established with directory\r\n"});
}

// A loss after a told return is told at once, with how long the connection held up to its loss (not up to
// the check that found it); failed connects of any kind after it are told at once again.
TEST(ConnectionOutageLog, ALossAfterAToldReturnIsToldAtOnceAndTheFailuresAfterItToo) {
    TConnectionOutageLog log(5000);
    uint64_t now = 1000000;
    EXPECT_NE(Text(log.Failed(kAddress, kRefused, now)), "(none)");
    EXPECT_EQ(Lines(log.Connected(kAddress, now += 5000)).size(), 2u) << "the return and the connect";
    const uint64_t connected = now;
    EXPECT_EQ(
        Text(log.Lost(kAddress, kClosed, now += 10000, connected + 1400)),
        "Connection lost with directory: the connection held 1 s: the directory closed the connection\r\n");
    EXPECT_EQ(
        Text(log.Failed(kAddress, kGarbage, now += 5000)),
        "Connection with directory 127.0.0.1:7999 failed: the directory answered the hello with something "
        "other than a hello answer; trying again every 5 s\r\n");
    EXPECT_EQ(
        Text(log.Failed(kAddress, kRefused, now += 5000)),
        "Connection with directory 127.0.0.1:7999 failed: the connection was refused; trying again every "
        "5 s\r\n")
        << "told before the return, not since";
    EXPECT_TRUE(log.Connected(kAddress, now += 5000).empty()) << "a connect of the outage was told already";
}

// Refused tries, the return told, a connection that held 30 s, refused tries again and a return held back
// until the connection holds: read in order, the lines count each failed try and each second once.
TEST(ConnectionOutageLog, TheFiguresAfterAToldReturnCountOnlyTheirOwnOutage) {
    TConnectionOutageLog log(5000);
    uint64_t now = 1000000;
    TToldLines told;
    auto& lines = told.lines;
    const auto tell = [&](const auto& line) { told.Add(line); };
    for (int i = 0; i < 3; ++i, now += 5000) tell(log.Failed(kAddress, kRefused, now));
    tell(log.Connected(kAddress, now += 5000));
    // Up 30 s; the check finds the loss 10 s after it.
    const uint64_t lost = now + 30000;
    tell(log.Lost(kAddress, kClosed, now = lost + 10000, lost));
    for (int i = 0; i < 4; ++i) tell(log.Failed(kAddress, kRefused, now += 5000));
    tell(log.Connected(kAddress, now += 5000));
    for (int check = 1; check <= 6; ++check) tell(log.Held(kAddress, now + check * 10000));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Connection with directory 127.0.0.1:7999 failed: the connection was refused; trying "
                  "again every 5 s\r\n",
                  "Connection with directory 127.0.0.1:7999 back after 3 failed tries in 20 s\r\n",
                  "Connection established with directory\r\n",
                  "Connection lost with directory: the connection held 30 s: the directory closed the "
                  "connection\r\n",
                  "Connection with directory 127.0.0.1:7999 failed: the connection was refused; trying "
                  "again every 5 s\r\n",
                  // The loss and the four refusals, from the loss to the connect that held.
                  "Connection with directory 127.0.0.1:7999 back after 5 failed tries in 35 s; the "
                  "connection has held for 60 s\r\n"}));
    EXPECT_EQ(20u + 30u + 35u, (now - 1000000) / 1000) << "the seconds told add up to the time gone";
}

// Two refusals after a loss, then a connect: the loss is the outage's first failed try, whether it opened
// a new outage (the return told at the connect) or came right after a told return (the return held back
// until the connection holds); its time counts from the loss.
TEST(ConnectionOutageLog, TheLossIsTheOutagesFirstFailedTryOnEveryPath) {
    struct Case {
        const char* name;
        bool afterToldReturn;
        std::vector<std::string> told;  // from the connect after the refusals on
    };
    const Case cases[] = {
        {"a loss that opens an outage",
         false,
         {"Connection with directory 127.0.0.1:7999 back after 3 failed tries in 20 s\r\n",
          "Connection established with directory\r\n"}},
        {"a loss after a told return",
         true,
         {"Connection with directory 127.0.0.1:7999 back after 3 failed tries in 20 s; the connection "
          "has held for 60 s\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConnectionOutageLog log(5000);
        uint64_t now = 1000000;
        if (c.afterToldReturn) {
            EXPECT_NE(Text(log.Failed(kAddress, kRefused, now)), "(none)");
        }
        EXPECT_EQ(Lines(log.Connected(kAddress, now += 5000)).back(),
                  "Connection established with directory\r\n");
        const uint64_t lost = now += 30000;
        EXPECT_NE(Text(log.Lost(kAddress, kClosed, now += 5000, lost)), "(none)");
        for (int i = 0; i < 2; ++i) (void)log.Failed(kAddress, kRefused, now += 5000);
        TToldLines told;
        told.Add(log.Connected(kAddress, now += 5000));
        for (int check = 1; check <= 6; ++check) told.Add(log.Held(kAddress, now + check * 10000));
        EXPECT_EQ(told.lines, c.told);
    }
}

// Every line with a count and a noun reads in the singular for one.
TEST(ConnectionOutageLog, ACountOfOneReadsInTheSingular) {
    struct Case {
        const char* name;
        std::function<std::vector<TStringEx>(TConnectionOutageLog&)> told;  // the last call's lines
        const char* line;
    };
    const auto one = [](const std::optional<TStringEx>& line) {
        return line ? std::vector<TStringEx>{*line} : std::vector<TStringEx>{};
    };
    const Case cases[] = {
        {"one refusal, then the return",
         [](TConnectionOutageLog& log) {
             (void)log.Failed(kAddress, kRefused, 0);
             return log.Connected(kAddress, 5000);
         },
         "Connection with directory 127.0.0.1:7999 back after 1 failed try in 5 s\r\n"},
        {"two refusals, then the return",
         [](TConnectionOutageLog& log) {
             (void)log.Failed(kAddress, kRefused, 0);
             (void)log.Failed(kAddress, kRefused, 5000);
             return log.Connected(kAddress, 10000);
         },
         "Connection with directory 127.0.0.1:7999 back after 2 failed tries in 10 s\r\n"},
        {"a loss after a told return, then a connection that holds",
         [&one](TConnectionOutageLog& log) {
             (void)log.Failed(kAddress, kRefused, 0);
             (void)log.Connected(kAddress, 5000);
             (void)log.Lost(kAddress, kClosed, 10000, 10000);
             (void)log.Connected(kAddress, 15000);
             return one(log.Held(kAddress, 75000));
         },
         "Connection with directory 127.0.0.1:7999 back after 1 failed try in 5 s; the connection has "
         "held for 60 s\r\n"},
        {"refusals for a minute",
         [&one](TConnectionOutageLog& log) {
             (void)log.Failed(kAddress, kRefused, 0);
             return one(log.Failed(kAddress, kRefused, 60000));
         },
         "Connection with directory 127.0.0.1:7999 still failing after 2 tries in 60 s: the connection was "
         "refused\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConnectionOutageLog log(5000);
        const std::vector<std::string> lines = Lines(c.told(log));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.line);
    }
}

}  // namespace
