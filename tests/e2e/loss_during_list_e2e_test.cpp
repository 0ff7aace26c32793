// A backup applying a large list sees the connection's loss between the list's slices, as it would idle: the
// directory dropping the connection early in the first list is told at the next check, not once the list is
// applied; the reconnect follows 5 s later; a connection dropped again soon after that reconnect is told
// with how long it held, to the drop; and the store ends in step with the directory.
#include <string>

#include "failover/replicator.h"
#include "platform/base/code_page.h"
#include "platform/kernel/clock.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/sanitizer_build.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Large enough that in the sanitizer builds the first list goes on well past the check after a drop early in
// it (about a minute for the list under AddressSanitizer, on a busy machine). A third of that under
// ThreadSanitizer: the directory builds and sends the list before it answers the first check's liveness
// probe, and there, on a busy machine, 60,000 sites took longer than the probe's 3 s, so the check ended the
// connection before the drop; 20,000 still take several checks to apply there.
constexpr uint32_t kSites = kThreadSanitizer ? 20000 : 60000;
// A loss is told by the check after it; the rest is the slice in progress and a busy machine's margin.
constexpr ULONGLONG kToldWithinMs = CNORVVexaReplicator::kCheckPeriodMs + 5000;
constexpr ULONGLONG kReconnectWithinMs = CNORVVexaReplicator::kConnectPeriodMs + 5000;

// "... the connection held S s: ..." read from a line: S, or -1 when the line tells none.
long HeldSeconds(const std::u16string& line) {
    const std::string text = text::Utf16ToUtf8(line.c_str());
    const std::string held = "the connection held ";
    const size_t at = text.find(held);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + held.size()));
}

TEST_P(DirectoryProgramEndToEnd, ALossWhileALargeListIsAppliedIsToldAtTheNextCheckWithHowLongItHeld) {
    StartDirectory({kSites, Group()});
    IReplicator* replicator = StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    // Early in the list: a twentieth of it stored.
    ASSERT_TRUE(WaitUntil([&] { return Stored(SeedGuid(kSites / 20)) != nullptr; }, 180s));
    ASSERT_TRUE(Directory().Drop());
    const ULONGLONG dropped = GetTickCount64();
    ASSERT_TRUE(LoggedStarting(kLost));
    const size_t lost = FindStarting(kLost);
    ASSERT_GE(Host().journalAt[lost], dropped)
        << "the connection was lost before the drop: " << text::Utf16ToUtf8(Host().journal[lost].c_str());
    EXPECT_LE(Host().journalAt[lost] - dropped, kToldWithinMs) << "told once the list was applied";

    ASSERT_TRUE(Logged(kConnected, lost));
    const size_t reconnected = Find(kConnected, lost);
    const ULONGLONG connectedAt = Host().journalAt[reconnected];
    EXPECT_LE(connectedAt - Host().journalAt[lost], kReconnectWithinMs);
    PumpFor(1500ms);
    const ULONGLONG held = GetTickCount64() - connectedAt;
    // What the directory still sends is refused: the store is compared with what the lists brought.
    ASSERT_TRUE(Directory().SetRefusing(true));
    ASSERT_TRUE(Directory().Drop());
    const ULONGLONG droppedAgain = GetTickCount64();
    ASSERT_TRUE(LoggedStarting(kLost, reconnected));
    const size_t lostAgain = FindStarting(kLost, reconnected);
    EXPECT_LE(Host().journalAt[lostAgain] - droppedAgain, kToldWithinMs) << "told once the list was applied";
    const std::u16string& line = Host().journal[lostAgain];
    EXPECT_NEAR(HeldSeconds(line), static_cast<double>(held) / 1000, 1.5) << text::Utf16ToUtf8(line.c_str());

    // Once the thread has taken what it was handed (the lists' slices go first), every site is as the
    // directory holds it.
    EXPECT_EQ(replicator->KeepAlive(), S_OK);
    for (uint32_t i = 1; i <= kSites; i += kSites / 100) ASSERT_TRUE(InStep(SeedGuid(i))) << i;
    EXPECT_TRUE(InStep(SeedGuid(kSites)));
}

}  // namespace
}  // namespace e2e
