// The directory stand-in program serves each client apart from the others: clients that go silent in the
// connection test, renewed as the stand-in ends them, do not hold up a backup's connect, which then stays in
// step; applications that never read hold up no other application's callbacks, and each is ended by the
// bounds of what waits to be sent to it, so the stand-in's memory stays bounded.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appconn/inet/inet_proxy_stub.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "entities/applications/application_config.h"
#include "entities/applications/application_entity.h"
#include "platform/base/code_page.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/plain_client.h"
#include "tests/e2e/program_memory.h"
#include "tools/directory/client_bytes_testing.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/directory_seed.h"
#include "tools/directory/inet_directory_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kSilentTesters = 16;
constexpr size_t kNonReaders = 4;
constexpr uint32_t kUpdated = 20000;

using PlainClient = TPlainClient;
using standin_testing::RegistrationFrame;

// Clients that pass the hello, ask for the connection test and then say nothing; each one the directory
// ends is replaced by a new one, on a thread of their own.
class SilentTesters {
public:
    SilentTesters(WORD port, size_t count) : m_port(port), m_count(count) {
        m_thread = std::thread([this] { Run(); });
    }
    ~SilentTesters() {
        m_bStop = true;
        m_thread.join();
    }
    size_t Renewed() const { return m_renewed.load(); }

private:
    std::unique_ptr<PlainClient> Open() {
        auto client = std::make_unique<PlainClient>(m_port);
        (void)client->Hello(255);  // one refused goes at once and is replaced
        return client;
    }
    void Run() {
        std::vector<std::unique_ptr<PlainClient>> clients;
        while (clients.size() < m_count && !m_bStop) clients.push_back(Open());
        while (!m_bStop) {
            std::vector<pollfd> waits;
            for (const auto& client : clients) waits.push_back({client->Fd(), POLLIN, 0});
            if (::poll(waits.data(), waits.size(), 100) <= 0) continue;
            for (size_t i = 0; i < waits.size() && !m_bStop; ++i) {
                if (waits[i].revents == 0 || !clients[i]->DrainSeesEnd()) continue;
                clients[i] = Open();
                ++m_renewed;
            }
        }
    }

    const WORD m_port;
    const size_t m_count;
    std::atomic<bool> m_bStop{false};
    std::atomic<size_t> m_renewed{0};
    std::thread m_thread;
};

TEST_P(DirectoryProgramEndToEnd, ClientsSilentInTheConnectionTestHoldUpNeitherABackupsConnectNorItsChanges) {
    TChildProcess& program = Standin().Program();
    StartDirectory({3, Group()});
    const TINetDirectoryOptions bounds;  // the program's own
    const SilentTesters silent(static_cast<WORD>(Directory().ConnectionType()), kSilentTesters);
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines(", test value 255") >= kSilentTesters; }));

    const auto start = Clock::now();
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    const auto connectedIn = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // A directory that served the silent testers in turn would hold the backup for a test's bound (30 s); a
    // third of it leaves a sanitizer build on a busy machine its room (1.5 s under ThreadSanitizer there,
    // against 0.5 s idle).
    EXPECT_LE(connectedIn, std::chrono::milliseconds(bounds.testTimeoutMs) / 3);
    std::cout << "the backup connected in " << connectedIn.count() << " ms beside " << kSilentTesters
              << " silent testers\n";
    ExpectSynced(3);

    // Changes, put and touched, reach the backup until every silent client was ended by its bound and
    // replaced at least once.
    const auto until = Clock::now() + std::chrono::milliseconds(bounds.testTimeoutMs) + 60s;
    for (uint32_t round = 0; (silent.Renewed() < kSilentTesters || round < 4) && Clock::now() < until;
         ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const GUID site = SeedGuid(1 + round % 3);
        if (round % 2 == 0) {
            ASSERT_TRUE(Directory().Put(site, u"round " + std::u16string(1, char16_t(u'0' + round % 10))));
        } else {
            const std::string touch = "touch " + TDirectoryLog::Text(site);
            const size_t from = program.LineCount();
            ASSERT_TRUE(program.Send(touch));
            ASSERT_TRUE(program.WaitForLine(touch + ": stamped", from, 10s));
        }
        EXPECT_TRUE(WaitUntil([&] { return static_cast<bool>(InStep(site)); }, 20s))
            << InStep(site).message();
        PumpFor(2s);
    }
    EXPECT_GE(silent.Renewed(), kSilentTesters) << "the silent testers were not ended by their bound";
    EXPECT_EQ(Host().Count(kLost), 0u);
}

// An application connected and registered as the module does, that counts the updates it hears.
class Reader {
public:
    Reader(WORD port, const GUID& application) {
        const std::u16string address = text::Utf8ToUtf16("127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(0u, m_connection.Connect(application, address.c_str())->GetCode());
        TApplicationConfig config;
        const TApplicationEntity entity(application);
        config.SetApplication(&entity);
        EXPECT_EQ(0u, m_connection.RegisterApplication(config)->GetCode());
    }
    // Once its first list (the registration's) arrived.
    bool Listed() const {
        const std::vector<std::string> entries = m_sinks.journal.Entries();
        return std::any_of(entries.begin(), entries.end(),
                           [](const std::string& entry) { return entry.rfind("AddEntity ", 0) == 0; });
    }
    size_t Heard(const std::string& entry) const {
        const std::vector<std::string> entries = m_sinks.journal.Entries();
        return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
    }
    bool IsConnected() { return m_connection.IsConnected(); }

private:
    RecordingSinks m_sinks;
    TINetProxyStub m_connection{m_sinks.All()};
};

TEST_P(DirectoryProgramEndToEnd, ApplicationsThatNeverReadHoldUpNoOtherApplicationsCallbacks) {
    TProgramMemory memory;
    TChildProcess& program = Standin().Program();
    // The sends' time bound well past the wait for an update (the queue's bound still ends those that never
    // read): the order below then holds however slow the build or the machine (under ThreadSanitizer on a
    // busy machine, the reader's registration and first update took longer than the usual 15 s from
    // theirs), and a directory that served them in turn would still hold the reader past the wait.
    Standin().AddArguments({"--send-timeout-ms", "60000"});
    StartDirectory({1, {}});
    const WORD port = static_cast<WORD>(Directory().ConnectionType());
    const std::string updated = "UpdateEntitiesConfig " + std::to_string(kUpdated);
    // Every update renames the same sites, so each callback is as long as the others.
    uint32_t updates = 0;
    auto update = [&] {
        return Standin().Sites("update", 1, kUpdated, "round " + std::to_string(++updates));
    };
    // How long an update takes from its command to the reader's callback.
    auto timed = [&](Reader& reader) -> std::optional<Clock::duration> {
        const size_t before = reader.Heard(updated);
        const auto start = Clock::now();
        if (!update() || !WaitUntil([&] { return reader.Heard(updated) > before; })) return std::nullopt;
        return Clock::now() - start;
    };
    auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    ASSERT_TRUE(update());  // the sites exist from here on

    std::optional<Clock::duration> alone;
    {
        Reader reader(port, GUID{0x5107A10E, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}});
        ASSERT_TRUE(WaitUntil([&] { return reader.Listed(); }));
        ASSERT_TRUE(timed(reader));  // the first ones warm the program up
        alone = timed(reader);
        ASSERT_TRUE(alone);
    }

    // The ones that never read register first, so that a directory serving its applications in turn comes
    // to them before the reader.
    const pid_t pid = Standin().Program().Pid();
    const size_t heldBefore = memory.Kib(pid);
    ASSERT_GT(heldBefore, 0u);
    std::vector<std::unique_ptr<PlainClient>> nonReaders;
    for (size_t i = 0; i < kNonReaders; ++i) {
        nonReaders.push_back(std::make_unique<PlainClient>(port, 4096));
        ASSERT_TRUE(nonReaders.back()->Hello(0)) << i;
        ASSERT_TRUE(nonReaders.back()->Say(
            RegistrationFrame(GUID{0x5107B00Du + static_cast<uint32_t>(i), 0, 0, {}})));
    }
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines(": RegisterApplication ") == 1 + kNonReaders; }));
    Reader reader(port, GUID{0x5107A10E, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}});
    ASSERT_TRUE(WaitUntil([&] { return reader.Listed(); }));
    // Ended by a bound of their sends (the queue's, or nothing taken for the send's time).
    auto ended = [&] {
        return program.CountLines("bytes waiting to be sent") +
               program.CountLines(": ended: a send still under way");
    };
    // The order needs no clock: each of these updates reaches the reader while every one that never reads
    // still holds its session. A directory that served them in turn would end them (the send's bound) before
    // the reader heard the first.
    constexpr int kOrdered = 2;
    for (int i = 0; i < kOrdered; ++i) {
        const std::optional<Clock::duration> withOthers = timed(reader);
        ASSERT_TRUE(withOthers) << "the update did not reach the reader within " << kWait.count() << " s";
        ASSERT_EQ(ended(), 0u) << "update " << i << " reached the reader only after those that never read "
                               << "were ended";
        std::cout << "update of " << kUpdated << " sites: " << ms(*alone) << " ms alone, " << ms(*withOthers)
                  << " ms with " << kNonReaders << " applications that never read\n";
    }

    // Further updates pile up for those that never read until each is ended; the reader hears them all.
    size_t mostHeld = heldBefore;
    while (ended() < kNonReaders && updates < 60) {
        ASSERT_TRUE(timed(reader));
        mostHeld = std::max(mostHeld, memory.Kib(pid));
    }
    EXPECT_EQ(ended(), kNonReaders);
    EXPECT_TRUE(reader.IsConnected());
    // What may wait for them, the bytes in the sockets, and what the allocator keeps back under the
    // sanitizers.
    const size_t boundKib = kNonReaders * (TINetDirectoryOptions{}.sendQueueBytes >> 10) + 512 * 1024;
    std::cout << "the program's own KiB " << heldBefore << " -> at most " << mostHeld << " over " << updates
              << " updates\n";
    EXPECT_LE(mostHeld, heldBefore + boundKib);
}

}  // namespace
}  // namespace e2e
