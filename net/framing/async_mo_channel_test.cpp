/*
 * Exercises the asynchronous framing channel over a connected socket: a peer socket writes framed
 * bytes that reach the user receiver through a builder-made channel, and reads back the frames the
 * channel sends. Each test builds its framing through the fixture, which starts reception.
 * Delivered payloads are checked through RecordingReceiver's completions, with failures turned
 * into "<failure N>" strings. Other tests cover how the payload buffer grows and is released, the
 * frame-length cap, closing from inside a delivery or from another thread, concurrent senders,
 * lock order, and which form the builder chooses.
 */
#include "net/framing/async_mo_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Os/trace_capture.h"
#include "net/framing/frame_limit.h"
#include "net/framing/framing_test_support.h"
#include "net/framing/sync_mo_channel.h"

namespace {

using namespace std::chrono_literals;
using net_testing::ChannelAndPeer;
using net_testing::Completion;
using net_testing::Framed;
using net_testing::ReceiveExactly;
using net_testing::RecordingReceiver;
using net_testing::SendAll;
using net_testing::SendText;
using net_testing::TracesStartingWith;

// Reads one frame from the peer socket: its payload, or "<bad>" when the header is wrong.
std::string ReadFrame(SOCKET peer) {
    const std::string head = ReceiveExactly(peer, TMOHeader::kSize);
    if (head.size() != TMOHeader::kSize) return "<none>";
    TMOHeader header;
    std::copy(head.begin(), head.end(), header.bytes.begin());
    if (!header.IsValid()) return "<bad>";
    return ReceiveExactly(peer, header.GetLength());
}

// Each test gets a Winsock session, a connected channel with its peer socket, and a recording
// receiver.
struct AsyncMOChannel : ::testing::Test {
    winsock::testing::WinsockSession session;
    ChannelAndPeer link;
    RecordingReceiver user;

    // Builds the framing through TChannelBuilder, checks that it came out asynchronous, and starts
    // reception so the peer's bytes reach `to`.
    std::unique_ptr<TChannel> Framing(TChannelReceiver* to) {
        auto framing = TChannelBuilder::CreateMOChannel(link.channel.get(), 0, to, 0);
        EXPECT_NE(nullptr, dynamic_cast<TAsyncMOChannel*>(framing.get()));
        EXPECT_TRUE(framing->StartReceive());
        return framing;
    }
    static std::vector<std::string> Payloads(const std::vector<Completion>& completions) {
        std::vector<std::string> out;
        for (const Completion& c : completions) {
            // A failed completion becomes "<failure N>", so the cause that ends reception can be
            // compared with the payloads in one list.
            out.push_back(c.error == NetSuccess ? c.data : "<failure " + std::to_string(c.error) + ">");
        }
        return out;
    }
};

TEST_F(AsyncMOChannel, MessagesArriveWholeAndInOrderAndSendsAreFramed) {
    auto framing = Framing(&user);
    // Three frames go in one write, including an empty one that must arrive as a 0-byte message.
    ASSERT_TRUE(SendAll(link.peer, Framed("one") + Framed("") + Framed(std::string(5000, 'z'))));
    const auto got = user.WaitFor(3);
    EXPECT_EQ((std::vector<std::string>{"one", "", std::string(5000, 'z')}), Payloads(got));
    EXPECT_TRUE(framing->IsOpen());

    DWORD sent = 0;
    EXPECT_TRUE(framing->Send(reinterpret_cast<const BYTE*>("reply"), 5, &sent));
    EXPECT_EQ(5u, sent);
    EXPECT_EQ("reply", ReadFrame(link.peer));
    const std::string large(100000, 'L');  // beyond one coalesced send
    // 100000 bytes is above the 64 KiB coalescing limit, so header and payload go as two sends;
    // `sent` still counts only the payload.
    EXPECT_TRUE(framing->Send(reinterpret_cast<const BYTE*>(large.data()), 100000, &sent));
    EXPECT_EQ(100000u, sent);
    EXPECT_EQ(large, ReadFrame(link.peer));
}

TEST_F(AsyncMOChannel, AStreamFedOneBytePerCompletionStillMakesWholeMessages) {
    auto framing = Framing(&user);
    const std::string stream = Framed("slow") + Framed("drip");
    // Each byte goes in its own write with a pause after it, so the reader must carry a header and
    // a payload across many completions.
    for (const char byte : stream) {
        ASSERT_TRUE(SendAll(link.peer, std::string(1, byte)));
        std::this_thread::sleep_for(1ms);  // most receives then complete with the one byte
    }
    EXPECT_EQ((std::vector<std::string>{"slow", "drip"}), Payloads(user.WaitFor(2)));
}

TEST_F(AsyncMOChannel, NineGarbageBytesBeforeAMessageAreReportedOnceAndSkipped) {
    TraceCapture capture;
    auto framing = Framing(&user);
    // Nine bytes that form no valid header come before the frame; the channel hunts past them, and
    // the trace is expected once rather than once per byte.
    ASSERT_TRUE(SendAll(link.peer, "123456789" + Framed("valid")));
    EXPECT_EQ(std::vector<std::string>{"valid"}, Payloads(user.WaitFor(1)));
    framing.reset();  // the worker has finished tracing
    EXPECT_EQ(u"TAsyncMOChannel::OnChannelRx: Invalid Header Received\n",
              TracesStartingWith(u"TAsyncMOChannel"));
}

TEST_F(AsyncMOChannel, ThePayloadBufferGrowsByHalfAgain) {
    TraceCapture capture;
    auto framing = Framing(&user);
    auto& async = static_cast<TAsyncMOChannel&>(*framing);
    ASSERT_TRUE(SendAll(link.peer, Framed(std::string(1000, 'a'))));
    user.WaitFor(1);
    // The test expects half again over the 1000-byte payload (1000 + 500 = 1500), with no trace
    // yet.
    EXPECT_EQ(1500u, async.GetBufferCapacity());
    ASSERT_TRUE(SendAll(link.peer, Framed(std::string(1500, 'b'))));
    user.WaitFor(2);
    // A 1500-byte payload fits the 1500 already there, so there is no growth and no trace.
    EXPECT_EQ(1500u, async.GetBufferCapacity());
    EXPECT_EQ(u"", TracesStartingWith(u"TAsyncMOChannel"));
    ASSERT_TRUE(SendAll(link.peer, Framed(std::string(2000, 'c'))));
    user.WaitFor(3);
    // 2000 + 1000 = 3000, and this growth is the one expected to trace "Resizing buffer".
    EXPECT_EQ(3000u, async.GetBufferCapacity());
    framing.reset();
    EXPECT_EQ(u"TAsyncMOChannel::OnChannelRx: Resizing buffer\n", TracesStartingWith(u"TAsyncMOChannel"));
}

TEST_F(AsyncMOChannel, AHeaderTakesNoMoreMemoryThanTheBytesThatCameAndALargeBufferIsGivenBack) {
    auto framing = Framing(&user);
    auto& async = static_cast<TAsyncMOChannel&>(*framing);
    // Two MiB is far above what the reader keeps, so after the delivery the capacity is expected
    // to drop to 0.
    const std::string large(2 * 1024 * 1024, 'L');
    ASSERT_TRUE(SendAll(link.peer, Framed(large)));
    const auto got = user.WaitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(got[0].data == large);
    EXPECT_TRUE(net_testing::Eventually([&] { return async.GetBufferCapacity() == 0; }));

    const TMOHeader header = TMOHeader::For(kDefaultMaxFrameLength);
    // A header announcing the default maximum of 16 MiB is followed by only eleven bytes; the
    // capacity must stay within kFirstRoom, which shows the announced length alone does not size
    // the allocation.
    ASSERT_TRUE(SendAll(link.peer, std::string(header.bytes.begin(), header.bytes.end()) + "a few bytes"));
    ASSERT_TRUE(net_testing::Eventually([&] { return async.GetBufferCapacity() > 0; }));
    EXPECT_LE(async.GetBufferCapacity(), TMOFrameReader::kFirstRoom);
}

TEST_F(AsyncMOChannel, AFrameAboveTheMaximumClosesTheConnection) {
    // Lowers the cap to 4096 for this test only; the destructor puts it back.
    net_testing::FakeMaxFrameLength maximum(4096);
    auto framing = Framing(&user);
    ASSERT_TRUE(SendAll(link.peer, Framed(std::string(4096, 'k'))));  // at the maximum: fine
    const TMOHeader tooLong = TMOHeader::For(4097);
    // Only the header is sent, because announcing 4097 is enough to end reception before any
    // payload arrives.
    ASSERT_TRUE(SendAll(link.peer, std::string(tooLong.bytes.begin(), tooLong.bytes.end())));
    const auto got = user.WaitFor(2);
    // This side ended it.
    EXPECT_EQ((std::vector<std::string>{std::string(4096, 'k'), "<failure 10>"}), Payloads(got));
    EXPECT_EQ("", ReceiveExactly(link.peer, 1));  // the peer sees the connection end
    EXPECT_FALSE(framing->IsOpen());
    EXPECT_FALSE(link.channel->IsOpen());
    // `sent` starts at 1 so the check below shows that Send reset it when it refused.
    DWORD sent = 1;
    const std::string big(4097, 'x');
    EXPECT_FALSE(framing->Send(reinterpret_cast<const BYTE*>(big.data()), 4097, &sent));  // nor sent
    EXPECT_EQ(0u, sent);
    // The pause gives a late completion time to show up, yet the count must stay at two.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(2u, user.Completions().size());  // reported once
}

TEST_F(AsyncMOChannel, ThePeersCloseEndsReceptionOnce) {
    auto framing = Framing(&user);
    ASSERT_TRUE(SendAll(link.peer, Framed("last")));
    // Closing the peer's socket makes the channel's receive complete with zero bytes, which ends
    // reception as NetDisconnected.
    winsock::closesocket(link.peer);
    link.peer = INVALID_SOCKET;
    EXPECT_EQ((std::vector<std::string>{"last", "<failure 14>"}), Payloads(user.WaitFor(2)))
        << "NetDisconnected";
    EXPECT_FALSE(framing->IsOpen());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(2u, user.Completions().size());
}

// Closes the framing channel from inside the delivery of the first message.
class ClosingReceiver : public RecordingReceiver {
public:
    TChannel* framing = nullptr;
    // If Close waited for the delivery that is calling it, the test would hang here.
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override {
        RecordingReceiver::OnReceived(context, error, buffer, bytes);
        (void)framing->Close();
    }
};

TEST_F(AsyncMOChannel, CloseMayComeFromInsideADeliveryOrFromAnotherThread) {
    {
        ClosingReceiver closing;
        auto framing = Framing(&closing);
        closing.framing = framing.get();
        // Both frames go in one write, so "second" may already have arrived, yet it must not be
        // delivered after the close.
        ASSERT_TRUE(SendAll(link.peer, Framed("first") + Framed("second")));
        EXPECT_EQ(std::vector<std::string>{"first"}, Payloads(closing.WaitFor(1)));
        EXPECT_EQ("", ReceiveExactly(link.peer, 1));  // the connection was closed
        EXPECT_EQ(1u, closing.Completions().size());
    }
    // A fresh connection, because the first one was closed inside the block.
    ChannelAndPeer other;
    auto framing = TChannelBuilder::CreateMOChannel(other.channel.get(), 0, &user, 0);
    ASSERT_TRUE(framing->StartReceive());
    std::atomic<bool> stop{false};
    // Sends frames until stopped, or until a send fails once the connection is closed, so
    // deliveries keep running while Close is called.
    std::thread flood([&] {
        while (!stop && SendAll(other.peer, Framed("flood"))) {
        }
    });
    // Ten deliveries show the flood is reaching the worker before Close is called.
    user.WaitFor(10);
    EXPECT_TRUE(framing->Close());  // while deliveries run on a worker
    const size_t count = user.Completions().size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(count, user.Completions().size());  // nothing after Close returned
    stop = true;
    flood.join();
}

TEST_F(AsyncMOChannel, ConcurrentSendersNeverInterleave) {
    auto framing = Framing(&user);
    constexpr int kThreads = 4;
    constexpr int kMessages = 40;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i) {
                // Sizes on both sides of the coalescing limit.
                const std::string payload(static_cast<size_t>(i % 2 ? 70000 : 100 + i),
                                          static_cast<char>('a' + t));
                DWORD sent = 0;
                EXPECT_TRUE(framing->Send(reinterpret_cast<const BYTE*>(payload.data()),
                                          static_cast<DWORD>(payload.size()), &sent));
            }
        });
    }
    int intact = 0;
    for (int i = 0; i < kThreads * kMessages; ++i) {
        const std::string frame = ReadFrame(link.peer);
        if (!frame.empty() && frame.find_first_not_of(frame[0]) == std::string::npos) ++intact;
    }
    for (std::thread& s : senders) s.join();
    // Four threads times 40 messages makes 160 intact frames.
    EXPECT_EQ(kThreads * kMessages, intact);
}

// Answers every message with "pong" from inside its delivery, as a service that replies at once does.
class AnsweringReceiver : public RecordingReceiver {
public:
    TChannel* framing = nullptr;
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override {
        RecordingReceiver::OnReceived(context, error, buffer, bytes);
        if (error == NetSuccess) (void)SendText(*framing, "pong");  // the peer counts what comes
    }
};

// The delivery sends under the socket's delivery lock; the other thread's send closes the broken connection
// under the framing's send lock. Were both locks taken in both orders, the two could wait for each other.
TEST_F(AsyncMOChannel, AnAnswerFromADeliveryAndASendThatMeetsABrokenConnectionTakeTheirLocksInOneOrder) {
    AnsweringReceiver answering;
    auto framing = Framing(&answering);
    answering.framing = framing.get();
    std::atomic<bool> sendFailed{false};
    // Sends "tick" frames for up to ten seconds and stops at the first failed send, which is
    // expected once the peer resets.
    std::thread sender([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (!SendText(*framing, "tick")) {
                sendFailed = true;
                return;
            }
        }
    });
    ASSERT_TRUE(SendAll(link.peer, Framed("ping") + Framed("ping") + Framed("ping")));
    int pongs = 0;
    // Ticks are read and skipped; the loop stops at three pongs, or when the stream ends or
    // breaks.
    while (pongs < 3) {
        const std::string frame = ReadFrame(link.peer);
        if (frame == "<none>" || frame == "<bad>") break;
        if (frame == "pong") ++pongs;
    }
    EXPECT_EQ(3, pongs);
    // A reset, so the sender's next send meets a broken connection.
    ASSERT_TRUE(net_testing::CloseWithReset(link.peer));
    // If the delivery and this thread's send waited on each other's locks, this join would not
    // return.
    sender.join();
    EXPECT_TRUE(sendFailed.load());
    EXPECT_FALSE(link.channel->IsOpen()) << "the send that met the reset closed the connection";
    // Three pings, then one failure that ends reception.
    const auto got = answering.WaitFor(4);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ((std::vector<std::string>{"ping", "ping", "ping"}), Payloads({got.begin(), got.begin() + 3}));
    EXPECT_NE(NetSuccess, got[3].error);
}

TEST_F(AsyncMOChannel, TheBuilderChoosesTheFormAndAnInnerChannelItRefusesStaysTheCallers) {
    // With no receiver and 0 as the last argument, the builder gives the synchronous form; with 1
    // it gives the asynchronous form.
    auto sync = TChannelBuilder::CreateMOChannel(link.channel.get(), 0, nullptr, 0);
    EXPECT_NE(nullptr, dynamic_cast<SyncMOChannel*>(sync.get()));
    auto async = TChannelBuilder::CreateMOChannel(link.channel.get(), 0, nullptr, 1);
    EXPECT_NE(nullptr, dynamic_cast<TAsyncMOChannel*>(async.get()));
    EXPECT_EQ(nullptr, TChannelBuilder::CreateMOChannel(nullptr, 0, &user, 0));

    // Under this faked OS version, the builder's TCP channel does not receive asynchronously, as
    // the last check confirms.
    test_os::FakeOsVersion nine(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    auto blocking = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, nullptr, 1);
    // The framing is refused, and the inner channel it was given must stay alive and usable.
    EXPECT_EQ(nullptr, TChannelBuilder::CreateMOChannel(blocking.get(), 1, &user, 0));
    EXPECT_FALSE(blocking->IsReceiveAsync());  // still alive: it was not destroyed with the refused framing
}

}  // namespace
