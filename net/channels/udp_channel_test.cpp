/*
 * Checks the blocking and overlapped UDP channels made by the builder: the class each datagram
 * kind yields, when SO_BROADCAST is set, a loopback round trip with the sender recorded as peer,
 * options applied by Open, and Close forgetting the socket and ending a blocked receive. The
 * overlapped fixture opens a channel bound to a free port whose destination is that same port on
 * loopback, so it sends to itself. Its tests cover refusal without a local port, one aborted
 * completion on Close, failed starts completed on a worker without recursion, sends under a lock
 * the receiver also takes, and destruction from inside a completion.
 */
#include "net/channels/udp_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "net/channels/channel_builder.h"
#include "net/channels/multicast_channel.h"
#include "net/channels/multicast_channel_async.h"
#include "net/channels/net_test_support.h"
#include "net/channels/udp_channel_async.h"

namespace {

using namespace std::chrono_literals;
using net_testing::Completion;
using net_testing::ReceiveText;
using net_testing::RecordingReceiver;
using net_testing::SendText;
using winsock::testing::kLoopback;

// All bits set, the value Open compares the remote address with before turning on SO_BROADCAST.
constexpr DWORD kBroadcast = 0xFFFFFFFF;

// A dynamic_cast to a reference throws std::bad_cast instead of yielding null, so a channel that
// is not a datagram channel fails the test loudly.
SOCKET SocketOf(TChannel& channel) {
    return dynamic_cast<TDatagramChannel&>(channel).GetSocket();
}

// Read as DWORD so it compares directly with unsigned expectations such as 1234u.
DWORD SocketOption(SOCKET s, int name) {
    return static_cast<DWORD>(winsock::testing::IntOption(s, SOL_SOCKET, name));
}

// Each test keeps a Winsock session for its whole run, plus one recording receiver that overlapped
// channels report to.
struct DatagramChannels : ::testing::Test {
    winsock::testing::WinsockSession session;
    RecordingReceiver receiver;
};

TEST_F(DatagramChannels, TheBuilderMakesOneClassPerDatagramKind) {
    struct Case {
        DWORD kind;
        const std::type_info& type;
        bool async;
    };
    // Kinds 0 and 3 share the blocking class; 5 and 6 are the overlapped forms, the only ones
    // expected to report asynchronous receives and keep the receiver given to the builder.
    const Case cases[] = {{0, typeid(TUdpChannel), false},
                          {3, typeid(TUdpChannel), false},
                          {4, typeid(TMulticastChannel), false},
                          {5, typeid(TUdpChannelAsync), true},
                          {6, typeid(TMulticastChannelAsync), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto channel = TChannelBuilder::CreateChannel(0, c.kind, &receiver, 1);
        ASSERT_NE(nullptr, channel);
        EXPECT_EQ(c.type, typeid(*channel));
        EXPECT_EQ(c.async, channel->IsReceiveAsync() != FALSE);
        EXPECT_EQ(c.async ? &receiver : nullptr, channel->GetReceiver());
        // A freshly built channel is not open, whatever its kind.
        EXPECT_FALSE(channel->IsOpen());
    }
}

TEST_F(DatagramChannels, BroadcastIsAllowedForTheBroadcastDestinationAndOnTheOverlappedFormForZero) {
    struct Case {
        DWORD kind;
        DWORD remote;
        DWORD broadcast;
    };
    // Only the overlapped form also sets SO_BROADCAST for remote 0, and loopback sets it on
    // neither. Local port 0 means no bind, so each Open succeeds without a free port.
    const Case cases[] = {{0, kBroadcast, 1}, {0, 0, 0}, {0, kLoopback, 0},
                          {5, kBroadcast, 1}, {5, 0, 1}, {5, kLoopback, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " remote " << std::hex << c.remote);
        auto channel = TChannelBuilder::CreateChannel(0, c.kind, nullptr, 1);
        ASSERT_TRUE(channel->Open(0, c.remote, 0, 9, 0));
        EXPECT_EQ(c.broadcast, SocketOption(SocketOf(*channel), SO_BROADCAST));
    }
}

TEST_F(DatagramChannels, DatagramsGoBothWaysAndTheSenderBecomesThePeer) {
    // The listener is tried in both forms; the talker is kind 0 each time.
    for (DWORD kind : {0u, 5u}) {
        SCOPED_TRACE(kind);
        const WORD port = winsock::testing::FreeLoopbackUdpPort();
        auto listener = TChannelBuilder::CreateChannel(0, kind, nullptr, 1);
        auto talker = TChannelBuilder::CreateChannel(0, 0, nullptr, 1);
        // Set before Open, so Open applies it; the blocking receives below then give up after 2 s
        // instead of hanging if a datagram is lost.
        ASSERT_TRUE(listener->SetReceiveTimeout(2000));
        // Remote 0 with a local port and reuse on: the listener binds the port on every local
        // address.
        ASSERT_TRUE(listener->Open(0, 0, port, 0, 1));
        ASSERT_TRUE(talker->Open(0, kLoopback, 0, port, 0));

        ASSERT_TRUE(SendText(*talker, "ping"));
        EXPECT_EQ("ping", ReceiveText(*listener, 64));
        sockaddr_in talkerAddress{};
        int length = sizeof(talkerAddress);
        // The talker was opened without a local port, so getsockname shows the port the system
        // gave it at its first send, which the listener must have recorded as the peer port.
        winsock::getsockname(SocketOf(*talker), reinterpret_cast<sockaddr*>(&talkerAddress), &length);
        EXPECT_EQ(kLoopback, listener->GetPeerAddress());
        EXPECT_EQ(ntohs(talkerAddress.sin_port), listener->GetPeerPort());

        // Replies go to the remote address, and the listener was opened with remote 0, so it is
        // pointed at the recorded peer first.
        listener->SetRemoteAddress(listener->GetPeerAddress(), listener->GetPeerPort());
        ASSERT_TRUE(talker->SetReceiveTimeout(2000));
        ASSERT_TRUE(SendText(*listener, "pong"));
        EXPECT_EQ("pong", ReceiveText(*talker, 64));

        // A datagram that does not fit is reported, not cut, and the failure clears the peer.
        ASSERT_TRUE(SendText(*talker, "a datagram longer than the buffer"));
        EXPECT_EQ("", ReceiveText(*listener, 4, FALSE));
        // The peer was the talker after the first exchange, so 0 here shows the failed receive
        // reset it rather than keeping the old value.
        EXPECT_EQ(0u, listener->GetPeerAddress());
        EXPECT_EQ(0u, listener->GetPeerPort());
    }
}

TEST_F(DatagramChannels, OptionsSetBeforeOpenAreAppliedByOpen) {
    for (DWORD kind : {0u, 5u}) {
        SCOPED_TRACE(kind);
        auto channel = TChannelBuilder::CreateChannel(0, kind, nullptr, 1);
        EXPECT_TRUE(channel->SetSendTimeout(1234));
        EXPECT_TRUE(channel->SetReceiveTimeout(4321));
        // Setting kOptionNotSet must also be accepted before Open; no buffer size is read back.
        EXPECT_TRUE(channel->SetSendBufferSize(kOptionNotSet));
        ASSERT_TRUE(channel->Open(0, kLoopback, 0, 9, 0));
        const SOCKET s = SocketOf(*channel);
        // 1234 and 4321 differ so that swapping the two timeouts would show.
        EXPECT_EQ(1234u, SocketOption(s, SO_SNDTIMEO));
        EXPECT_EQ(4321u, SocketOption(s, SO_RCVTIMEO));
        EXPECT_TRUE(channel->SetSendTimeout(99));  // applied at once on an open channel
        EXPECT_EQ(99u, SocketOption(s, SO_SNDTIMEO));
    }
}

TEST_F(DatagramChannels, CloseForgetsTheSocketSoASecondCloseTouchesNothing) {
    for (DWORD kind : {0u, 5u}) {
        SCOPED_TRACE(kind);
        auto channel = TChannelBuilder::CreateChannel(0, kind, nullptr, 1);
        ASSERT_TRUE(channel->Open(0, kLoopback, winsock::testing::FreeLoopbackUdpPort(), 9, 0));
        EXPECT_TRUE(channel->IsOpen());
        EXPECT_TRUE(channel->Close());
        EXPECT_FALSE(channel->IsOpen());
        EXPECT_EQ(INVALID_SOCKET, SocketOf(*channel));

        // A socket made right after the first Close may get the same handle value; had the second
        // Close closed the remembered handle, closing other below would fail.
        SOCKET other = winsock::socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_FALSE(channel->Close());
        EXPECT_EQ(0, winsock::closesocket(other));  // still open: the second Close left it alone
    }
}

TEST_F(DatagramChannels, AReceiveBlockedInAnotherThreadReturnsWhenTheChannelIsClosed) {
    for (DWORD kind : {0u, 5u}) {
        SCOPED_TRACE(kind);
        auto channel = TChannelBuilder::CreateChannel(0, kind, nullptr, 1);
        ASSERT_TRUE(channel->Open(0, 0, winsock::testing::FreeLoopbackUdpPort(), 0, 0));
        // The channel is bound and nobody sends to it, with no receive timeout set, so only Close
        // can end this receive.
        auto blocked = std::async(std::launch::async, [&] { return ReceiveText(*channel, 16, FALSE); });
        std::this_thread::sleep_for(100ms);
        // Still blocked after 100 ms, so the later return comes from Close and not from an early
        // failure.
        ASSERT_EQ(std::future_status::timeout, blocked.wait_for(0ms));
        channel->Close();
        // An empty result shows the receive ended with a failure rather than with data.
        EXPECT_EQ("", blocked.get());
    }
}

struct OverlappedDatagrams : DatagramChannels {
    // The port is handed back through the reference so tests can point a talker at it; reuse is
    // on.
    std::unique_ptr<TChannel> Bound(WORD& port, TChannelReceiver* to) {
        port = winsock::testing::FreeLoopbackUdpPort();
        auto channel = TChannelBuilder::CreateChannel(0, TChannelBuilder::kUdpAsyncKind, to, 1);
        EXPECT_TRUE(channel->Open(0, kLoopback, port, port, 1));
        return channel;
    }
};

// Without a local port the overlapped channel never becomes bound, so ReceiveAsync is refused both
// before Open and after an Open with port 0, while SendAsync needs only the open flag.
TEST_F(OverlappedDatagrams, AReceiveOnAChannelWithoutALocalPortIsRefused) {
    auto channel = TChannelBuilder::CreateChannel(0, TChannelBuilder::kUdpAsyncKind, &receiver, 1);
    BYTE buffer[16];
    EXPECT_FALSE(channel->ReceiveAsync(buffer, sizeof(buffer), 1));  // not open
    ASSERT_TRUE(channel->Open(0, kLoopback, 0, 9, 0));
    EXPECT_FALSE(channel->ReceiveAsync(buffer, sizeof(buffer), 1));
    EXPECT_TRUE(channel->SendAsync(reinterpret_cast<const BYTE*>("x"), 1, 2));  // sending needs no port
    // The send's context 2 must come back through OnSent with NetSuccess.
    const auto done = receiver.WaitFor(1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(Completion::Sent, done[0].kind);
    EXPECT_EQ(2u, done[0].context);
    EXPECT_EQ(NetSuccess, done[0].error);
}

TEST_F(OverlappedDatagrams, AReceiveCompletesWithTheDatagramAndItsSender) {
    WORD port = 0;
    auto channel = Bound(port, &receiver);
    BYTE buffer[64];
    // Started before the talker exists, so the datagram can only arrive through this pending
    // receive, with context 7.
    ASSERT_TRUE(channel->ReceiveAsync(buffer, sizeof(buffer), 7));
    auto talker = TChannelBuilder::CreateChannel(0, 0, nullptr, 1);
    ASSERT_TRUE(talker->Open(0, kLoopback, 0, port, 0));
    ASSERT_TRUE(SendText(*talker, "hello"));
    const auto done = receiver.WaitFor(1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(Completion::Received, done[0].kind);
    EXPECT_EQ(7u, done[0].context);
    EXPECT_EQ(NetSuccess, done[0].error);
    EXPECT_EQ("hello", done[0].data);
    // The completion routine records the peer before calling OnReceived, so it is already set once
    // the completion has been seen.
    EXPECT_EQ(kLoopback, channel->GetPeerAddress());
    EXPECT_NE(0u, channel->GetPeerPort());
}

TEST_F(OverlappedDatagrams, CloseWithAReceivePendingGivesOneAbortedCompletionWithinThreeSeconds) {
    WORD port = 0;
    auto channel = Bound(port, &receiver);
    BYTE buffer[64];
    ASSERT_TRUE(channel->ReceiveAsync(buffer, sizeof(buffer), 3));
    const auto start = std::chrono::steady_clock::now();
    // Closing the socket aborts the pending receive; the test thread is no pool worker, so Close
    // then waits for the pending count to reach 0.
    EXPECT_TRUE(channel->Close());
    // Under kCloseWaitMs, so the completion ended the wait, not the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Close returned after the completion: it is there already.
    const auto done = receiver.Completions();
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(Completion::Received, done[0].kind);
    EXPECT_EQ(3u, done[0].context);
    EXPECT_EQ(NetAborted, done[0].error);
    // The count falls through LowerReceives only after the receiver call, which is why the
    // completion is already recorded when Close returns.
    EXPECT_EQ(0, static_cast<TUdpChannelAsync&>(*channel).GetPendingReceives());
    // The extra 100 ms gives a second completion time to appear; there must be none.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1u, receiver.Completions().size());
}

// Restarts the receive from inside each completion, as a reading loop does, and records how deep the calls
// nest and on which thread they run.
class RestartingReceiver : public RecordingReceiver {
public:
    TChannel* channel = nullptr;
    std::atomic<int> depth{0};
    std::atomic<int> deepest{0};
    std::atomic<int> restarts{0};
    BYTE buffer[16];

    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* data, DWORD bytes) override {
        // Deliveries run one at a time under the channel's delivery lock, so depth above 1 can
        // only come from a completion running inside another.
        const int now = ++depth;
        if (now > deepest) deepest = now;
        // fetch_add returns the old count: calls one to four restart and the fifth does not,
        // giving five completions with contexts 1 to 5.
        if (restarts.fetch_add(1) < 4) {
            EXPECT_TRUE(channel->ReceiveAsync(buffer, sizeof(buffer), context + 1));
        }
        // Recording follows the restart, so a nested completion would be recorded before its
        // caller and the contexts would come out reversed.
        RecordingReceiver::OnReceived(context, error, data, bytes);
        --depth;
    }
};

TEST_F(OverlappedDatagrams, AReceiveThatFailsAtOnceCompletesOnAWorkerAndDoesNotRecurse) {
    RestartingReceiver restarting;
    WORD port = 0;
    auto channel = Bound(port, &restarting);
    restarting.channel = channel.get();
    // The socket goes away under the channel, so every start fails at once.
    winsock::closesocket(static_cast<TUdpChannelAsync&>(*channel).GetSocket());
    // WSARecvFrom now fails at once on the dead handle, yet ReceiveAsync answers TRUE because the
    // failure is posted to the pool as a completion.
    ASSERT_TRUE(channel->ReceiveAsync(restarting.buffer, sizeof(restarting.buffer), 1));
    const auto done = restarting.WaitFor(5);
    ASSERT_EQ(5u, done.size());
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(i + 1, done[i].context);
        // Every failed start carries the mapped not-a-socket error through to the receiver.
        EXPECT_EQ(NetNotSocket, done[i].error);
    }
    // A deepest of 1 shows each restart returned before its own completion ran.
    EXPECT_EQ(1, restarting.deepest.load());
}

// Counts what arrives under a lock of its own, which its user also holds around its sends, and reads on.
class LockingReceiver : public RecordingReceiver {
public:
    // Taken both inside OnReceived, under the delivery lock, and around the sends on the sender
    // thread.
    std::mutex session;
    TChannel* channel = nullptr;
    BYTE buffer[16];

    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* data, DWORD bytes) override {
        {
            std::lock_guard<std::mutex> guard(session);
            RecordingReceiver::OnReceived(context, error, data, bytes);
        }
        // It reads on only after success, so the aborted completion at teardown ends the chain
        // instead of restarting.
        if (error == NetSuccess) (void)channel->ReceiveAsync(buffer, sizeof(buffer), context + 1);
    }
};

// The receiver takes its lock under the channel's delivery lock, and the sender sends under the same lock of
// the user's: a send must not wait for the delivery lock, or the two could wait for each other.
TEST_F(OverlappedDatagrams, ASendUnderALockThatTheReceiverTakesTooNeverWaitsForADelivery) {
    LockingReceiver locking;
    WORD port = 0;
    auto channel = Bound(port, &locking);  // it sends to itself
    locking.channel = channel.get();
    ASSERT_TRUE(channel->ReceiveAsync(locking.buffer, sizeof(locking.buffer), 1));
    // Each send holds session; if Send waited for the delivery lock while a worker held it and
    // waited for session, the two threads would wait for each other.
    std::thread sender([&] {
        for (int i = 0; i < 5; ++i) {
            std::lock_guard<std::mutex> guard(locking.session);
            EXPECT_TRUE(SendText(*channel, "d" + std::to_string(i)));
        }
    });
    sender.join();
    // Datagrams that arrive between one completion and the next restart wait in the socket's
    // receive buffer.
    const auto done = locking.WaitFor(5);
    ASSERT_EQ(5u, done.size());
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ("d" + std::to_string(i), done[i].data);
}

// Destroys its channel from inside the first completion.
class DestroyingReceiver : public RecordingReceiver {
public:
    std::unique_ptr<TChannel> channel;
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* data, DWORD bytes) override {
        RecordingReceiver::OnReceived(context, error, data, bytes);
        // The destructor runs on a pool worker inside a delivery. There Close skips its wait, and
        // the core is cleared under the recursive delivery lock this thread already holds.
        channel.reset();
    }
};

TEST_F(OverlappedDatagrams, AReceiverMayDestroyItsChannelInsideACompletion) {
    DestroyingReceiver destroying;
    WORD port = 0;
    destroying.channel = Bound(port, &destroying);
    BYTE first[16], second[16];
    ASSERT_TRUE(destroying.channel->ReceiveAsync(first, sizeof(first), 1));
    // This second receive outlives the channel; its aborted completion finds a null receiver in
    // the shared core and is dropped.
    ASSERT_TRUE(destroying.channel->ReceiveAsync(second, sizeof(second), 2));
    auto talker = TChannelBuilder::CreateChannel(0, 0, nullptr, 1);
    ASSERT_TRUE(talker->Open(0, kLoopback, 0, port, 0));
    ASSERT_TRUE(SendText(*talker, "bye"));
    ASSERT_EQ(1u, destroying.WaitFor(1).size());
    std::this_thread::sleep_for(200ms);  // the second receive ends aborted, without a receiver
    const auto done = destroying.Completions();
    ASSERT_EQ(1u, done.size());
    // Only the first datagram reached the receiver; the second receive ended without a call.
    EXPECT_EQ("bye", done[0].data);
}

}  // namespace
