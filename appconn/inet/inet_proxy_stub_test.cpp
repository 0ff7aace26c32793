// The INet connection against a directory the test plays on loopback: the hello table, the bounds of the
// waits, the test-done signal, registration, a call of the directory, and the loss of the connection.
#include "appconn/inet/inet_proxy_stub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_call_link.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/appconn_classes.h"
#include "core/entity.h"
#include "core/streamable_test_support.h"
#include "entities/applications/application_config.h"
#include "net/channels/channel_builder.h"
#include "net/channels/stream_channel.h"
#include "net/framing/framing_test_support.h"
#include "net/tester/connection_test_message.h"
#include "net/tester/connection_tester_peer.h"
#include "platform/kernel/clock.h"
#include "platform/winsock/host_lookup.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

using namespace std::chrono_literals;
using net_testing::Eventually;
using streamable_test::kGuidA;
using streamable_test::kGuidB;

// HRESULT that the refused-hello case expects from the connect. VexaHr is used as it stands.
constexpr HRESULT kRefusedHr = VexaHr(0x8004000C);

// Builds a hello answer of `size` bytes. The first four bytes hold `code` low byte first, and the
// rest are zero. For example, Answer(33) is the byte 33, three zero bytes, then 24 zero bytes.
// Answer(32, 20) is the same pattern cut to 20 bytes, and Answer(32, 32) adds four extra zero
// bytes. When `size` is under 4, the `i < size` check cuts the code short instead of writing past
// the string.
std::string Answer(DWORD code, size_t size = 28) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<char>(code >> (8 * i));
    return bytes;
}

// A directory played by the test: it accepts one connection on loopback, reads the request, sends the
// answer it was given and then does what it was told.
class HelloPeer : public TUserStub {
public:
    // Chooses what Serve does after it has sent the answer. kHold and kTest keep the connection
    // until Close() is called; kClose ends it by itself.
    enum class Then {
        kClose,  // closes the connection
        kHold,   // keeps it open, saying nothing more
        kTest,   // reads the identification, serves the connection test, binds an RPC layer and holds
    };

    // `m_session` is declared before `m_port` and `m_listener`, so Winsock is up before
    // ListenOnLoopback runs and fills `m_port`. The serving thread starts only after the listener
    // exists, so Address() is valid as soon as the constructor returns.
    HelloPeer(std::string answer, Then then, TConnectionTesterPeerOptions options = Quick())
        : m_answer(std::move(answer)), m_then(then), m_options(std::move(options)) {
        m_listener = winsock::testing::ListenOnLoopback(m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Close() must come before join: Serve's last wait ends only once `m_bClosed` is set. The RPC
    // layer is destroyed after the join, so the serving thread can no longer touch it. The
    // listener is closed last.
    ~HelloPeer() {
        Close();
        m_thread.join();
        if (m_rpc) TObjectProxyStub::DestroyInstance(std::move(m_rpc));
        winsock::closesocket(m_listener);
    }

    // Options shared by most cases: the tester peer's datagram wait is cut to 100 ms.
    static TConnectionTesterPeerOptions Quick() {
        TConnectionTesterPeerOptions options;
        options.datagramWaitMs = 100;  // the client's datagrams cannot leave its interface 0xFFFFFFFF
        return options;
    }
    std::u16string Address() const { return u"127.0.0.1:" + std::u16string(Digits(m_port)); }

    // Closes the connection (and ends the peer's part).
    void Close() {
        // If Serve has not stored its channel yet, `channel` stays null here. Serve then sees
        // `m_bClosed` under the same lock and closes the channel itself.
        TChannel* channel = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_bClosed = true;
            channel = m_channel.get();
            m_changed.notify_all();
        }
        // Outside the peer's lock: the channel's threads hold the socket's lock when they call the peer.
        if (channel) (void)channel->Close();
    }
    // Waits until the identification came (or the connection ended); its 28 bytes.
    std::string WaitForIdentification() {
        // Wakes on a full 28 bytes or on the end of the peer's part. If the read failed, or 10 s
        // pass, whatever was stored is returned, which may be empty.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_identification.size() == 28 || m_bDone; });
        return m_identification;
    }
    // Empty until Serve has read the 28-byte request, and stays empty if that read failed.
    std::string Request() {
        std::lock_guard lock(m_mutex);
        return m_request;
    }
    // The method calls the directory received: ID and block.
    std::vector<std::pair<WORD, std::vector<BYTE>>> Calls() {
        // Returns a copy taken under the lock, so the caller can inspect it while calls keep
        // arriving.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // False if fewer than `count` calls have arrived after 10 s.
    bool WaitForCalls(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_calls.size() >= count; });
    }
    // A call of the directory to the application, once the peer's RPC layer runs: the client's connect may
    // return before the peer has bound it (10 s at most).
    bool Post(WORD methodId, TINetArgumentWriter& arguments) {
        // If the peer's part ends without the RPC layer (the test failed or never ran), `rpc`
        // stays null and Post returns false without posting. After the connection closes,
        // PostMethodCall's own false result is passed on; the last test relies on this.
        TObjectProxyStub* rpc = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, 10s, [&] { return m_rpcReady.load() != nullptr || m_bDone; });
            rpc = m_rpcReady.load();
        }
        TMethodCall call(methodId, arguments.GetData(), arguments.GetSize());
        return rpc && rpc->PostMethodCall(call, 0, 0);
    }
    // The peer's side of the test; the client may finish its side first, so wait for the peer's part to end.
    TConnectionTesterPeerOutcome TestOutcome() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_bDone; });
        return m_outcome;
    }

    // Each kind of incoming call is recorded the same way, so Calls() lists them in arrival order
    // whatever their kind.
    void OnPostMethodCall(TMethodCall& call, DWORD, DWORD) override { Record(call); }
    // Reports the send as handled after recording it.
    bool OnSendMethodCall(TMethodCall& call, DWORD, DWORD) override {
        Record(call);
        return true;
    }
    void OnSyncMethodCall(TSyncMethodCall& call, DWORD, DWORD) override { Record(call); }
    // Abort and close notices are ignored; the tests learn of the loss from the client side.
    void OnServiceAbort(DWORD) override {}
    void OnServiceClosed(DWORD) override {}

private:
    // Widens each character of the decimal text; the text holds only ASCII digits, so the direct
    // conversion keeps them.
    static std::u16string Digits(unsigned value) {
        const std::string text = std::to_string(value);
        return std::u16string(text.begin(), text.end());
    }
    // Copies the method ID and the data bytes, then wakes WaitForCalls.
    void Record(const TMethodCall& call) {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(call.GetMethodID(),
                             std::vector<BYTE>(call.GetData(), call.GetData() + call.GetDataSize()));
        m_changed.notify_all();
    }
    // Returns empty on any failed or short receive, so callers tell failure by size. For example,
    // Read(28) after the client sends 20 bytes and closes returns "".
    std::string Read(DWORD count) {
        std::string bytes(count, '\0');
        DWORD received = 0;
        if (!ReceiveExactly(*m_channel, reinterpret_cast<BYTE*>(bytes.data()), count, &received)) return {};
        return bytes;
    }
    // Accepts one client, stores the channel, reads the 28-byte request and sends the answer. For
    // kTest it then runs the test and binds the RPC layer. It marks the part done and holds the
    // connection until Close(), then closes the channel.
    void Serve() {
        const SOCKET accepted = winsock::accept(m_listener, nullptr, nullptr);
        std::unique_ptr<TChannel> channel =
            TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, nullptr, 1);
        // The cast relies on the TCP kind producing a TStreamChannel.
        bool usable = static_cast<TStreamChannel&>(*channel).Attach(accepted);
        {
            std::lock_guard lock(m_mutex);
            m_channel = std::move(channel);
            // A Close() that ran before the channel was stored found no channel, so the close is
            // done here instead.
            usable = usable && !m_bClosed;
        }
        // Once closed, every later Read fails and returns empty, so Serve runs to its end without
        // sending.
        if (!usable) (void)m_channel->Close();
        const std::string request = Read(28);
        {
            std::lock_guard lock(m_mutex);
            m_request = request;
        }
        // An empty answer sends nothing, which the "closed at once" case uses. No answer is sent
        // when no request came.
        if (!request.empty() && !m_answer.empty()) (void)net_testing::SendText(*m_channel, m_answer);
        // Only kTest goes on to read the identification, run the test and start the RPC layer.
        if (m_then == Then::kTest) RunTestAndRpc();
        std::unique_lock lock(m_mutex);
        m_bDone = true;
        m_changed.notify_all();
        // kClose needs no Close() call: the wait below passes at once and the channel is closed.
        if (m_then == Then::kClose) m_bClosed = true;
        // kHold and kTest stay here until Close(), which the destructor always calls.
        m_changed.wait(lock, [&] { return m_bClosed; });
        lock.unlock();
        (void)m_channel->Close();
    }
    // The identification is stored even when the read failed, so a waiter can see the result. An
    // identification that is not 28 bytes long ends the part without the test.
    void RunTestAndRpc() {
        const std::string identification = Read(28);
        {
            std::lock_guard lock(m_mutex);
            m_identification = identification;
            m_changed.notify_all();
        }
        if (identification.size() != 28) return;
        // Runs the peer's side of the connection test on the same channel that carried the hello.
        const TConnectionTesterPeerOutcome outcome = TConnectionTesterPeer(m_options).Run(*m_channel);
        {
            std::lock_guard lock(m_mutex);
            m_outcome = outcome;
        }
        // A test that did not complete leaves `m_rpcReady` null, so Post returns false.
        if (!outcome.completed) return;
        (void)m_channel->SetReceiveTimeout(0);
        // The channel's receive time-out is set to 0 before the RPC layer takes over its reads.
        // The layer gets `this` as its stub, so the directory's incoming calls reach the
        // On*MethodCall overrides.
        m_rpc = TObjectProxyStub::CreateTcpInstance();
        EXPECT_TRUE(m_rpc->CreateOnChannel(this, m_channel.get()));
        std::lock_guard lock(m_mutex);
        // Published last and under the lock, so Post only ever sees an RPC layer that is already
        // bound.
        m_rpcReady = m_rpc.get();
        m_changed.notify_all();
    }

    const std::string m_answer;
    const Then m_then;
    const TConnectionTesterPeerOptions m_options;
    winsock::testing::WinsockSession m_session;
    WORD m_port = 0;
    SOCKET m_listener = INVALID_SOCKET;
    std::unique_ptr<TChannel> m_channel;
    std::unique_ptr<TObjectProxyStub> m_rpc;
    // Read inside Post's wait predicate and written under `m_mutex`. Post keeps only the raw
    // pointer, while `m_rpc` keeps ownership.
    std::atomic<TObjectProxyStub*> m_rpcReady{nullptr};  // set once the RPC layer runs
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_request;
    std::string m_identification;
    std::vector<std::pair<WORD, std::vector<BYTE>>> m_calls;
    TConnectionTesterPeerOutcome m_outcome;
    // Set by Close() or by a kClose peer; Serve's final wait needs it.
    bool m_bClosed = false;
    // Set when Serve reaches the end of its part, whether or not the test ran.
    bool m_bDone = false;
    // Declared last, so every member the thread uses exists before the constructor body starts it.
    std::thread m_thread;
};

// Each test registers the connection classes first, keeps Winsock up for its duration, and records
// what reaches the sinks.
struct Connection : ::testing::Test {
    Connection() { RegisterApplicationConnectionClasses(); }
    winsock::testing::WinsockSession session;
    RecordingSinks sinks;
};

TEST_F(Connection, TheHelloAnswerDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::string answer;
        HelloPeer::Then then;
        TConnectionTesterPeerOptions options;
        uint32_t code;
        HRESULT hr;
    };
    // Same quick options, plus the flag whose effect the case comment describes.
    TConnectionTesterPeerOptions noSuffix = HelloPeer::Quick();
    noSuffix.announceNoSuffix = true;  // the test reports ok 0
    const Case cases[] = {
        {"accepted, test passed", Answer(32), HelloPeer::Then::kTest, HelloPeer::Quick(), 0, 0},
        {"refused (33)", Answer(33), HelloPeer::Then::kHold, HelloPeer::Quick(), 8, kRefusedHr},
        // A failed connect's HRESULT tells the cause.
        {"another code (34)", Answer(34), HelloPeer::Then::kHold, HelloPeer::Quick(), 0x301,
         TINetProxyStub::kNoHelloAnswer},
        {"32 bytes at once", Answer(32, 32), HelloPeer::Then::kHold, HelloPeer::Quick(), 0x301,
         TINetProxyStub::kNoHelloAnswer},
        {"20 bytes, then closed", Answer(32, 20), HelloPeer::Then::kClose, HelloPeer::Quick(), 0x301,
         TINetProxyStub::kClosedInHello},
        {"closed at once", "", HelloPeer::Then::kClose, HelloPeer::Quick(), 0x301,
         TINetProxyStub::kClosedInHello},
        {"test reports ok 0", Answer(32), HelloPeer::Then::kTest, noSuffix, 0x301,
         TINetProxyStub::kTestBrokeOff},
        // Nothing of the test comes: the tester gives up waiting for its parameters.
        {"the test never started", Answer(32), HelloPeer::Then::kHold, HelloPeer::Quick(), 0x301,
         TINetProxyStub::kTestNotStarted},
    };
    // Each case gets its own peer and connection. A connect counts as success only with code 0,
    // and then it must be connected, hold a channel and report the loopback address. Every case,
    // failing or not, sends the same 28-byte request first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelloPeer peer(c.answer, c.then, c.options);
        TINetProxyStub connection(sinks.All());
        const TResult outcome(*connection.Connect(kGuidA, peer.Address().c_str()));
        EXPECT_EQ(c.code, outcome.GetCode());
        EXPECT_EQ(c.hr, outcome.GetHResult());
        EXPECT_EQ(c.code == 0, connection.IsConnected());
        EXPECT_EQ(c.code == 0, connection.HasChannel());  // a failed connect leaves no channel behind
        EXPECT_EQ(c.code == 0 ? winsock::testing::kLoopback : 0u, connection.GetRemoteAddress());
        EXPECT_EQ(std::string("\x10\0\0\0\x4F\x01\x02\0", 8) + std::string(20, '\0'), peer.Request());
    }
}

// The identification is an 8-byte header, kGuidA's 16 raw bytes and a 4-byte value, 28 bytes in
// all. This matches the peer's Read(28).
TEST_F(Connection, TheIdentificationCarriesTheApplicationAndTheTestValue) {
    HelloPeer peer(Answer(32), HelloPeer::Then::kTest);
    TINetProxyStub connection(sinks.All());
    ASSERT_EQ(0u, connection.Connect(kGuidA, peer.Address().c_str())->GetCode());
    const std::string expected = std::string("\x11\0\0\0\x4F\x01\x02\0", 8) +
                                 std::string(reinterpret_cast<const char*>(&kGuidA), 16) +
                                 std::string("\xFF\0\0\0", 4);
    EXPECT_EQ(expected, peer.WaitForIdentification());
    EXPECT_TRUE(peer.TestOutcome().completed);
}

TEST_F(Connection, WithoutAHostThereIsNoTraffic) {
    // An empty host table, so the name lookup fails and nothing is sent.
    winsock::testing::FakeHostTable noNames({});
    TINetProxyStub connection(sinks.All());
    const TResult unknown(*connection.Connect(kGuidA, u"directory.invalid:7000"));
    EXPECT_EQ(0x301u, unknown.GetCode());
    EXPECT_EQ(HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND), unknown.GetHResult());  // the cause
    // Port 70000 lies past the 16-bit port range, so the address itself is rejected.
    EXPECT_EQ(0x301u, connection.Connect(kGuidA, u"127.0.0.1:70000")->GetCode());
    // A loopback port with no listener, so the TCP connect is refused, and the cause is
    // WSAECONNREFUSED.
    const std::string closed = "127.0.0.1:" + std::to_string(winsock::testing::ClosedLoopbackPort());
    const TResult refused(*connection.Connect(kGuidA, std::u16string(closed.begin(), closed.end()).c_str()));
    EXPECT_EQ(0x301u, refused.GetCode());
    EXPECT_EQ(HRESULT_FROM_WIN32(WSAECONNREFUSED), refused.GetHResult());
    EXPECT_FALSE(connection.HasChannel());
}

// A connect that runs on its own thread while the test moves the frozen tick clock.
struct ClockedConnect {
    // The future comes from std::async, so its destructor blocks until the connect returns. The
    // lambda holds `connection` by reference, so the connection must outlive this object.
    std::future<TResult> done;

    ClockedConnect(TINetProxyStub& connection, const std::u16string& address, WORD testValue) {
        done = std::async(std::launch::async, [&connection, address, testValue] {
            return TResult(*connection.ConnectEx(kGuidA, address.c_str(), testValue));
        });
    }
    // Waits 300 ms of real time. True means the connect had not returned, even though the frozen
    // clock had not yet passed its bound.
    bool StillWaiting() { return done.wait_for(300ms) == std::future_status::timeout; }
    // A connect that has not returned after 10 s fails the expectation; get() still blocks until
    // it ends.
    TResult Outcome() {
        EXPECT_EQ(std::future_status::ready, done.wait_for(10s));
        return done.get();
    }
};

// Covers a directory that sends nothing (0 bytes) and one that sends 20 of the answer's bytes.
// Both must fail only once the frozen clock has moved the full hello bound. Here that is 1,000,000
// plus kHelloTimeoutMs + 1 in all.
TEST_F(Connection, ADirectoryThatNeverAnswersTheHelloHoldsTheConnectOnlyForItsBound) {
    for (const size_t bytes : {size_t{0}, size_t{20}}) {
        SCOPED_TRACE(bytes);
        test_clock::FakeTickCount clock(1'000'000);
        HelloPeer peer(bytes ? Answer(32, bytes) : "", HelloPeer::Then::kHold);
        TINetProxyStub connection(sinks.All());
        ClockedConnect connect(connection, peer.Address(), TINetProxyStub::kConnectionTestValue);
        // Waiting for the request makes sure the connect is inside its hello wait before the clock
        // moves.
        ASSERT_TRUE(Eventually([&] { return !peer.Request().empty(); }));
        clock.Advance(TINetProxyStub::kHelloTimeoutMs - 1);
        EXPECT_TRUE(connect.StillWaiting());
        clock.Advance(2);  // a deadline is never before its time-out has passed whole
        const TResult outcome = connect.Outcome();
        EXPECT_EQ(0x301u, outcome.GetCode());
        EXPECT_EQ(TINetProxyStub::kHelloNotAnswered, outcome.GetHResult());
        EXPECT_FALSE(connection.HasChannel());
    }
}

// A tester that starts and reports nothing, or reports ok only when the connection ends the test.
class SilentTester : public TConnectionTester {
public:
    // StartTest counts the start and succeeds but never reports. EndTest reports a pass only when
    // `reportWhenEnded` is set. Starting the thread in the constructor pairs with Shutdown in the
    // destructor.
    SilentTester(::TConnectionTesterOwner* owner, bool reportWhenEnded, std::atomic<int>* starts)
        : TConnectionTester(u"SilentTester", owner), m_bReportWhenEnded(reportWhenEnded), m_pStarts(starts) {
        StartThread();
    }
    ~SilentTester() override { Shutdown(); }
    bool StartTest(TChannel*) override {
        ++*m_pStarts;
        return true;
    }
    bool EndTest() override {
        if (m_bReportWhenEnded) {
            TConnectionTestResult passed;
            passed.ok = 1;
            m_pOwner->OnTestResult(m_TestGuid, nullptr, &passed);  // too late: the wait is over
        }
        return true;
    }

private:
    const bool m_bReportWhenEnded;
    std::atomic<int>* m_pStarts;
};

// Swaps in SilentTester through CreateTester. Its public fields must be set before Connect, since
// the tester reads them when it is created.
class ConnectionWithSilentTester : public TINetProxyStub {
public:
    using TINetProxyStub::TINetProxyStub;
    bool reportWhenEnded = false;
    std::atomic<int> starts{0};

protected:
    std::unique_ptr<TConnectionTester> CreateTester(::TConnectionTesterOwner& owner) override {
        return std::make_unique<SilentTester>(&owner, reportWhenEnded, &starts);
    }
};

// One connection makes two attempts. The first attempt's tester reports a pass from EndTest, after
// its own wait has failed. The second attempt must still wait its full bound and fail with
// kTestTooLong, so the late report is not taken for it.
TEST_F(Connection, AMissingReportFailsTheConnectAtTheBoundAndALateOneIsNotTakenByTheNext) {
    test_clock::FakeTickCount clock(1'000'000);
    ConnectionWithSilentTester connection(sinks.All());
    connection.reportWhenEnded = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        HelloPeer peer(Answer(32), HelloPeer::Then::kHold);
        ClockedConnect connect(connection, peer.Address(), TINetProxyStub::kConnectionTestValue);
        ASSERT_TRUE(
            Eventually([&] { return connection.starts.load() == attempt + 1; }));  // the wait's bound runs
        clock.Advance(TINetProxyStub::kTestTimeoutMs - 1);
        EXPECT_TRUE(connect.StillWaiting());  // the report of the first attempt came after its wait
        clock.Advance(2);
        const TResult outcome = connect.Outcome();
        EXPECT_EQ(0x301u, outcome.GetCode());
        EXPECT_EQ(TINetProxyStub::kTestTooLong, outcome.GetHResult());
    }
}

// A thread being stopped (inet_calls::AbandonCallsOf) leaves the hello and the test it waits for at once.
TEST_F(Connection, AConnectGivenUpByAnotherThreadEndsAtOnceInItsHelloOrItsTest) {
    // The connecting thread passes its ID out through the promise, so the test can abandon that
    // exact thread's calls. It does so in the hello wait (no answer sent) or in the test wait
    // (answer sent, silent tester).
    for (const bool inTest : {false, true}) {
        SCOPED_TRACE(inTest ? "waiting for the test's report" : "waiting for the hello's answer");
        test_clock::FakeTickCount clock(1'000'000);  // no bound passes meanwhile
        HelloPeer peer(inTest ? Answer(32) : "", HelloPeer::Then::kHold);
        ConnectionWithSilentTester connection(sinks.All());
        std::promise<std::thread::id> thread;
        std::future<TResult> done = std::async(std::launch::async, [&] {
            thread.set_value(std::this_thread::get_id());
            return TResult(*connection.Connect(kGuidA, peer.Address().c_str()));
        });
        const std::thread::id connecting = thread.get_future().get();
        ASSERT_TRUE(
            Eventually([&] { return inTest ? connection.starts.load() == 1 : !peer.Request().empty(); }));
        inet_calls::AbandonCallsOf(connecting);
        const bool ended = done.wait_for(5s) == std::future_status::ready;
        // Moves the clock past both bounds so that get() cannot hang when the abandon did not end
        // the wait; `ended` still records the failure.
        if (!ended) clock.Advance(TINetProxyStub::kHelloTimeoutMs + TINetProxyStub::kTestTimeoutMs);
        const TResult outcome = done.get();
        // Restores the thread's calls only after the outcome has been taken.
        inet_calls::ResumeCallsOf(connecting);
        EXPECT_TRUE(ended) << "the connect waited for its bound";
        EXPECT_EQ(0x301u, outcome.GetCode());
        EXPECT_EQ(TINetProxyStub::kConnectGivenUp, outcome.GetHResult());
        EXPECT_FALSE(connection.HasChannel());
    }
}

// Test value 0 skips the test, so a kHold peer that never serves a test still sees the connect
// succeed.
TEST_F(Connection, WithTestValueZeroNoTestRuns) {
    HelloPeer peer(Answer(32), HelloPeer::Then::kHold);
    TINetProxyStub connection(sinks.All());
    // No test: the RPC layer is bound at once, and the peer is left with its identification unread.
    EXPECT_EQ(0u, connection.ConnectEx(kGuidA, peer.Address().c_str(), 0)->GetCode());
    EXPECT_TRUE(connection.IsConnected());
}

// Before Connect, Register and Unregister return 0 and send nothing, so the peer's first recorded
// call is the registration. After connecting, the directory's StopDevice call reaches the sinks.
// The peer must then receive Register, Method108 and Unregister in that order. Register's data
// must equal the stamped config, and Unregister's must equal the GUID. Unregistering leaves the
// application stub stopped.
TEST_F(Connection, RegistrationStartsTheStubAndTheDirectorysCallsReachTheSinks) {
    HelloPeer peer(Answer(32), HelloPeer::Then::kTest);
    TINetProxyStub connection(sinks.All());
    const TApplicationConfig config;
    EXPECT_EQ(0u, connection.RegisterApplication(config)->GetCode());  // not connected: unchanged
    EXPECT_EQ(0u, connection.UnregisterApplication(kGuidA)->GetCode());
    ASSERT_EQ(0u, connection.Connect(kGuidA, peer.Address().c_str())->GetCode());

    EXPECT_EQ(0u, connection.RegisterApplication(config)->GetCode());
    TINetArgumentWriter stop;
    stop.Guid(kGuidB);
    ASSERT_TRUE(peer.Post(inet_method::kAppStopDevice, stop));
    ASSERT_TRUE(Eventually([&] { return sinks.journal.Entries().size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"StopDevice"}, sinks.journal.Entries());

    EXPECT_EQ(0u, connection.Method108(kGuidA)->GetCode());
    EXPECT_EQ(0u, connection.UnregisterApplication(kGuidA)->GetCode());
    ASSERT_TRUE(peer.WaitForCalls(3));
    const auto calls = peer.Calls();
    EXPECT_EQ(inet_method::kRegisterApplication, calls[0].first);
    TINetArgumentWriter registration;
    registration.Stamped(config);
    EXPECT_EQ(std::vector<BYTE>(registration.GetData(), registration.GetData() + registration.GetSize()),
              calls[0].second);
    EXPECT_EQ(inet_method::kMethod108, calls[1].first);
    EXPECT_EQ(inet_method::kUnregisterApplication, calls[2].first);
    TINetArgumentWriter guid;
    guid.Guid(kGuidA);
    EXPECT_EQ(std::vector<BYTE>(guid.GetData(), guid.GetData() + guid.GetSize()), calls[2].second);
    EXPECT_FALSE(connection.GetApplicationStub().IsRunning());
}

// Sinks that hold the stub's thread in every call until released.
struct HoldingSinks : RecordingSinks {
    bool StopDevice(TGuid) override {
        ++calls;
        gate.wait();
        return true;
    }
    std::atomic<int> calls{0};
    std::promise<void> released;
    std::shared_future<void> gate = released.get_future().share();
};

// Of the 400 calls, one sits in the held sink and the other 399 are queued. IsAlive must still get
// an answer while the stub's thread is blocked.
TEST_F(Connection, AnswersToTheApplicationsOwnCallsComeWhileTheDirectorysCallsWaitForTheApplication) {
    HoldingSinks holding;
    HelloPeer peer(Answer(32), HelloPeer::Then::kTest);
    TINetProxyStub connection(holding.All(), std::make_shared<TCallbackBudget>());
    ASSERT_EQ(0u, connection.Connect(kGuidA, peer.Address().c_str())->GetCode());
    ASSERT_EQ(0u, connection.RegisterApplication(TApplicationConfig())->GetCode());
    // Far more calls than the stub once held before it held the connection's reader.
    constexpr int kCalls = 400;
    TINetArgumentWriter stop;
    stop.Guid(kGuidB);
    for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(peer.Post(inet_method::kAppStopDevice, stop)) << i;
    ASSERT_TRUE(Eventually([&] { return connection.GetApplicationStub().GetQueuedCount() == kCalls - 1; }));
    // A GetEntity answered within its 3 s, whatever the directory's calls wait for.
    EXPECT_TRUE(connection.IsAlive());
    EXPECT_TRUE(connection.IsConnected());
    // Releasing the gate before Disconnect lets each of the 400 calls be delivered.
    holding.released.set_value();
    connection.Disconnect();  // every call taken is delivered
    EXPECT_EQ(holding.calls.load(), kCalls);
}

// The budget holds four call charges, and the directory posts six calls. The stub's thread is
// held, so the charges are not freed. The overflow ends the connection with kCallsNotTaken, and
// the overflow listener fires once. After release and Disconnect, exactly the four calls taken are
// delivered and the budget is back to zero.
TEST_F(Connection, ACallPastTheBudgetEndsTheConnectionOnceAndTheCallsTakenBeforeAreStillDelivered) {
    HoldingSinks holding;
    TINetArgumentWriter stop;
    stop.Guid(kGuidB);
    const TMethodCall probe(inet_method::kAppStopDevice, stop.GetData(), stop.GetSize());
    // Room for four calls.
    auto budget = std::make_shared<TCallbackBudget>(4 * TCallbackBudget::ChargeOf(probe.GetSize()));
    std::atomic<int> overflows{0};
    budget->SetOverflowListener([&] { ++overflows; });
    HelloPeer peer(Answer(32), HelloPeer::Then::kTest);
    TINetProxyStub connection(holding.All(), budget);
    ASSERT_EQ(0u, connection.Connect(kGuidA, peer.Address().c_str())->GetCode());
    ASSERT_EQ(0u, connection.RegisterApplication(TApplicationConfig())->GetCode());
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(peer.Post(inet_method::kAppStopDevice, stop)) << i;
    ASSERT_TRUE(Eventually([&] { return !connection.IsConnected(); }));
    EXPECT_EQ(0x302u, connection.GetResult()->GetCode());
    EXPECT_EQ(TINetProxyStub::kCallsNotTaken, connection.GetLossCause().GetHResult())
        << "closed by this side";
    // Closed: the directory's next call does not go.
    EXPECT_TRUE(Eventually([&] { return !peer.Post(inet_method::kAppStopDevice, stop); }));
    EXPECT_EQ(overflows.load(), 1);
    holding.released.set_value();
    connection.Disconnect();
    EXPECT_EQ(holding.calls.load(), 4) << "every call taken before the close";
    EXPECT_EQ(budget->Held(), 0u);
    EXPECT_EQ(overflows.load(), 1);
    EXPECT_FALSE(connection.GetApplicationStub().IsRunning());
}

// IsAlive's probe is the peer's first recorded call. When the peer closes, the connection reports
// 0x302 with kClosedByDirectory and keeps its channel until Disconnect. A later call returns code
// 1, and Disconnect removes the channel but leaves that result as it is.
TEST_F(Connection, TheDirectoryClosingTheConnectionIsReportedAsLost) {
    HelloPeer peer(Answer(32), HelloPeer::Then::kTest);
    TINetProxyStub connection(sinks.All());
    ASSERT_EQ(0u, connection.Connect(kGuidA, peer.Address().c_str())->GetCode());
    EXPECT_TRUE(connection.IsAlive());
    // The probe is the one call every directory answers: GetEntity of the null GUID, as GetEntity writes it.
    ASSERT_TRUE(peer.WaitForCalls(1));
    TINetArgumentWriter probe;
    probe.Entity(TEntity(GUID_NULL), 0).Guid(GUID_NULL).Guid(kGuidA);
    EXPECT_EQ(peer.Calls(), (std::vector<std::pair<WORD, std::vector<BYTE>>>{
                                {inet_method::kGetEntity,
                                 std::vector<BYTE>(probe.GetData(), probe.GetData() + probe.GetSize())}}));
    peer.Close();
    ASSERT_TRUE(Eventually([&] { return !connection.IsConnected(); }));
    EXPECT_EQ(0x302u, connection.GetResult()->GetCode());
    EXPECT_EQ(TINetProxyStub::kClosedByDirectory, connection.GetResult()->GetHResult()) << "the cause";
    EXPECT_TRUE(connection.HasChannel());  // until the next disconnect
    EXPECT_FALSE(connection.IsAlive());
    EXPECT_EQ(TINetProxyStub::kClosedByDirectory, connection.GetLossCause().GetHResult())
        << "the first cause stays";
    EXPECT_EQ(1u, connection.Method108(kGuidA)->GetCode());
    connection.Disconnect();
    EXPECT_FALSE(connection.HasChannel());
    EXPECT_EQ(1u, connection.GetResult()->GetCode());  // Disconnect leaves the result alone
}

}  // namespace
