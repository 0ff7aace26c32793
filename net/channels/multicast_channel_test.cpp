/*
 * Exercises both multicast channel kinds on loopback: the blocking kind 4 from TChannelBuilder,
 * and the overlapped form reporting to a recording receiver. One test shows that nothing reaches
 * the socket before a group is given, and another that a member with a local port hears a sender
 * without one. Others cover which socket options Open applies, that a failing Open leaks no
 * descriptor, and that Close ends a blocked Receive. The last shows that the overlapped form opens
 * a single socket and releases it.
 */
#include "net/channels/multicast_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/channels/channel_builder.h"
#include "net/channels/multicast_channel_async.h"
#include "net/channels/net_test_support.h"
#include "platform/winsock/multicast_test_support.h"

namespace {

using namespace std::chrono_literals;
using net_testing::Completion;
using net_testing::ReceiveText;
using net_testing::RecordingReceiver;
using net_testing::SendText;
using winsock::testing::IntOption;
using winsock::testing::kLoopback;
using winsock::testing::TestGroup;

// Every channel here sends out of 127.0.0.1 only: the local address is the multicast interface.
struct MulticastChannels : ::testing::Test {
    winsock::testing::WinsockSession session;
    RecordingReceiver receiver;

    // Kind 4 with no receiver and a pool flag of 0; the casts below rely on the result being a
    // TMulticastChannel.
    static std::unique_ptr<TChannel> Blocking() { return TChannelBuilder::CreateChannel(0, 4, nullptr, 0); }
};

TEST_F(MulticastChannels, BeforeOpenNothingIsReceivedOrSentAndTheSocketIsNotTouched) {
    auto channel = Blocking();
    // Clearing the error first lets the last check show that neither call changed the Winsock
    // error.
    WSASetLastError(0);
    EXPECT_EQ("", ReceiveText(*channel, 16, FALSE));
    EXPECT_FALSE(SendText(*channel, "x"));
    EXPECT_EQ(0, WSAGetLastError());
    EXPECT_FALSE(channel->IsOpen());
}

TEST_F(MulticastChannels, AMemberWithALocalPortHearsTheGroupAndASenderWithoutOneOnlySends) {
    VEXA_REQUIRE_MULTICAST();
    const WORD port = winsock::testing::FreeLoopbackUdpPort();
    auto member = Blocking();
    auto sender = Blocking();
    ASSERT_TRUE(member->SetReceiveTimeout(2000));
    ASSERT_TRUE(member->SetReceiveBufferSize(65536));
    // The member's non-zero local port makes it join for receiving; its group port 9 only matters
    // for its own sends.
    ASSERT_TRUE(member->Open(kLoopback, TestGroup(), port, 9, 0));
    // Local port 0 joins for sending only, and the group port is the member's port, so the
    // datagram reaches the member.
    ASSERT_TRUE(sender->Open(kLoopback, TestGroup(), 0, port, 0));
    EXPECT_TRUE(member->IsOpen());
    EXPECT_TRUE(sender->IsOpen());

    ASSERT_TRUE(SendText(*sender, "Multicast"));
    EXPECT_EQ("Multicast", ReceiveText(*member, 128));

    const SOCKET s = static_cast<TMulticastChannel&>(*member).GetMulticastSocket().GetSocket();
    EXPECT_EQ(60, IntOption(s, IPPROTO_IP, IP_MULTICAST_TTL));
    // 0x10 is the type of service set by MulticastSocket::SetOptions.
    EXPECT_EQ(0x10, IntOption(s, IPPROTO_IP, IP_TOS));
    EXPECT_GE(IntOption(s, SOL_SOCKET, SO_RCVBUF), 65536);  // the system may keep more than asked
    EXPECT_EQ(1, IntOption(s, SOL_SOCKET, SO_REUSEADDR));

    // The sender joined nothing and listens on no port of the group.
    const SOCKET senderSocket = static_cast<TMulticastChannel&>(*sender).GetMulticastSocket().GetSocket();
    sockaddr_in local{};
    int length = sizeof(local);
    ASSERT_EQ(0, winsock::getsockname(senderSocket, reinterpret_cast<sockaddr*>(&local), &length));
    EXPECT_NE(port, ntohs(local.sin_port));

    EXPECT_TRUE(member->Close());
    EXPECT_FALSE(member->IsOpen());
    // After Close the leaf is INVALID_SOCKET, so the receive fails and the count is 0.
    EXPECT_EQ("", ReceiveText(*member, 16, FALSE));
}

TEST_F(MulticastChannels, AnOpenThatCannotJoinFailsAndLeavesNothingOpen) {
    auto channel = Blocking();
    const int before = winsock::testing::OpenDescriptorCount();
    EXPECT_FALSE(
        channel->Open(kLoopback, kLoopback, winsock::testing::FreeLoopbackUdpPort(), 9, 0));  // not a group
    EXPECT_FALSE(channel->Open(0xC0000201, TestGroup(), winsock::testing::FreeLoopbackUdpPort(), 9,
                               0));  // not a local interface
    EXPECT_FALSE(channel->IsOpen());
    // Equal descriptor counts show that each failed Open closed the socket it had made.
    EXPECT_EQ(before, winsock::testing::OpenDescriptorCount());
}

TEST_F(MulticastChannels, AReceiveBlockedInAnotherThreadReturnsWhenTheChannelIsClosed) {
    auto channel = Blocking();
    ASSERT_TRUE(channel->Open(kLoopback, TestGroup(), winsock::testing::FreeLoopbackUdpPort(), 9, 0));
    auto blocked = std::async(std::launch::async, [&] { return ReceiveText(*channel, 16, FALSE); });
    // The pause gives the receive time to block; no receive time-out was set, so only Close can
    // end it.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(std::future_status::timeout, blocked.wait_for(0ms));
    EXPECT_TRUE(channel->Close());
    EXPECT_EQ("", blocked.get());
}

TEST_F(MulticastChannels, TheOverlappedFormReceivesTheGroupAndClosesItsOneSocketOnce) {
    VEXA_REQUIRE_MULTICAST();
    const WORD port = winsock::testing::FreeLoopbackUdpPort();
    auto member = TChannelBuilder::CreateChannel(0, TChannelBuilder::kMulticastAsyncKind, &receiver, 1);
    auto sender = Blocking();
    ASSERT_TRUE(sender->Open(kLoopback, TestGroup(), 0, port, 0));
    const auto before = net_testing::OpenSockets();
    ASSERT_TRUE(member->Open(kLoopback, TestGroup(), port, port, 0));
    const auto opened = net_testing::SocketsOpenedSince(before);
    // Exactly one new socket, because the leaf returned by the join is the socket itself and not a
    // second descriptor.
    EXPECT_EQ(1u, opened.size());
    auto& async = static_cast<TMulticastChannelAsync&>(*member);
    EXPECT_EQ(async.GetSocket(), async.GetLeafSocket());
    EXPECT_EQ(60, IntOption(async.GetSocket(), IPPROTO_IP, IP_MULTICAST_TTL));

    BYTE buffer[64];
    ASSERT_TRUE(member->ReceiveAsync(buffer, sizeof(buffer), 5));
    ASSERT_TRUE(SendText(*sender, "to the group"));
    auto done = receiver.WaitFor(1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ("to the group", done[0].data);
    EXPECT_EQ(kLoopback, member->GetPeerAddress());

    // Sends go to the group, and the member hears itself.
    ASSERT_TRUE(member->ReceiveAsync(buffer, sizeof(buffer), 6));
    ASSERT_TRUE(member->SendAsync(reinterpret_cast<const BYTE*>("echo"), 4, 7));
    // Three in all: the first receive plus the echo's receive (context 6) and send (context 7),
    // since WaitFor answers every completion recorded so far.
    done = receiver.WaitFor(3);
    ASSERT_EQ(3u, done.size());

    EXPECT_TRUE(member->Close());
    EXPECT_EQ(INVALID_SOCKET, async.GetLeafSocket());
    // The leaf and socket are already forgotten, so the second Close returns FALSE from
    // TUdpChannelAsync::Close.
    EXPECT_FALSE(member->Close());
    EXPECT_TRUE(net_testing::SocketsReleased(opened));
}

}  // namespace
