// The count of what a peer took: it moves while the peer reads, however little, and stands still once the
// peer's buffer is full and it reads nothing; what it did not take waits, however little.
#include "tools/directory/acknowledged_bytes.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <string>

#include "net/framing/framing_test_support.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/slow_peer_testing.h"

namespace {

struct ConnectedPair : ::testing::Test {
    void SetUp() override {
        ULONG nonBlocking = 1;
        ASSERT_EQ(0, winsock::ioctlsocket(sender, FIONBIO, &nonBlocking));
    }
    void TearDown() override {
        winsock::closesocket(sender);
        winsock::closesocket(peer);
    }
    // Sends until the system takes no more now.
    void Fill() {
        const std::string bytes(16384, 'x');
        while (winsock::send(sender, bytes.data(), static_cast<int>(bytes.size()), 0) > 0) {
        }
    }
    uint64_t Acknowledged() { return GetSocketSendState(sender).value_or(SocketSendState{}).acknowledged; }
    bool Waiting() { return GetSocketSendState(sender).value_or(SocketSendState{}).waiting; }

    winsock::testing::WinsockSession session;
    standin_testing::SlowPeerPair pair;
    SOCKET& peer = pair.peer;
    SOCKET& sender = pair.sender;
};

TEST_F(ConnectedPair, TheCountMovesOnlyWhileThePeerReads) {
    ASSERT_TRUE(GetSocketSendState(sender).has_value());
    EXPECT_FALSE(Waiting());
    Fill();
    // The peer's buffer full: what was acknowledged stays where it is.
    uint64_t before = 0;
    ASSERT_TRUE(net_testing::Eventually([&] {
        const uint64_t now = Acknowledged();
        const bool still = now == before && now > 0;
        before = now;
        return still;
    }));
    // A few bytes read at a time: the count moves on.
    char bytes[1024];
    for (int i = 0; i < 64; ++i) ASSERT_GT(winsock::recv(peer, bytes, sizeof bytes, 0), 0);
    EXPECT_TRUE(net_testing::Eventually([&] { return Acknowledged() > before; }));
    EXPECT_TRUE(Waiting());
}

// A few bytes that fit the peer's buffer leave the socket at once; they wait there until the peer's system
// acknowledges them, and never once the peer took them (its system acknowledges what fits its buffer).
TEST_F(ConnectedPair, WhatThePeerHasNotTakenWaitsHoweverLittle) {
    const std::string bytes(100, 'x');
    ASSERT_EQ(100, winsock::send(sender, bytes.data(), static_cast<int>(bytes.size()), 0));
    EXPECT_TRUE(net_testing::Eventually([&] { return !Waiting() && Acknowledged() >= 100; }));
    Fill();
    EXPECT_TRUE(Waiting());
    // Read whole: nothing waits any more.
    ULONG nonBlocking = 1;
    ASSERT_EQ(0, winsock::ioctlsocket(peer, FIONBIO, &nonBlocking));
    char sink[16384];
    EXPECT_TRUE(net_testing::Eventually([&] {
        while (winsock::recv(peer, sink, sizeof sink, 0) > 0) {
        }
        return !Waiting();
    }));
}

TEST_F(ConnectedPair, AnAnswerThatStopsBeforeTheCountGivesNone) {
    Fill();
    unsigned char answer[512] = {};
    int length = sizeof answer;
    ASSERT_EQ(0,
              winsock::getsockopt(sender, IPPROTO_TCP, TCP_INFO, reinterpret_cast<char*>(answer), &length));
    const std::optional<SocketSendState> whole = SocketSendStateIn(answer, static_cast<size_t>(length));
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(whole->acknowledged, 0u);
    EXPECT_LE(whole->acknowledged, Acknowledged());
    EXPECT_TRUE(whole->waiting);
    // An older system's answer ends with the C library's tcp_info, before the counts, or before the
    // count of unsent bytes (Linux 4.1 to 4.5).
    EXPECT_FALSE(SocketSendStateIn(answer, sizeof(tcp_info)));
    EXPECT_FALSE(SocketSendStateIn(answer, sizeof(tcp_info) + 40));
    EXPECT_FALSE(SocketSendStateIn(answer, 0));
    EXPECT_FALSE(SocketSendStateIn(nullptr, sizeof answer));
}

TEST_F(ConnectedPair, NoneForASocketThatIsNoConnectedStreamSocket) {
    EXPECT_FALSE(GetSocketSendState(INVALID_SOCKET));
    const SOCKET datagram = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_FALSE(GetSocketSendState(datagram));
    winsock::closesocket(datagram);
}

}  // namespace
