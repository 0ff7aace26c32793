/*
 * Exercises the three stream channel variants, built by TChannelBuilder, against plain loopback
 * Winsock peers. The tests cover refused connects, breaks reported once, accepting or connecting
 * again after a break, partial sends and recorded options. The first group runs each case once per
 * system family, with a faked OS version choosing the socket type for the channels made inside the
 * loop. The later tests record completions and check that each started operation reports once, and
 * that closing or destroying a channel aborts what is pending. They also check that a receiver
 * gets one call at a time.
 */
#include "net/channels/stream_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "net/channels/blocking_socket.h"
#include "net/channels/channel_builder.h"
#include "net/channels/net_test_support.h"
#include "net/channels/overlapped_socket.h"
#include "net/io/active_object_ex.h"
#include "platform/kernel/os_version.h"

namespace {

using namespace std::chrono_literals;
using net_testing::Completion;
using net_testing::ConnectTo;
using net_testing::ReceiveExactly;
using net_testing::RecordingReceiver;
using net_testing::SendAll;
using winsock::testing::kLoopback;

// Variant numbers as TChannelBuilder::CreateChannel takes them: 0 connects on use, 1 listens, 2
// connects at Open.
constexpr DWORD kConnectOnUse = 0, kListen = 1, kConnect = 2;

// The system families whose stream channels the tests run on: overlapped sockets on NT, blocking elsewhere.
struct Family {
    const char* name;
    DWORD platform;
};
constexpr Family kFamilies[] = {{"overlapped", VER_PLATFORM_WIN32_NT},
                                {"blocking", VER_PLATFORM_WIN32_WINDOWS}};

struct StreamChannels : ::testing::Test {
    // Holds Winsock started for the test's raw sockets; receiver records the completions a channel
    // reports.
    winsock::testing::WinsockSession session;
    RecordingReceiver receiver;

    static std::unique_ptr<TChannel> Make(DWORD variant, TChannelReceiver* to = nullptr) {
        auto channel = TChannelBuilder::CreateChannel(variant, TChannelBuilder::kTcpKind, to, 1);
        EXPECT_NE(nullptr, channel);
        return channel;
    }
    // A channel of the variant connected to a peer that the listener accepted.
    std::unique_ptr<TChannel> Connected(SOCKET& peer, TChannelReceiver* to = nullptr) {
        // ListenOnLoopback writes the port it listens on; Open then blocks in connect, which
        // completes into the listener's backlog before the accept below takes it.
        WORD port = 0;
        SOCKET listener = winsock::testing::ListenOnLoopback(port);
        auto channel = Make(kConnect, to);
        EXPECT_TRUE(channel->Open(0, kLoopback, 0, port, 0));
        peer = winsock::accept(listener, nullptr, nullptr);
        // Only one peer is wanted, so the listener is closed once it has been accepted.
        winsock::closesocket(listener);
        return channel;
    }
    static std::string Receive(TChannel& channel, DWORD capacity, BOOL expected = TRUE) {
        std::string buffer(capacity, '\0');
        // Preset to a non-zero value, so an empty result shows the channel wrote 0 bytes on a
        // failure rather than leaving the count alone.
        DWORD received = 77;
        EXPECT_EQ(expected, channel.Receive(reinterpret_cast<BYTE*>(buffer.data()), capacity, &received));
        buffer.resize(received);
        return buffer;
    }
    static bool Send(TChannel& channel, const std::string& data) {
        DWORD sent = 0;
        return channel.Send(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()),
                            &sent) &&
               sent == data.size();
    }
};

TEST_F(StreamChannels, AConnectToAClosedPortFailsAndLeavesNoDescriptorOpen) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        // Scoped to one iteration, so the channels made in it get the faked family's socket type.
        test_os::FakeOsVersion version(family.platform, 5, 1);
        auto warm = Make(kConnect);  // the process-wide parts exist before the count
        EXPECT_FALSE(warm->Open(0, kLoopback, 0, winsock::testing::ClosedLoopbackPort(), 0));
        // Counted after the warm-up, so the comparison covers only the second channel's
        // descriptors.
        const int before = winsock::testing::OpenDescriptorCount();
        auto channel = Make(kConnect);
        EXPECT_FALSE(channel->Open(0, kLoopback, 0, winsock::testing::ClosedLoopbackPort(), 0));
        // The refusal survives the socket's close, because Open restores the connect's Winsock
        // error before returning.
        EXPECT_EQ(NetConnectionRefused, channel->GetLastError());
        EXPECT_FALSE(channel->IsOpen());
        EXPECT_EQ(before, winsock::testing::OpenDescriptorCount());
    }
}

TEST_F(StreamChannels, TheConnectVariantReportsABrokenConnectionOnce) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        test_os::FakeOsVersion version(family.platform, 5, 1);
        SOCKET peer = INVALID_SOCKET;
        auto channel = Connected(peer);
        ASSERT_TRUE(channel->IsOpen());
        EXPECT_EQ(kLoopback, channel->GetPeerAddress());
        ASSERT_TRUE(SendAll(peer, "ping"));
        EXPECT_EQ("ping", Receive(*channel, 4));
        EXPECT_EQ("", Receive(*channel, 0));  // asking for nothing is not a break
        EXPECT_TRUE(channel->IsOpen());
        EXPECT_TRUE(Send(*channel, "pong"));
        EXPECT_EQ("pong", ReceiveExactly(peer, 4));

        winsock::closesocket(peer);
        // The peer's orderly close reads as TRUE with 0 bytes; OnBroken closes the socket, so
        // IsOpen turns false.
        EXPECT_EQ("", Receive(*channel, 16));
        EXPECT_FALSE(channel->IsOpen());
        // Once the connection is broken, a receive fails outright (FALSE, 0 bytes), and so does a
        // send.
        EXPECT_EQ("", Receive(*channel, 16, FALSE));
        EXPECT_FALSE(Send(*channel, "late"));
    }
}

TEST_F(StreamChannels, TheListenVariantAcceptsAgainAfterABreak) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        test_os::FakeOsVersion version(family.platform, 5, 1);
        // A port with no listener yet, used here as the one this channel listens on.
        const WORD port = winsock::testing::ClosedLoopbackPort();
        auto channel = Make(kListen);
        (void)channel->SetReceiveTimeout(5000);  // no socket yet: recorded, and applied to each connection
        ASSERT_TRUE(channel->Open(0, kLoopback, port, 0, 0));
        EXPECT_FALSE(channel->IsOpen());  // listening, not connected

        SOCKET first = ConnectTo(port);
        ASSERT_TRUE(SendAll(first, "one"));
        // The receive accepts the waiting client first, then reads its bytes.
        EXPECT_EQ("one", Receive(*channel, 3));
        EXPECT_TRUE(channel->IsOpen());
        winsock::closesocket(first);
        // A break drops only the connection; the listening socket stays for the second client.
        EXPECT_EQ("", Receive(*channel, 8));
        EXPECT_FALSE(channel->IsOpen());

        SOCKET second = ConnectTo(port);
        ASSERT_TRUE(SendAll(second, "two"));
        EXPECT_EQ("two", Receive(*channel, 3));
        EXPECT_TRUE(Send(*channel, "back"));
        EXPECT_EQ("back", ReceiveExactly(second, 4));
        winsock::closesocket(second);
        // Succeeds because the listening socket closes cleanly; the connection's own close does
        // not count.
        EXPECT_TRUE(channel->Close());
    }
}

TEST_F(StreamChannels, TheConnectOnUseVariantConnectsOnFirstUseAndAgainAfterABreak) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        test_os::FakeOsVersion version(family.platform, 5, 1);
        WORD port = 0;
        SOCKET listener = winsock::testing::ListenOnLoopback(port);
        auto channel = Make(kConnectOnUse);
        ASSERT_TRUE(channel->Open(0, kLoopback, 0, port, 0));
        EXPECT_TRUE(channel->IsOpen());

        // The first send connects; the connect completes into the listener's backlog, so the
        // accept after it finds the client.
        ASSERT_TRUE(Send(*channel, "hello"));
        SOCKET first = winsock::accept(listener, nullptr, nullptr);
        EXPECT_EQ("hello", ReceiveExactly(first, 5));
        winsock::closesocket(first);
        EXPECT_EQ("", Receive(*channel, 8));
        // Unlike the connect variant, a break leaves this channel open.
        EXPECT_TRUE(channel->IsOpen());

        ASSERT_TRUE(Send(*channel, "again"));  // a new socket, a new connection
        SOCKET second = winsock::accept(listener, nullptr, nullptr);
        EXPECT_EQ("again", ReceiveExactly(second, 5));
        winsock::closesocket(second);
        winsock::closesocket(listener);
    }
}

TEST_F(StreamChannels, AReceiveBlockedInAnotherThreadReturnsWhenTheChannelIsClosed) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        test_os::FakeOsVersion version(family.platform, 5, 1);
        SOCKET peer = INVALID_SOCKET;
        auto channel = Connected(peer);
        auto blocked = std::async(std::launch::async, [&] {
            BYTE buffer[8];
            DWORD received = 0;
            return channel->Receive(buffer, sizeof(buffer), &received);
        });
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(std::future_status::timeout, blocked.wait_for(0ms));
        channel->Close();
        // Close from this thread makes the blocked receive fail.
        EXPECT_FALSE(blocked.get());
        winsock::closesocket(peer);
    }
}

TEST_F(StreamChannels, ASendThatCannotFinishWritesThePartialCountAndFails) {
    SOCKET peer = INVALID_SOCKET;
    auto channel = Connected(peer);
    const int small = 4096;
    // A small receive buffer at the peer, which never reads, together with the channel's small
    // send buffer lets the send fill up and block.
    winsock::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof(small));
    ASSERT_TRUE(channel->SetSendBufferSize(4096));
    // After 100 ms without progress the send times out instead of waiting for a peer that never
    // reads.
    ASSERT_TRUE(channel->SetSendTimeout(100));
    // 16 << 20 is 16777216 bytes, far more than the two 4096-byte buffers hold.
    const std::string data(16 << 20, 'd');
    DWORD sent = 0;
    EXPECT_FALSE(
        channel->Send(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), &sent));
    // Some bytes went out before the time-out, and the count written reflects them though Send
    // failed.
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, data.size());
    winsock::closesocket(peer);
}

TEST_F(StreamChannels, OptionsAreRecordedAndNotSetTouchesNoSocket) {
    TBlockingSocket socket(0);
    // Asking for no value touches no socket and succeeds even before Create.
    EXPECT_TRUE(socket.SetReceiveTimeout(kOptionNotSet));
    EXPECT_FALSE(socket.SetSendBufferSize(8192));  // no socket to set it on
    // The refused value is still recorded, as the getter shows.
    EXPECT_EQ(8192u, socket.GetSendBufferSize());
    ASSERT_TRUE(socket.Create());
    EXPECT_TRUE(socket.SetReceiveTimeout(150));
    DWORD value = 0;
    int length = sizeof(value);
    // Reads the option back from the socket itself to show the set reached it.
    winsock::getsockopt(socket.GetSocket(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&value),
                        &length);
    EXPECT_EQ(150u, value);
    socket.ResetOptions();
    EXPECT_EQ(kOptionNotSet, socket.GetReceiveTimeout());
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.Close());
}

// The overlapped machinery (the NT family, the default).

TEST_F(StreamChannels, EveryAsynchronousOperationCompletesOnceAndClosingAbortsTheRest) {
    // Connected with the fixture's receiver, so every completion is recorded in order.
    SOCKET peer = INVALID_SOCKET;
    auto channel = Connected(peer, &receiver);
    ASSERT_TRUE(SendAll(peer, "abc"));
    std::this_thread::sleep_for(20ms);  // the bytes are there: the receive may complete at once
    BYTE first[16], third[16];
    ASSERT_TRUE(channel->ReceiveAsync(first, sizeof(first), 1));
    std::vector<Completion> seen = receiver.WaitFor(1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(Completion::Received, seen[0].kind);
    EXPECT_EQ("abc", seen[0].data);

    ASSERT_TRUE(channel->SendAsync(reinterpret_cast<const BYTE*>("xyz"), 3, 2));
    EXPECT_EQ("xyz", ReceiveExactly(peer, 3));
    ASSERT_TRUE(channel->ReceiveAsync(third, sizeof(third), 3));
    // The send (context 2) completes; the third receive (context 3) has no data and stays pending.
    ASSERT_EQ(2u, receiver.WaitFor(2).size());
    channel->Close();
    seen = receiver.WaitFor(3);
    // The extra wait gives any duplicate or late completion time to appear before the count is
    // checked.
    std::this_thread::sleep_for(50ms);
    seen = receiver.Completions();
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(Completion::Sent, seen[1].kind);
    EXPECT_EQ(2u, seen[1].context);
    EXPECT_EQ(3u, seen[1].bytes);
    EXPECT_EQ(Completion::Received, seen[2].kind);
    EXPECT_EQ(3u, seen[2].context);
    // Close aborts the pending receive, which reports NetAborted.
    EXPECT_EQ(NetAborted, seen[2].error);
    EXPECT_FALSE(channel->ReceiveAsync(third, sizeof(third), 4));  // closed: nothing starts
    winsock::closesocket(peer);
}

TEST_F(StreamChannels, APeerCloseEndsAPendingReceiveWithZeroBytesOnce) {
    SOCKET peer = INVALID_SOCKET;
    auto channel = Connected(peer, &receiver);
    BYTE buffer[16];
    // Pending with context 5, while the peer has sent nothing.
    ASSERT_TRUE(channel->ReceiveAsync(buffer, sizeof(buffer), 5));
    winsock::closesocket(peer);
    receiver.WaitFor(1);
    // Waiting longer checks that the close is reported once and not again.
    std::this_thread::sleep_for(50ms);
    const std::vector<Completion> seen = receiver.Completions();
    ASSERT_EQ(1u, seen.size());
    // A peer's close ends the receive with success and 0 bytes, not with an error.
    EXPECT_EQ(NetSuccess, seen[0].error);
    EXPECT_EQ(0u, seen[0].bytes);
}

TEST_F(StreamChannels, ConnectAsyncReportsItsOutcomeToTheReceiverOnce) {
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    auto good = Make(kConnectOnUse, &receiver);
    ASSERT_TRUE(good->Open(0, kLoopback, 0, port, 0));
    ASSERT_TRUE(good->ConnectAsync());
    std::vector<Completion> seen = receiver.WaitFor(1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(Completion::Connected, seen[0].kind);
    EXPECT_EQ(NetSuccess, seen[0].error);
    EXPECT_TRUE(static_cast<TStreamChannel&>(*good).GetSocketObject().IsConnected());
    // The send uses the connection the asynchronous connect made, without connecting again.
    EXPECT_TRUE(Send(*good, "via async"));
    SOCKET accepted = winsock::accept(listener, nullptr, nullptr);
    EXPECT_EQ("via async", ReceiveExactly(accepted, 9));

    RecordingReceiver refusedReceiver;
    auto refused = Make(kConnectOnUse, &refusedReceiver);
    // Open succeeds with no listener, because this variant does not connect at Open.
    ASSERT_TRUE(refused->Open(0, kLoopback, 0, winsock::testing::ClosedLoopbackPort(), 0));
    ASSERT_TRUE(refused->ConnectAsync());
    seen = refusedReceiver.WaitFor(1);
    ASSERT_EQ(1u, seen.size());
    // The refused connect is reported through the receiver, not by ConnectAsync's return.
    EXPECT_EQ(NetConnectionRefused, seen[0].error);
    EXPECT_FALSE(static_cast<TStreamChannel&>(*refused).GetSocketObject().IsConnected());

    winsock::closesocket(accepted);
    winsock::closesocket(listener);
}

TEST_F(StreamChannels, AConnectUnderWayIsStartedOnceAndClosingGivesItUp) {
    // Its connect does not complete within the waits here, as the empty record after 150 ms
    // checks.
    winsock::testing::FullListener full;
    auto channel = Make(kConnectOnUse, &receiver);
    ASSERT_TRUE(channel->Open(0, kLoopback, 0, full.port, 0));
    ASSERT_TRUE(channel->ConnectAsync());
    ASSERT_TRUE(channel->ConnectAsync());  // already connecting: nothing more starts
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(receiver.Completions().empty());
    // Closing gives up the connect under way, which then reports once with NetAborted.
    channel->Close();
    receiver.WaitFor(1);
    std::this_thread::sleep_for(250ms);
    const std::vector<Completion> seen = receiver.Completions();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(Completion::Connected, seen[0].kind);
    EXPECT_EQ(NetAborted, seen[0].error);
}

TEST_F(StreamChannels, AConnectAsyncThatCannotBeQueuedFailsAndReportsNothing) {
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    auto channel = Make(kConnectOnUse, &receiver);
    ASSERT_TRUE(channel->Open(0, kLoopback, 0, port, 0));
    // With this event object stopped, the asynchronous connect cannot be queued.
    TActiveObjectEx* events = TActiveObjectEx::Get(1);
    ASSERT_TRUE(events->Stop(false, INFINITE));

    EXPECT_FALSE(channel->ConnectAsync());
    auto& socket = static_cast<TOverlappedSocket&>(static_cast<TStreamChannel&>(*channel).GetSocketObject());
    // A refused start leaves nothing pending and the socket unconnected, so no completion follows.
    EXPECT_EQ(0, socket.GetPendingCount());
    EXPECT_FALSE(socket.IsConnected());

    ASSERT_TRUE(events->Start(u"TActiveObjectEx::Run"));
    TActiveObjectEx::Release();
    ASSERT_TRUE(channel->ConnectAsync());  // the state was left idle: a later connect starts
    EXPECT_EQ(NetSuccess, receiver.WaitFor(1).at(0).error);
    winsock::closesocket(listener);
}

TEST_F(StreamChannels, DestroyingAChannelWaitsUntilTheReceiverHasItsAborts) {
    SOCKET peer = INVALID_SOCKET;
    auto channel = Connected(peer, &receiver);
    BYTE a[8], b[8];
    // Two receives pending with nothing to read, so only the destruction can end them.
    ASSERT_TRUE(channel->ReceiveAsync(a, sizeof(a), 1));
    ASSERT_TRUE(channel->ReceiveAsync(b, sizeof(b), 2));
    EXPECT_TRUE(TChannelBuilder::DestroyChannel(channel.release()));
    const std::vector<Completion> seen = receiver.Completions();  // no waiting: they came before the return
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(NetAborted, seen[0].error);
    EXPECT_EQ(NetAborted, seen[1].error);
    winsock::closesocket(peer);
}

// Destroys its channel from inside the first completion it gets.
class DestroyingReceiver : public RecordingReceiver {
public:
    std::unique_ptr<TChannel> channel;

protected:
    // Drops the channel first, so the channel is destroyed while its completion call is still
    // running.
    void Add(Completion c) override {
        channel.reset();
        RecordingReceiver::Add(std::move(c));
    }
};

TEST_F(StreamChannels, AReceiverMayDestroyItsChannelFromInsideACompletion) {
    DestroyingReceiver destroyer;
    SOCKET peer = INVALID_SOCKET;
    destroyer.channel = Connected(peer, &destroyer);
    BYTE a[8], b[8];
    ASSERT_TRUE(destroyer.channel->ReceiveAsync(a, sizeof(a), 1));
    ASSERT_TRUE(destroyer.channel->ReceiveAsync(b, sizeof(b), 2));
    // One byte ends the first receive; its completion destroys the channel, and the second receive
    // goes with it.
    ASSERT_TRUE(SendAll(peer, "x"));
    destroyer.WaitFor(1);
    std::this_thread::sleep_for(100ms);
    const std::vector<Completion> seen = destroyer.Completions();
    ASSERT_EQ(1u, seen.size());  // the second receive ended silently with the channel
    EXPECT_EQ("x", seen[0].data);
    winsock::closesocket(peer);
}

// Counts how many of its calls overlap.
class OverlapReceiver : public RecordingReceiver {
public:
    std::atomic<int> inside{0};
    std::atomic<int> most{0};

protected:
    void Add(Completion c) override {
        // Counts this call among those running now and raises the maximum seen.
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Holding each call for 1 ms widens the window in which an overlapping call would be
        // counted.
        std::this_thread::sleep_for(1ms);
        --inside;
        RecordingReceiver::Add(std::move(c));
    }
};

TEST_F(StreamChannels, OneChannelsCompletionsReachTheReceiverOneAtATime) {
    OverlapReceiver overlap;
    SOCKET peer = INVALID_SOCKET;
    auto channel = Connected(peer, &overlap);
    const std::string data(64, 's');
    // Each of two threads starts 25 sends of 64 bytes, giving 50 completions and 3200 bytes in
    // all.
    auto sender = [&] {
        for (int i = 0; i < 25; ++i) {
            EXPECT_TRUE(channel->SendAsync(reinterpret_cast<const BYTE*>(data.data()), 64, i));
        }
    };
    std::thread a(sender), b(sender);
    a.join();
    b.join();
    EXPECT_EQ(50u, overlap.WaitFor(50).size());
    // A maximum of 1 shows that no two completion calls overlapped.
    EXPECT_EQ(1, overlap.most.load());
    EXPECT_EQ(50u * 64u, ReceiveExactly(peer, 50 * 64).size());
    winsock::closesocket(peer);
}

}  // namespace
