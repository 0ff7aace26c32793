// The directory's side of the connection test, driven message by message and with its datagram waits on a
// TTestDatagramWatch, against the module's tester client on loopback: the datagrams it sends and hears
// show in the client's report; a message out of order or with a bad check ends it.
#include "tools/directory/directory_connection_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "net/channels/channel_builder.h"
#include "net/channels/stream_channel.h"
#include "net/tester/connection_tester_client.h"
#include "platform/winsock/multicast_test_support.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/test_datagram_watch.h"

namespace {

using namespace std::chrono_literals;
using Event = TDirectoryConnectionTest::Event;

class ResultOwner final : public TConnectionTesterOwner {
public:
    void OnTestResult(const TGuid&, TChannel*, const TConnectionTestResult* result) override {
        std::lock_guard lock(m_lock);
        m_result = *result;
        m_changed.notify_all();
    }
    std::optional<TConnectionTestResult> Wait() {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, 30s, [&] { return m_result.has_value(); });
        return m_result;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<TConnectionTestResult> m_result;
};

struct DirectoryTestAgainstClient : ::testing::Test {
    void SetUp() override {
        WORD port = 0;
        const SOCKET listener = winsock::testing::ListenOnLoopback(port);
        client = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, nullptr, 1);
        ASSERT_TRUE(client->Open(0, winsock::testing::kLoopback, 0, port, 0));
        const SOCKET accepted = winsock::accept(listener, nullptr, nullptr);
        winsock::closesocket(listener);
        directory = TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, nullptr, 1);
        ASSERT_TRUE(static_cast<TStreamChannel&>(*directory).Attach(accepted));
        (void)directory->SetReceiveTimeout(30000);
        watch.Start();
        owner = std::make_unique<ResultOwner>();
    }
    void TearDown() override {
        tester.reset();
        client->Close();
    }
    static TConnectionTesterPeerOptions Options() {
        TConnectionTesterPeerOptions options;
        options.groupAddress = winsock::testing::TestGroup();
        options.testPort = winsock::testing::FreeLoopbackUdpPort();
        options.datagramWaitMs = 1000;
        return options;
    }
    // Runs the directory's side to its end as the session does, a receive at a time; the last event.
    Event Run(TDirectoryConnectionTest& test) {
        for (;;) {
            DWORD got = 0;
            if (!directory->Receive(test.NextBuffer(), test.NextLength(), &got) || got == 0)
                return Event::kFailed;
            Event event = test.Consume(got);
            while (event == Event::kListen) {
                std::promise<bool> heard;
                if (!watch.Add(&test, test.TakeListener(), test.DatagramMatcher(), test.DatagramWaitMs(),
                               [&](bool h) { heard.set_value(h); }))
                    return Event::kFailed;
                event = test.Listened(heard.get_future().get());
            }
            if (event != Event::kNeedMore) return event;
        }
    }
    void StartClient() {
        tester = std::make_unique<TConnectionTesterClient>(owner.get(), 2, 1000);
        tester->SetLocalAddress(winsock::testing::kLoopback);
        ASSERT_TRUE(tester->StartTest(client.get()));
    }

    winsock::testing::WinsockSession session;
    std::unique_ptr<TChannel> client;
    std::unique_ptr<TChannel> directory;
    TTestDatagramWatch watch;
    std::unique_ptr<ResultOwner> owner;
    std::unique_ptr<TConnectionTesterClient> tester;
};

TEST_F(DirectoryTestAgainstClient, TheDatagramsBothWaysShowInTheClientsReport) {
    struct Case {
        const char* name;
        DWORD suffixShortBy;
        bool directoryHears;  // the client's datagrams
    };
    // Without the suffix the client takes the directory's datagrams with the suffix for its own, and the
    // directory does not take the client's without it.
    const Case cases[] = {{"the whole suffix", 0, true}, {"the suffix two bytes short", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (tester) {  // the next case on a new connection
            TearDown();
            watch.Stop();
            SetUp();
        }
        TConnectionTesterPeerOptions options = Options();
        options.suffixShortBy = c.suffixShortBy;
        TDirectoryConnectionTest test(*directory, options);
        ASSERT_TRUE(test.Begin());
        StartClient();
        EXPECT_EQ(Event::kCompleted, Run(test));
        const std::optional<TConnectionTestResult> result = owner->Wait();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(1, result->ok);
        const bool multicast = winsock::testing::Multicast().available;
        for (const BYTE bit : {TConnectionTestResult::kUnicastBit, TConnectionTestResult::kMulticastBit}) {
            if (bit == TConnectionTestResult::kMulticastBit && !multicast) continue;
            SCOPED_TRACE(bit == TConnectionTestResult::kUnicastBit ? "unicast" : "multicast");
            EXPECT_TRUE(result->receivedBits & bit);
            EXPECT_EQ(c.directoryHears, (result->sentBits & bit) != 0);
        }
    }
}

TEST_F(DirectoryTestAgainstClient, AMessageOutOfOrderOrWithABadCheckEndsTheTest) {
    struct Case {
        const char* name;
        TConnectionTestMessage message;
        bool badCheck;
    };
    const Case cases[] = {
        {"the end in place of the round trip", TConnectionTestMessage(kTestEnd, 0), false},
        {"the round trip with a bad check", TConnectionTestMessage(kTestRoundTrip, 0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDirectoryConnectionTest test(*directory, Options());
        ASSERT_TRUE(test.Begin());
        BYTE bytes[TConnectionTestMessage::kSize];
        std::copy(c.message.GetData(), c.message.GetData() + sizeof bytes, bytes);
        if (c.badCheck) bytes[sizeof bytes - 1] ^= 1;
        // Delivered a byte at a time, as a stream may: the message is judged once it is whole.
        for (DWORD i = 0; i + 1 < sizeof bytes; ++i) {
            *test.NextBuffer() = bytes[i];
            ASSERT_EQ(Event::kNeedMore, test.Consume(1));
        }
        EXPECT_EQ(1u, test.NextLength());
        *test.NextBuffer() = bytes[sizeof bytes - 1];
        EXPECT_EQ(Event::kFailed, test.Consume(1));
        EXPECT_EQ(Event::kFailed, test.Listened(false));
    }
}

}  // namespace
