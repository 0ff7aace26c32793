// The host's log of the connection names why it failed or ended and stays short: a directory that drops
// every connection a second after its hello (and connection test) leaves a few lines, each with its cause
// (over three minutes, with the real minute and with a minute shortened to 20 s); a hello answered with
// garbage, a connection the directory closes and one whose liveness check goes unanswered are each named.
// The log tells how long a lost connection held, a failed connect of another kind after a loss at once, and
// a loss after a told return at once. A stop that gives up the liveness probe tells no loss.
#include <signal.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "failover/connection_outage_log.h"
#include "platform/base/code_page.h"
#include "platform/kernel/clock.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// "log: Connection with directory 127.0.0.1:PORT "
std::u16string About(TDirectoryFixture& directory) {
    return u"log: Connection with directory " + directory.Address() + u":" +
           Utf16(std::to_string(directory.ConnectionType())) + u" ";
}

// What the module logged.
std::vector<std::u16string> ModuleLines(const failover_test::TRecordingHost& host) {
    std::vector<std::u16string> lines;
    for (const std::u16string& entry : host.journal)
        if (entry.rfind(u"log: ", 0) == 0) lines.push_back(entry);
    return lines;
}

// Each line is a connect, or ends with the cause: the directory's close.
void ExpectEachWithItsCause(const std::vector<std::u16string>& lines, const std::u16string& connected) {
    const std::u16string cause = u": the directory closed the connection\r\n";
    for (const std::u16string& line : lines) {
        if (line == connected) continue;
        EXPECT_TRUE(line.size() > cause.size() &&
                    line.compare(line.size() - cause.size(), cause.size(), cause) == 0)
            << text::Utf16ToUtf8(line.c_str());
    }
}

// With the real minute, for three minutes: the first connect, the first loss, the first reconnect and the
// loss after it (the last line said the connection was there) at once, then one line with the count each
// time a minute has passed since the last line, at the next loss.
TEST_P(DirectoryProgramEndToEnd, ThreeMinutesOfDropsAfterEachHelloLeaveAtMostSixLinesEachWithItsCause) {
    StartDirectory({1, Group()});
    ASSERT_TRUE(Standin().Echoed("dropafter 1"));
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    const ULONGLONG start = Host().journalAt[Find(kConnected)];
    PumpFor(180s);
    const std::vector<std::u16string> lines = ModuleLines(Host());
    EXPECT_GE(Standin().Program().CountLines("dropped 1000 ms after the hello"), 10u) << "it kept dropping";
    EXPECT_LE(lines.size(), 6u);
    ASSERT_GE(lines.size(), 5u) << "connected, lost, connected, lost, the count";
    ExpectEachWithItsCause(lines, kConnected);
    EXPECT_EQ(lines[1].rfind(kLost, 0), 0u);
    const std::u16string count = About(Directory()) + u"still failing after ";
    const size_t reconnected = Find(kConnected, Find(kConnected) + 1);
    ASSERT_LT(reconnected, FindStarting(count)) << "the count is told";
    EXPECT_GE(Host().journalAt[FindStarting(count)] - Host().journalAt[reconnected], 60000u)
        << "a minute after the last line";
    EXPECT_GE(Host().journalAt[FindStarting(count)] - start, 60000u);
}

// Three "minutes" of 20 s against the real checks and connects: the throttle at a third of its time.
TEST_P(DirectoryProgramEndToEnd, ThreeMinutesOfDropsLeaveAtMostFiveLinesEachWithItsCause) {
    const failover_testing::ShortOutageMinute minute(20000);
    StartDirectory({1, Group()});
    ASSERT_TRUE(Standin().Echoed("dropafter 1"));
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    PumpFor(60s);
    const std::vector<std::u16string> lines = ModuleLines(Host());
    EXPECT_GE(Standin().Program().CountLines("dropped 1000 ms after the hello"), 3u) << "it kept dropping";
    EXPECT_LE(lines.size(), 5u);
    ExpectEachWithItsCause(lines, kConnected);
    EXPECT_LT(FindStarting(About(Directory()) + u"still failing after "), Host().journal.size())
        << "the count told";
}

TEST_P(DirectoryProgramEndToEnd, AHelloAnsweredWithGarbageIsNamedInTheLogAndTheReturnFollows) {
    StartDirectory({1, Group()});
    ASSERT_TRUE(Standin().Echoed("hello garbage"));
    StartReplicator(0);
    const std::u16string garbage =
        About(Directory()) +
        u"failed: the directory answered the hello with something other than a hello "
        u"answer; trying again every 5 s\r\n";
    ASSERT_TRUE(Logged(garbage));
    ASSERT_TRUE(Standin().Echoed("hello normal"));
    ASSERT_TRUE(Logged(kConnected, Find(garbage)));
    EXPECT_EQ(Host().Count(garbage), 1u);
    EXPECT_LT(FindStarting(About(Directory()) + u"back after ", Find(garbage)), Find(kConnected));
}

// The cause of a loss: the directory closing the connection, a directory that stops answering. The close
// comes once the directory has read the backup's registration, the last the backup sends before its check:
// closed with bytes of the backup still unread, the connection is reset, not closed (as a busy machine's
// directory did before it read the registration), and the backup rightly tells a reset.
TEST_P(DirectoryProgramEndToEnd, ALostConnectionIsToldWithItsCause) {
    struct Case {
        const char* name;
        std::function<bool(TDirectoryFixture&)> end;
        const char16_t* cause;
    };
    const auto closeAllRead = [this](TDirectoryFixture& d) {
        return WaitUntil([&] { return d.Registrations() >= 1; }) && d.Drop();
    };
    const Case cases[] = {
        {"closed", closeAllRead, u"the directory closed the connection"},
        {"silent", [](TDirectoryFixture& d) { return d.SetSilent(true); },
         u"no answer to the liveness check within 3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        StartDirectory({1, Group()});
        StartReplicator(0);
        ASSERT_TRUE(Logged(kConnected));
        ASSERT_TRUE(c.end(Directory()));
        EXPECT_TRUE(Logged(std::u16string(kLost) + c.cause + u"\r\n"));
    }
}

// Connections dropped a second after their hello: the loss after the first told reconnect is told at once,
// with the second the connection held (not the ten of the check that found it).
TEST_P(DirectoryProgramEndToEnd, ALossTellsHowLongTheConnectionHeld) {
    StartDirectory({1, Group()});
    ASSERT_TRUE(Standin().Echoed("dropafter 1"));
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    EXPECT_TRUE(
        Logged(std::u16string(kLost) + u"the connection held 1 s: the directory closed the connection\r\n"))
        << ::testing::PrintToString(ModuleLines(Host()).size());
}

// After a loss, reconnects failing on a garbage hello are told at once: a kind not told since the loss.
TEST_P(DirectoryProgramEndToEnd, AGarbageHelloAfterALossIsToldAtOnce) {
    ASSERT_NO_FATAL_FAILURE(LoseTheConnectionAfter("hello garbage"));
    const ULONGLONG lost = Host().journalAt[FindStarting(kLost)];
    const std::u16string garbage =
        About(Directory()) +
        u"failed: the directory answered the hello with something other than a hello answer; trying again "
        u"every 5 s\r\n";
    ASSERT_TRUE(Logged(garbage));
    EXPECT_LE(Host().journalAt[Find(garbage)] - lost, 15000u) << "told at the first failed reconnect";
}

// Refused reconnects, the return told, then the directory gone: the loss is told, not held back as a
// failure of the outage the return ended.
TEST_P(DirectoryProgramEndToEnd, ALossAfterAToldReturnIsToldAtOnce) {
    ASSERT_NO_FATAL_FAILURE(LoseTheConnectionAfter("refuse on"));
    // A refusal is a kind of its own after the loss: told at the first refused try.
    ASSERT_TRUE(LoggedStarting(About(Directory()) + u"failed: the directory refused the application"));
    ASSERT_TRUE(Standin().Echoed("refuse off"));
    const std::u16string back = About(Directory()) + u"back after ";
    ASSERT_TRUE(LoggedStarting(back));
    ASSERT_TRUE(Logged(kConnected, FindStarting(back)));
    const size_t returned = Find(kConnected, FindStarting(back));
    ASSERT_TRUE(Standin().Program().Send("quit"));
    const ULONGLONG quit = GetTickCount64();
    ASSERT_TRUE(LoggedStarting(kLost, returned + 1));
    EXPECT_LE(Host().journalAt[FindStarting(kLost, returned + 1)] - quit, 15000u);
}

// "... back after T failed tries in S s..." (or "1 failed try") read from a line: T and S.
std::pair<unsigned long, unsigned long> TriesAndSeconds(const std::u16string& line) {
    const std::string text = text::Utf16ToUtf8(line.c_str());
    const size_t after = text.find("back after ");
    const size_t in = text.find(" in ", after);
    if (after == std::string::npos || in == std::string::npos) return {0, 0};
    return {std::stoul(text.substr(after + 11)), std::stoul(text.substr(in + 4))};
}

// A loss, refused reconnects and the return told: it counts the loss and the refusals. Then the connection
// dropped at once and refused again, then taken: that return, held back until the connection holds (a
// minute of 20 s here), counts the same way only the loss after the told return and the refusals since,
// and only the time from that loss to the connect.
TEST_P(DirectoryProgramEndToEnd, TheFiguresAfterAToldReturnCountOnlyWhatCameSince) {
    const failover_testing::ShortOutageMinute minute(20000);
    TChildProcess& program = Standin().Program();
    ASSERT_NO_FATAL_FAILURE(LoseTheConnectionAfter("refuse on"));
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines("hello refused") >= 3; }));
    ASSERT_TRUE(Standin().Echoed("refuse off"));
    const std::u16string back = About(Directory()) + u"back after ";
    ASSERT_TRUE(LoggedStarting(back));
    ASSERT_TRUE(Logged(kConnected, FindStarting(back)));
    const size_t returned = Find(kConnected, FindStarting(back));
    EXPECT_EQ(TriesAndSeconds(Host().journal[FindStarting(back)]).first,
              program.CountLines("hello refused") + 1)
        << "the loss and the refusals since";

    ASSERT_TRUE(Standin().Echoed("refuse on"));
    const size_t refusedBefore = program.CountLines("hello refused");
    const ULONGLONG dropped = GetTickCount64();
    ASSERT_TRUE(Directory().Drop());
    ASSERT_TRUE(LoggedStarting(std::u16string(kLost) + u"the connection held ", returned + 1));
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines("hello refused") >= refusedBefore + 2; }));
    ASSERT_TRUE(Standin().Echoed("refuse off"));
    ASSERT_TRUE(LoggedStarting(back, returned + 1));
    const size_t told = FindStarting(back, returned + 1);
    const size_t refusedSince = program.CountLines("hello refused") - refusedBefore;
    const auto [tries, seconds] = TriesAndSeconds(Host().journal[told]);
    EXPECT_EQ(tries, refusedSince + 1) << "the loss and the refusals since";
    // The connect came a minute (20 s) or more before the line.
    EXPECT_LE(seconds * 1000, Host().journalAt[told] - 20000 - dropped)
        << text::Utf16ToUtf8(Host().journal[told].c_str());
}

// The host as a process, stopped while the connection check's liveness probe waits on a directory that
// answers nothing: the stop gives the probe up, and that is no loss of the connection.
TEST_P(DirectoryProgramEndToEnd, AStopWhileTheLivenessProbeWaitsIsNotToldAsALoss) {
    StartDirectory({3, Group()});
    TDirectoryProcess& directory = Standin();
    TChildProcess& program = directory.Program();
    TChildProcess host;
    ASSERT_TRUE(host.Start(VEXA_HOST_PATH, HostAsBackup()));
    ASSERT_TRUE(host.WaitForLine("Connection established with directory", 0, 20s))
        << ::testing::PrintToString(host.Lines());
    ASSERT_TRUE(directory.Echoed("silent on"));
    // The next check's probe (GetEntity) waits up to 3 s for its answer.
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines("GetEntity not answered (silent)") > 0; }, 20s))
        << directory.Journal();
    EXPECT_TRUE(StopsWithin(host, 5s));
    EXPECT_EQ(host.CountLines("Connection lost with directory"), 0u)
        << ::testing::PrintToString(host.Lines());
}

}  // namespace
}  // namespace e2e
