// The directory stand-in program serves each client for what it does: clients that read slowly keep their
// sessions whatever their receive buffers while ones that never read are ended, however little they are
// sent; connections reset before they are accepted hold up nobody; sessions that never read hold about what
// their bound lets them, and give it back once they are ended; past its descriptors, the program refuses
// connections with a log line and serves the others.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/framing/mo_header.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/plain_client.h"
#include "tests/e2e/program_memory.h"
#include "tools/directory/client_bytes_testing.h"
#include "tools/directory/inet_directory_server.h"
#include "tools/directory/reader_pace.h"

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
                                         std::string* name = nullptr,
                                         int receiveBuffer = kSmallReceiveBuffer) {
    auto client = std::make_unique<TPlainClient>(port, receiveBuffer);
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

// Clients of the program that read what waits for them on a thread of their own, at a pace, each after a
// first part read as fast as it comes, from Add (so that none waits while others are registered) until Stop;
// Readers() once stopped.
class TPacedReaders {
public:
    struct Reader {
        const char* what = "";
        std::unique_ptr<TPlainClient> client;
        std::string name;
        size_t fastFirst = 0;
        size_t read = 0;
        std::optional<Clock::time_point> pacedFrom;
    };

    explicit TPacedReaders(size_t bytesPerSecond)
        : m_bytesPerSecond(bytesPerSecond), m_thread([this] { Run(); }) {}
    ~TPacedReaders() { Stop(); }

    void Add(Reader reader) {
        std::lock_guard hold(m_lock);
        m_readers.push_back(std::move(reader));
    }
    const std::vector<Reader>& Readers() const { return m_readers; }

    void Stop() {
        {
            std::lock_guard hold(m_lock);
            m_bStop = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run() {
        std::unique_lock hold(m_lock);
        while (!m_bStop) {
            for (Reader& reader : m_readers) {
                if (reader.client->ClosedAt()) continue;
                if (reader.read < reader.fastFirst) {
                    reader.read += reader.client->Drop(reader.fastFirst - reader.read);
                    continue;
                }
                if (!reader.pacedFrom) reader.pacedFrom = Clock::now();
                // What the pace allows by now, a step at a time: on average the pace, never more.
                const size_t paced = reader.read - reader.fastFirst;
                const auto due =
                    *reader.pacedFrom + std::chrono::milliseconds(paced * 1000 / m_bytesPerSecond);
                if (Clock::now() >= due) reader.read += reader.client->Drop(kStep);
            }
            m_stopped.wait_for(hold, 20ms, [&] { return m_bStop; });
        }
    }

    static constexpr size_t kStep = 1024;
    std::vector<Reader> m_readers;
    const size_t m_bytesPerSecond;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_bStop = false;
    std::thread m_thread;
};

// A client's system announces room in a full receive buffer only once a good part of it is free, so a
// slow reader's directory sees nothing taken for long; the larger the buffer, the longer. Readers at 4 KB/s
// with the system's buffer (one after a first 8 MB read at full speed), 1 MiB, 4 MiB and 4 KiB keep their
// sessions past many times the program's idle bound (shortened here), while clients that read nothing, with
// a small buffer and the system's, are ended.
TEST_P(DirectoryProgramEndToEnd,
       ClientsReadingAt4KBsKeepTheirSessionsWhateverTheirBufferWhileNonReadersAreEnded) {
    constexpr auto kIdle = 2s;
    Standin().AddArguments({"--send-timeout-ms", std::to_string(Ms(kIdle))});
    TChildProcess& program = Standin().Program();
    StartDirectory({1, {}});
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    const TINetDirectoryOptions bounds;  // the program's own, but for the idle bound
    constexpr size_t kBytesPerSecond = 4 * 1024;
    // More than the largest receive buffer and the program's send buffer take, with what the pace reads.
    constexpr size_t kBacklog = 16u << 20;
    constexpr uint32_t kSites = 20000;
    constexpr auto kReading = 30s;
    ASSERT_TRUE(Standin().Sites("update", 1, kSites, "first"));  // the sites exist from here on

    TPacedReaders::Reader first;
    first.what = "the system's buffer, after 8 MB at full speed";
    first.fastFirst = 8u << 20;
    first.client = Registered(program, port, 0, &first.name, 0);
    ASSERT_TRUE(first.client);
    // The first update read whole shows what one weighs (the frames before it are the registration's, far
    // smaller).
    ASSERT_TRUE(Standin().Sites("update", 1, kSites, "measured"));
    size_t frame = 0;
    while (frame < kSites * 8) {
        frame = FrameLength(first.client->Hear(TMOHeader::kSize, 30s));
        ASSERT_GT(frame, 0u);
        ASSERT_EQ(frame, first.client->Hear(frame, 30s).size());
    }
    const size_t rounds = kBacklog / (TMOHeader::kSize + frame) + 1;
    ASSERT_LT(rounds * (TMOHeader::kSize + frame) + TMOHeader::kSize + frame, bounds.sendQueueBytes)
        << "the bound would end them all";
    const auto start = Clock::now();
    TPacedReaders pace(kBytesPerSecond);
    pace.Add(std::move(first));
    const struct {
        const char* what;
        int receiveBuffer;
    } others[] = {
        {"the system's buffer", 0}, {"1 MiB", 1 << 20}, {"4 MiB", 4 << 20}, {"4 KiB", kSmallReceiveBuffer}};
    uint32_t n = 0;
    for (const auto& other : others) {
        TPacedReaders::Reader reader;
        reader.what = other.what;
        reader.client = Registered(program, port, ++n, &reader.name, other.receiveBuffer);
        ASSERT_TRUE(reader.client) << other.what;
        pace.Add(std::move(reader));
    }
    std::string neverSmall;
    std::string neverLarge;
    const std::unique_ptr<TPlainClient> small = Registered(program, port, 10, &neverSmall);
    const std::unique_ptr<TPlainClient> large = Registered(program, port, 11, &neverLarge, 0);
    ASSERT_TRUE(small && large);

    for (size_t round = 0; round < rounds; ++round)
        ASSERT_TRUE(Standin().Sites("update", 1, kSites, "round " + std::to_string(round)));

    // The readers read on for a while past the last update, until the two that read nothing were ended.
    const auto queued = Clock::now();
    std::optional<Clock::time_point> smallEnded;
    std::optional<Clock::time_point> largeEnded;
    const auto giveUp = queued + 150s;
    while ((Clock::now() < queued + kReading || !smallEnded || !largeEnded) && Clock::now() < giveUp) {
        for (auto [name, ended] :
             {std::pair{&neverSmall, &smallEnded}, std::pair{&neverLarge, &largeEnded}}) {
            if (!*ended && program.WaitForLine(*name + ": ended", 0, 50ms)) *ended = Clock::now();
        }
    }
    pace.Stop();
    for (const TPacedReaders::Reader& reader : pace.Readers()) {
        SCOPED_TRACE(reader.what);
        std::cout << reader.what << ": " << reader.read << " bytes read in " << Ms(Clock::now() - start)
                  << " ms\n";
        EXPECT_FALSE(reader.client->ClosedAt()) << "ended after " << reader.read << " bytes";
        EXPECT_EQ(0u, program.CountLines(reader.name + ": ended"));
        EXPECT_GT(reader.read, reader.fastFirst) << "it read at its pace";
    }
    // Those that never read were ended once they took nothing for the bound and for what they took before
    // (a receive buffer's worth at most) at 2 KB/s. Their last take came before the last update was queued,
    // which is slow under the sanitizers: that is where the bound counts from.
    constexpr const char* kEnded = ": ended: a send still under way and nothing of it taken";
    EXPECT_EQ(1u, program.CountLines(neverSmall + kEnded));
    EXPECT_EQ(1u, program.CountLines(neverLarge + kEnded));
    ASSERT_TRUE(smallEnded && largeEnded);
    std::cout << "never reading, 4 KiB: " << Ms(*smallEnded - queued)
              << " ms, the system's buffer: " << Ms(*largeEnded - queued)
              << " ms after the last update was queued\n";
    EXPECT_LE(*smallEnded - queued, kIdle + 30s);
    EXPECT_LE(*largeEnded - queued, kIdle + 100s);  // about 128 KiB taken, read at 2 KB/s
    EXPECT_TRUE(WaitUntil([&] { return small->DrainSeesEnd() && large->DrainSeesEnd(); }));
}

// Clients that never read, sent a small update every 2 s that their system's buffers and the program's
// take whole: nothing waits in the program's queue, yet each is ended once it took nothing for the idle
// bound (shortened here) plus the time what its system took would keep a reader at the pace credited busy,
// as the README's rule has it; a client that reads every update keeps its session.
TEST_P(DirectoryProgramEndToEnd, NonReadersOfSmallUpdatesAreEndedWithinTheRuleWhileAReaderIsServed) {
    constexpr auto kIdle = 2s;
    Standin().AddArguments({"--send-timeout-ms", std::to_string(Ms(kIdle))});
    TChildProcess& program = Standin().Program();
    StartDirectory({1, {}});
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    constexpr uint32_t kSites = 20;
    constexpr size_t kNonReaders = 3;
    // What a loaded machine may add before the end shows in the program's log.
    constexpr auto kSlack = 10s;
    ASSERT_TRUE(Standin().Sites("update", 1, kSites, "first"));

    struct NonReader {
        std::unique_ptr<TPlainClient> client;
        std::string name;
        size_t taken = 0;  // by its system: the hello's answer it read, and what waits unread
        Clock::time_point lastTaken;
        std::optional<Clock::time_point> ended;
    };
    std::vector<NonReader> nonReaders(kNonReaders);
    for (uint32_t i = 0; i < kNonReaders; ++i) {
        nonReaders[i].client = Registered(program, port, i, &nonReaders[i].name);
        ASSERT_TRUE(nonReaders[i].client) << i;
        nonReaders[i].lastTaken = Clock::now();
    }
    std::string readerName;
    const std::unique_ptr<TPlainClient> reader = Registered(program, port, 9, &readerName);
    ASSERT_TRUE(reader);

    const auto giveUp = Clock::now() + 90s;
    auto allEnded = [&] {
        return std::all_of(nonReaders.begin(), nonReaders.end(), [](const NonReader& n) { return n.ended; });
    };
    for (size_t round = 0; !allEnded() && Clock::now() < giveUp; ++round) {
        ASSERT_TRUE(Standin().Sites("update", 1, kSites, "round " + std::to_string(round)));
        const auto next = Clock::now() + 2s;
        while (Clock::now() < next) {
            HearAll({reader.get()}, 50ms);
            for (NonReader& n : nonReaders) {
                const size_t taken = TINetConnectionHeader::kSize + n.client->Unread();
                if (taken != n.taken) {
                    n.taken = taken;
                    n.lastTaken = Clock::now();
                }
                if (!n.ended && program.CountLines(n.name + ": ended")) n.ended = Clock::now();
            }
        }
    }
    for (const NonReader& n : nonReaders) {
        SCOPED_TRACE(n.name);
        ASSERT_TRUE(n.ended) << "never ended; its system took " << n.taken << " bytes";
        EXPECT_EQ(1u, program.CountLines(n.name + ": ended: a send still under way and nothing of it taken"));
        const auto bound =
            kIdle + std::chrono::milliseconds(n.taken * 1000 / TReaderPace::kCreditedBytesPerSecond);
        std::cout << n.name << ": its system took " << n.taken << " bytes; ended "
                  << Ms(*n.ended - n.lastTaken) << " ms after (bound " << Ms(bound) << " ms)\n";
        EXPECT_LE(*n.ended - n.lastTaken, bound + kSlack);
    }
    EXPECT_FALSE(reader->ClosedAt());
    EXPECT_EQ(0u, program.CountLines(readerName + ": ended"));
    EXPECT_GT(reader->Heard().size(), 0u);
}

// The numbers of a process's open descriptors.
std::set<rlim_t> OpenDescriptors(pid_t pid) {
    std::set<rlim_t> open;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        open.insert(std::stoul(entry.path().filename().string()));
    return open;
}

// The lowest descriptor number a process has free: with its limit there, it can open none (the limit bounds
// the numbers, not their count).
rlim_t LowestFreeDescriptor(pid_t pid) {
    const std::set<rlim_t> open = OpenDescriptors(pid);
    rlim_t lowest = 0;
    while (open.count(lowest) != 0) ++lowest;
    return lowest;
}

// The soft and hard limits of a process's descriptors, as /proc tells them.
std::string DescriptorLimits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) return line;
    }
    return std::string();
}

// The program raises its descriptors' soft limit to the hard one at start; past the limit, connections are
// refused at once with a log line (none waits unanswered), and once descriptors are free, clients are
// served again.
TEST_P(DirectoryProgramEndToEnd, PastItsDescriptorsTheProgramRefusesConnectionsWithALogLineAndServesTheRest) {
    TChildProcess& program = Standin().Program();
    // Started with a soft limit below the hard one (this process's, inherited, given back after).
    struct LoweredLimit {
        rlimit own{};
        LoweredLimit() {
            if (::getrlimit(RLIMIT_NOFILE, &own) != 0 || own.rlim_max == RLIM_INFINITY) return;
            const rlim_t lowered = OpenDescriptors(::getpid()).size() + 256;
            if (lowered < own.rlim_max) {
                const rlimit low{lowered, own.rlim_max};
                (void)::setrlimit(RLIMIT_NOFILE, &low);
            }
        }
        ~LoweredLimit() { (void)::setrlimit(RLIMIT_NOFILE, &own); }
    };
    {
        const LoweredLimit lowered;
        StartDirectory({1, {}});
    }
    const pid_t pid = program.Pid();
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    rlimit raised{};
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_NOFILE, nullptr, &raised));
    EXPECT_EQ(raised.rlim_max, raised.rlim_cur) << DescriptorLimits(pid);

    // More connections than it has descriptors, all waiting before it looks (it is stopped meanwhile):
    // with no descriptor left but those it keeps aside, then with one (a connection's socket, not its
    // wake-up), every connection is refused with a line of its own, none waits and no session begins. (Not a
    // handful left: under the sanitizers, their checks want descriptors of their own while a session is
    // served.)
    constexpr const char* kRefused = "a connection refused: no descriptor left";
    constexpr size_t kClients = 8;
    const size_t sessions = program.CountLines(": from 127.0.0.1");
    for (const rlim_t left : {rlim_t{0}, rlim_t{1}}) {
        SCOPED_TRACE(::testing::Message() << left << " descriptors left");
        const rlim_t lowest = LowestFreeDescriptor(pid);
        const rlimit limit{lowest + left, raised.rlim_max};
        ASSERT_EQ(0, ::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr));
        const size_t refusedBefore = program.CountLines(kRefused);
        std::vector<std::unique_ptr<TPlainClient>> clients;
        std::vector<TPlainClient*> all;
        program.Signal(SIGSTOP);
        for (size_t i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TPlainClient>(port));
            if (!clients.back()->IsConnected()) break;
            clients.back()->SayNow(HelloHeader(TINetConnectionHeader::kConnectionRequest));
            all.push_back(clients.back().get());
        }
        program.Signal(SIGCONT);
        ASSERT_EQ(kClients, all.size()) << "a client could not connect";
        const bool closed = WaitUntil(
            [&] {
                HearAll(all, 50ms);
                return std::all_of(all.begin(), all.end(),
                                   [](const TPlainClient* c) { return c->ClosedAt(); });
            },
            30s);
        // The lines may come after the ends.
        const auto refused = [&] { return program.CountLines(kRefused) - refusedBefore; };
        (void)WaitUntil([&] { return refused() >= kClients; }, 5s);
        std::cout << refused() << " refusals logged for " << kClients << " clients, with " << lowest + left
                  << " descriptors\n";
        EXPECT_TRUE(closed) << "a connection waited unanswered";
        EXPECT_EQ(kClients, refused());
        for (const TPlainClient* client : all)
            EXPECT_TRUE(client->Heard().empty()) << "a refused client was answered";
        EXPECT_EQ(sessions, program.CountLines(": from 127.0.0.1")) << "a session began";
    }

    // With descriptors again, a new client is served.
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_NOFILE, &raised, nullptr));
    TPlainClient late(port);
    EXPECT_TRUE(late.Hello(0));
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

TEST_P(DirectoryProgramEndToEnd, SessionsThatNeverReadHoldAboutTheirBoundAndGiveItBackOnceEnded) {
    TProgramMemory memory;
    TChildProcess& program = Standin().Program();
    StartDirectory({1, {}});
    const uint16_t port = static_cast<uint16_t>(Directory().ConnectionType());
    const pid_t pid = program.Pid();
    const size_t boundKib = TINetDirectoryOptions{}.sendQueueBytes >> 10;
    constexpr size_t kNonReaders = 8;
    constexpr size_t kSlackKib = 64 * 1024;
    ASSERT_TRUE(Standin().Sites("update", 1, 50000, "first"));  // the sites exist from here on
    const size_t heldBefore = memory.Kib(pid);
    ASSERT_GT(heldBefore, 0u);

    std::vector<std::unique_ptr<TPlainClient>> nonReaders;
    for (uint32_t i = 0; i < kNonReaders; ++i) {
        nonReaders.push_back(Registered(program, port, i));
        ASSERT_TRUE(nonReaders.back()) << i;
    }
    auto ended = [&] { return program.CountLines(": ended: "); };
    size_t mostHeld = heldBefore;
    for (uint32_t round = 0; ended() < kNonReaders && round < 60; ++round) {
        ASSERT_TRUE(Standin().Sites("update", 1, 50000, "round " + std::to_string(round)));
        mostHeld = std::max(mostHeld, memory.Kib(pid));
    }
    ASSERT_TRUE(WaitUntil([&] { return ended() == kNonReaders; }));
    size_t heldAfter = 0;
    const bool given = WaitUntil([&] {
        heldAfter = memory.Kib(pid);
        return heldAfter <= heldBefore + kSlackKib;
    });
    std::cout << "the program's own KiB " << heldBefore << " -> at most " << mostHeld << " with "
              << kNonReaders << " sessions that never read -> " << heldAfter << " once they were ended\n";
    // Over what the program held with its sites alone: the bound of each, one more for what is on its way
    // (the update being sent, the copies a registration makes), and a fixed amount.
    EXPECT_LE(mostHeld, heldBefore + (kNonReaders + 1) * boundKib + kSlackKib);
    EXPECT_TRUE(given) << "not given back";
}

}  // namespace
}  // namespace e2e
