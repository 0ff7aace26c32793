// The directory stand-in program serves each client for what it does: a client that reads slowly keeps its
// session while one that never reads is ended; connections reset before they are accepted hold up nobody;
// sessions that never read hold about what their bound lets them, and give it back once they are ended.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/framing/mo_header.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/plain_client.h"
#include "tools/directory/client_bytes_testing.h"
#include "tools/directory/inet_directory_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using standin_testing::HelloHeader;
using standin_testing::RegistrationFrame;

// A receive buffer this small keeps what waits for a client at the directory's end.
constexpr int kSmallReceiveBuffer = 4096;

long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A client that passed the hello (no connection test) and registered an application, so that it is sent
// every change; the program has logged its registration, and `name` is its "connection N".
std::unique_ptr<TPlainClient> Registered(TChildProcess& program, uint16_t port, uint32_t n,
                                         std::string* name = nullptr) {
    auto client = std::make_unique<TPlainClient>(port, kSmallReceiveBuffer);
    const size_t from = program.LineCount();
    if (!client->Hello(0) || !client->Say(RegistrationFrame(GUID{0x5107FA00u + n, 0, 0, {}}))) return nullptr;
    const std::optional<std::string> line = program.WaitForLine(": RegisterApplication ", from, 30s);
    if (!line) return nullptr;
    if (name) *name = line->substr(0, line->find(':'));
    return client;
}

// The payload length of a frame's header; 0 for bytes that are none.
size_t FrameLength(const std::string& header) {
    TMOHeader frame;
    if (header.size() != TMOHeader::kSize) return 0;
    std::copy(header.begin(), header.end(), frame.bytes.begin());
    return frame.IsValid() ? frame.GetLength() : 0;
}

TEST_P(DirectoryProgramEndToEnd, AClientReadingSlowlyKeepsItsSessionWhileOneThatNeverReadsIsEnded) {
    TChildProcess& program = Standin().Program();
    StartDirectory({1, {}});
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    const TINetDirectoryOptions bounds;  // the program's own
    constexpr size_t kBacklog = 8u << 20;
    constexpr size_t kBytesPerSecond = 20 * 1024;
    constexpr uint32_t kSites = 20000;
    ASSERT_TRUE(Standin().Sites("update", 1, kSites, "first"));  // the sites exist from here on

    std::string slowName;
    std::string neverName;
    const std::unique_ptr<TPlainClient> slow = Registered(program, port, 1, &slowName);
    ASSERT_TRUE(slow);
    const std::unique_ptr<TPlainClient> never = Registered(program, port, 2, &neverName);
    ASSERT_TRUE(never);
    const auto start = Clock::now();
    // Updates of every site until the backlog waits for both; the first read whole shows what one weighs
    // (the frames before it are the registration's, far smaller).
    ASSERT_TRUE(Standin().Sites("update", 1, kSites, "measured"));
    size_t frame = 0;
    while (frame < kSites * 8) {
        frame = FrameLength(slow->Hear(TMOHeader::kSize, 30s));
        ASSERT_GT(frame, 0u);
        ASSERT_EQ(frame, slow->Hear(frame, 30s).size());
    }
    const size_t rounds = kBacklog / (TMOHeader::kSize + frame) + 1;
    const size_t backlog = rounds * (TMOHeader::kSize + frame);
    ASSERT_LT(backlog + TMOHeader::kSize + frame, bounds.sendQueueBytes) << "the bound would end them both";
    for (size_t round = 0; round < rounds; ++round)
        ASSERT_TRUE(Standin().Sites("update", 1, kSites, "round " + std::to_string(round)));

    // The slow client reads its backlog at its pace; the other reads nothing.
    const auto reading = Clock::now();
    std::optional<Clock::time_point> neverEnded;
    size_t read = 0;
    const auto giveUp = reading + std::chrono::seconds(backlog / kBytesPerSecond) + 60s;
    while (read < backlog && !slow->ClosedAt() && Clock::now() < giveUp) {
        const auto due = reading + std::chrono::milliseconds(read * 1000 / kBytesPerSecond);
        if (Clock::now() < due) {
            // Held to its pace; meanwhile the other client's end is watched for.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            const size_t from = neverEnded ? program.LineCount() : 0;
            if (program.WaitForLine(neverName + ": ended", from,
                                    std::min<std::chrono::milliseconds>(left, 50ms)) &&
                !neverEnded)
                neverEnded = Clock::now();
            continue;
        }
        read += slow->Drop(std::min<size_t>(4096, backlog - read));
    }
    std::cout << "the slow client read " << read << " of " << backlog << " bytes in "
              << Ms(Clock::now() - reading) << " ms\n";
    EXPECT_FALSE(slow->ClosedAt()) << "ended after " << read << " bytes";
    EXPECT_EQ(backlog, read);
    EXPECT_EQ(0u, program.CountLines(slowName + ": ended"));
    // The one that never read was ended once nothing of it was taken for the bound.
    EXPECT_EQ(1u, program.CountLines(neverName + ": ended: a send still under way and nothing of it taken"));
    ASSERT_TRUE(neverEnded);
    EXPECT_LE(*neverEnded - start, std::chrono::milliseconds(bounds.sendTimeoutMs) + 30s);
    EXPECT_TRUE(WaitUntil([&] { return never->DrainSeesEnd(); }));
}

// Connects and resets the connection at once (a close with a zero linger), so that the directory finds it
// reset when it comes to accept it.
void ConnectAndReset(uint16_t port) {
    TPlainClient client(port);
    if (!client.IsConnected()) return;
    const linger reset{1, 0};
    (void)::setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

TEST_P(DirectoryProgramEndToEnd, ConnectionsResetBeforeTheyAreAcceptedHoldUpNoOtherClient) {
    TChildProcess& program = Standin().Program();
    StartDirectory({1, {}});
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    constexpr size_t kResets = 1000;
    // The program is stopped meanwhile, so that every reset waits in its queue of connections to accept.
    program.Signal(SIGSTOP);
    for (size_t i = 0; i < kResets; ++i) ConnectAndReset(port);
    const auto start = Clock::now();
    TPlainClient good(port);
    ASSERT_TRUE(good.IsConnected());
    ASSERT_TRUE(good.Say(HelloHeader(TINetConnectionHeader::kConnectionRequest)));
    program.Signal(SIGCONT);
    const std::string answer = good.Hear(TINetConnectionHeader::kSize, 30s);
    const auto took = Clock::now() - start;
    std::cout << "a good client's connect and hello behind " << kResets << " resets: " << Ms(took) << " ms\n";
    EXPECT_EQ(HelloHeader(TINetConnectionHeader::kAccepted), answer);
    EXPECT_LE(took, 1s);
}

// Under the address sanitizer, what it keeps of freed memory (its quarantine) is the sanitizer's, not the
// program's: a small one keeps the program's own figures in sight.
void SmallSanitizerQuarantine() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string more = options ? std::string(options) + ":" : std::string();
    more += "quarantine_size_mb=16:allocator_release_to_os_interval_ms=100";
    (void)::setenv("ASAN_OPTIONS", more.c_str(), 1);  // the program started next reads it
}

TEST_P(DirectoryProgramEndToEnd, SessionsThatNeverReadHoldAboutTheirBoundAndGiveItBackOnceEnded) {
    SmallSanitizerQuarantine();
    TChildProcess& program = Standin().Program();
    StartDirectory({1, {}});
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    const pid_t pid = program.Pid();
    const size_t boundKib = TINetDirectoryOptions{}.sendQueueBytes >> 10;
    constexpr size_t kNonReaders = 8;
    constexpr size_t kSlackKib = 64 * 1024;
    ASSERT_TRUE(Standin().Sites("update", 1, 50000, "first"));  // the sites exist from here on
    const size_t residentBefore = ResidentKib(pid);
    ASSERT_GT(residentBefore, 0u);

    std::vector<std::unique_ptr<TPlainClient>> nonReaders;
    for (uint32_t i = 0; i < kNonReaders; ++i) {
        nonReaders.push_back(Registered(program, port, i));
        ASSERT_TRUE(nonReaders.back()) << i;
    }
    auto ended = [&] { return program.CountLines(": ended: "); };
    size_t mostResident = residentBefore;
    for (uint32_t round = 0; ended() < kNonReaders && round < 60; ++round) {
        ASSERT_TRUE(Standin().Sites("update", 1, 50000, "round " + std::to_string(round)));
        mostResident = std::max(mostResident, ResidentKib(pid));
    }
    ASSERT_TRUE(WaitUntil([&] { return ended() == kNonReaders; }));
    size_t residentAfter = 0;
    const bool given = WaitUntil([&] {
        residentAfter = ResidentKib(pid);
        return residentAfter <= residentBefore + kSlackKib;
    });
    std::cout << "resident KiB " << residentBefore << " -> at most " << mostResident << " with "
              << kNonReaders << " sessions that never read -> " << residentAfter << " once they were ended\n";
    // Over what the program held with its sites alone: the bound of each, one more for what is on its way
    // (the update being sent, the copies a registration makes), and a fixed amount.
    EXPECT_LE(mostResident, residentBefore + (kNonReaders + 1) * boundKib + kSlackKib);
    EXPECT_TRUE(given) << "not given back";
}

}  // namespace
}  // namespace e2e
