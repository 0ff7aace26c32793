/*
 * Runs the client tester against the peer over a real loopback TCP connection, then checks the
 * reported result record and the peer's outcome. ResultOwner collects the tester's reports under a
 * mutex and wakes any waiter. The TesterAgainstPeer fixture connects the two channels in SetUp and
 * starts the peer on its own thread before the tester in Start. TearDown destroys the tester and
 * closes the client end, so the peer's Run returns. Each test varies the peer's options or the
 * client's time-out to reach one path: success, missing or foreign datagrams, split messages,
 * suffix trouble, silence, destruction mid-read and refused starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "net/channels/channel_builder.h"
#include "net/channels/datagram_channel.h"
#include "net/channels/stream_channel.h"
#include "net/tester/connection_tester_client.h"
#include "net/tester/connection_tester_peer.h"
#include "platform/kernel/clock.h"
#include "platform/winsock/multicast_test_support.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

using namespace std::chrono_literals;
using winsock::testing::kLoopback;

class ResultOwner final : public TConnectionTesterOwner {
public:
    // The result is dereferenced, so every report here must carry one; the control channel of the
    // latest report is kept for the checks.
    void OnTestResult(const TGuid&, TChannel* controlChannel, const TConnectionTestResult* result) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(*result);
        m_channel = controlChannel;
        m_changed.notify_all();
    }
    std::optional<TConnectionTestResult> Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also catches a report that came before the wait began, as well as spurious
        // wake-ups. Only the first report is returned; later ones show only in Count.
        if (!m_changed.wait_for(lock, timeout, [&] { return !m_results.empty(); })) return std::nullopt;
        return m_results.front();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results.size();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.clear();
        m_channel = nullptr;
    }
    TChannel* Channel() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_channel;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TConnectionTestResult> m_results;
    TChannel* m_channel = nullptr;
};

// Waits (real time, 10 s at most) until the condition holds.
template <class Condition>
bool Eventually(Condition condition) {
    // Polls every 5 ms against the steady clock until the limit passes.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A client tester on one end of a loopback TCP connection, as the INet connection makes it (connect at open,
// overlapped socket), and the peer on the accepted end. Datagrams go out of 127.0.0.1 only.
struct TesterAgainstPeer : ::testing::Test {
    winsock::testing::WinsockSession session;
    ResultOwner owner;
    std::unique_ptr<TChannel> client;
    std::unique_ptr<TChannel> server;
    std::unique_ptr<TConnectionTesterPeer> peer;
    std::unique_ptr<TConnectionTesterClient> tester;
    std::future<TConnectionTesterPeerOutcome> peerRun;

    void SetUp() override {
        WORD port = 0;
        // ListenOnLoopback fills port, and the client then connects to that port.
        SOCKET listener = winsock::testing::ListenOnLoopback(port);
        client = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, nullptr, 1);
        ASSERT_TRUE(client->Open(0, kLoopback, 0, port, 0));
        // Open has already connected, so one accept takes this connection, and the listener is not
        // needed after that.
        const SOCKET accepted = winsock::accept(listener, nullptr, nullptr);
        winsock::closesocket(listener);
        server = TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, nullptr, 1);
        ASSERT_TRUE(static_cast<TStreamChannel&>(*server).Attach(accepted));
    }
    void TearDown() override {
        tester.reset();
        // Closing the client end ends the peer's reads, including a silent peer's drain, so the
        // wait below can return.
        client->Close();  // the peer's wait ends with the connection
        if (peerRun.valid()) peerRun.wait();
    }

    static TConnectionTesterPeerOptions Options() {
        TConnectionTesterPeerOptions options;
        options.groupAddress = winsock::testing::TestGroup();
        // A fixed free port means the tests never depend on the one the peer would pick for
        // itself.
        options.testPort = winsock::testing::FreeLoopbackUdpPort();
        // 1000 ms instead of the default 2000 keeps the failing send tests short.
        options.datagramWaitMs = 1000;
        return options;
    }
    // The peer on its thread, then the client's test with the time-out.
    void Start(const TConnectionTesterPeerOptions& options, DWORD timeoutMs) {
        peer = std::make_unique<TConnectionTesterPeer>(options);
        // The peer runs first so that it is reading when the client's steps begin; the tester's
        // mode 2 selects nothing.
        peerRun = std::async(std::launch::async, [this] { return peer->Run(*server); });
        tester = std::make_unique<TConnectionTesterClient>(&owner, 2, timeoutMs);
        tester->SetLocalAddress(kLoopback);
        ASSERT_TRUE(tester->StartTest(client.get()));
    }
    void Start(void (*change)(TConnectionTesterPeerOptions&), DWORD timeoutMs) {
        TConnectionTesterPeerOptions options = Options();
        change(options);
        Start(options, timeoutMs);
    }
    // Until the client waits in its round-trip read: the parameters message, its suffix, then this one.
    bool WaitsForTheRoundTrip() {
        return Eventually([&] {
            const TReadWatchdog& watchdog = tester->GetWatchdog();
            return watchdog.GetArmCount() == 3 && watchdog.IsArmed();
        });
    }
    static void ExpectResult(const std::optional<TConnectionTestResult>& result, BYTE ok, BYTE received,
                             BYTE sent) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(ok, result->ok);
        EXPECT_EQ(received, result->receivedBits);
        EXPECT_EQ(sent, result->sentBits);
        // reserved must be 0 in every report.
        EXPECT_EQ(0, result->reserved);
    }
    // Passed, unicast heard both ways; multicast too where the machine has it.
    static void ExpectPassedBothWays(const std::optional<TConnectionTestResult>& result) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(1, result->ok);
        EXPECT_TRUE(result->receivedBits & TConnectionTestResult::kUnicastBit);
        EXPECT_TRUE(result->sentBits & TConnectionTestResult::kUnicastBit);
        // Multicast is checked only where the machine has it; 15 is the starting 12 with both bits
        // set.
        if (winsock::testing::Multicast().available) {
            EXPECT_EQ(15, result->receivedBits);
            EXPECT_EQ(15, result->sentBits);
        }
    }
};

TEST_F(TesterAgainstPeer, EverythingGetsThroughOnLoopback) {
    VEXA_REQUIRE_MULTICAST();
    Start(Options(), 1000);
    // 15 in both sets means both datagram tests succeeded in both directions.
    ExpectResult(owner.Wait(20s), 1, 15, 15);
    EXPECT_EQ(client.get(), owner.Channel());
    const TConnectionTesterPeerOutcome outcome = peerRun.get();
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.clientHeardMulticast);
    EXPECT_TRUE(outcome.clientHeardUnicast);
    EXPECT_TRUE(outcome.heardClientMulticast);
    EXPECT_TRUE(outcome.heardClientUnicast);
    EXPECT_TRUE(client->IsOpen());  // the test leaves the connection to its owner
    // The pause gives a second report time to show up; none must appear.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1u, owner.Count());
}

TEST_F(TesterAgainstPeer, WithoutAnyDatagramTheSequenceStillEndsWell) {
    // The short 300 ms time-out keeps the two failing receive tests brief. The bits stay at 12,
    // yet ok is 1 because every control exchange succeeded.
    Start([](TConnectionTesterPeerOptions& o) { o.sendNoDatagrams = true; }, 300);
    ExpectResult(owner.Wait(20s), 1, 12, 12);
    EXPECT_TRUE(peerRun.get().completed);
}

TEST_F(TesterAgainstPeer, AMessageSplitAcrossTwoSendsStillPasses) {
    Start([](TConnectionTesterPeerOptions& o) { o.splitMessages = true; }, 1000);
    ExpectPassedBothWays(owner.Wait(20s));
    EXPECT_TRUE(peerRun.get().completed);
}

TEST_F(TesterAgainstPeer, ASuffixOfHighBytesPassesBothWays) {
    // Suffix bytes above 0x7F must pass through unchanged in both directions.
    Start([](TConnectionTesterPeerOptions& o) { o.suffix = "-\xC3\xA9t\xE9\xFF\x80"; }, 1000);
    ExpectPassedBothWays(owner.Wait(20s));
    const TConnectionTesterPeerOutcome outcome = peerRun.get();
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.heardClientUnicast);
    EXPECT_TRUE(outcome.clientHeardUnicast);
}

TEST_F(TesterAgainstPeer, ParametersWithoutASuffixFailTheTest) {
    Start([](TConnectionTesterPeerOptions& o) { o.announceNoSuffix = true; }, 1000);
    // A length of 0 fails step 1, so both bit sets stay at 12 and the report comes without any
    // datagram test.
    ExpectResult(owner.Wait(5s), 0, 12, 12);
}

TEST_F(TesterAgainstPeer, ASuffixShortOfItsLengthLetsTheTestGoOnWithoutOne) {
    struct Case {
        const char* name;
        DWORD shortBy;  // of the peer's 5-byte suffix "-vexa"
    };
    // Two missing bytes leave 3 of the 5; with 5 missing, nothing is sent, and the client's suffix
    // wait runs out empty.
    const Case cases[] = {{"two bytes missing", 2}, {"no byte sent", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (tester) {  // the next case on a new connection
            // Each case needs a fresh connection, because the previous peer has already finished
            // its Run on the old one.
            TearDown();
            SetUp();
            owner.Reset();
        }
        TConnectionTesterPeerOptions options = Options();
        options.suffixShortBy = c.shortBy;
        Start(options, 1000);
        const auto result = owner.Wait(20s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(1, result->ok);
        // Without a suffix the client takes the peer's "Unicast-vexa" for its datagram, and the peer does
        // not take the client's plain "Unicast".
        EXPECT_TRUE(result->receivedBits & TConnectionTestResult::kUnicastBit);
        EXPECT_FALSE(result->sentBits & TConnectionTestResult::kUnicastBit);
        EXPECT_TRUE(client->IsOpen());
        EXPECT_TRUE(peerRun.get().completed);
    }
}

TEST_F(TesterAgainstPeer, ASilentPeerEndsTheTestWithOkZeroWhenTheControlReadRunsOver) {
    // The fake tick count drives the tester's deadlines, here starting from 5,000,000 ms, so the
    // test moves time forward instead of waiting 15 s.
    test_clock::FakeTickCount clock(5'000'000);
    Start([](TConnectionTesterPeerOptions& o) { o.fallSilentAt = TTesterPeerStep::RoundTrip; }, 1000);
    ASSERT_TRUE(WaitsForTheRoundTrip());

    // One millisecond short of kControlTimeoutMs must not end the read.
    clock.Advance(TConnectionTester::kControlTimeoutMs - 1);
    std::this_thread::sleep_for(300ms);  // several turns of the watchdog
    EXPECT_EQ(0u, owner.Count());
    EXPECT_TRUE(client->IsOpen());

    // The last millisecond reaches the limit and fails the round trip.
    clock.Advance(1);
    ExpectResult(owner.Wait(5s), 0, 12, 12);
    EXPECT_FALSE(client->IsOpen());  // the watchdog closed it
    EXPECT_FALSE(peerRun.get().completed);
}

TEST_F(TesterAgainstPeer, DestroyingTheTesterEndsAReadInProgressAtOnce) {
    Start([](TConnectionTesterPeerOptions& o) { o.fallSilentAt = TTesterPeerStep::RoundTrip; }, 1000);
    ASSERT_TRUE(WaitsForTheRoundTrip());
    const auto start = std::chrono::steady_clock::now();
    tester.reset();
    // Destruction must not wait out the control time-out; because the step is cut short, no report
    // is made.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(0u, owner.Count());
    EXPECT_FALSE(client->IsOpen());
}

TEST_F(TesterAgainstPeer, ForeignDatagramsDoNotKeepAReceiveTestWaiting) {
    TConnectionTesterPeerOptions options = Options();
    options.sendNoDatagrams = true;
    // Somebody else's datagrams reach the test port all along, unicast and (when it works here) multicast.
    std::atomic<bool> noisy{true};
    auto noise = std::async(std::launch::async, [&] {
        SOCKET unicast = winsock::socket(AF_INET, SOCK_DGRAM, 0);
        // The multipoint flags let this socket send to the group; it is bound to a loopback
        // address.
        SOCKET group = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0,
                                  WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF);
        const sockaddr_in out = winsock::testing::LoopbackAddress(0);
        const bool groupOk = winsock::bind(group, winsock::testing::AsSockaddr(out), sizeof(out)) == 0;
        const sockaddr_in toHost = MakeSocketAddress(kLoopback, options.testPort);
        const sockaddr_in toGroup = MakeSocketAddress(options.groupAddress, options.testPort);
        while (noisy) {
            winsock::sendto(unicast, "noise", 5, 0, winsock::testing::AsSockaddr(toHost), sizeof(toHost));
            if (groupOk)
                winsock::sendto(group, "noise", 5, 0, winsock::testing::AsSockaddr(toGroup), sizeof(toGroup));
            // Sending every 20 ms puts several foreign datagrams into each 300 ms wait.
            std::this_thread::sleep_for(20ms);
        }
        winsock::closesocket(unicast);
        winsock::closesocket(group);
    });
    Start(options, 300);
    // The peer sends nothing, so both receive tests must still end within their 300 ms despite the
    // noise, leaving the bits at 12.
    ExpectResult(owner.Wait(10s), 1, 12, 12);
    // This stops the noise loop; the future's destructor then waits for the thread to close its
    // sockets.
    noisy = false;
}

TEST_F(TesterAgainstPeer, NoTestStartsOnAMissingOrClosedChannel) {
    tester = std::make_unique<TConnectionTesterClient>(&owner, 2, 1000);
    // Neither refused start queues a step, so nothing is reported.
    EXPECT_FALSE(tester->StartTest(nullptr));
    client->Close();
    EXPECT_FALSE(tester->StartTest(client.get()));
    EXPECT_TRUE(tester->EndTest());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0u, owner.Count());
}

}  // namespace
