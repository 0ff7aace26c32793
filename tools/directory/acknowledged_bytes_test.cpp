// The count of what a peer took: it moves while the peer reads, however little, and stands still once the
// peer's buffer is full and it reads nothing.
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
    uint64_t Acknowledged() { return AcknowledgedBytes(sender).value_or(0); }

    winsock::testing::WinsockSession session;
    standin_testing::SlowPeerPair pair;
    SOCKET& peer = pair.peer;
    SOCKET& sender = pair.sender;
};

TEST_F(ConnectedPair, TheCountMovesOnlyWhileThePeerReads) {
    ASSERT_TRUE(AcknowledgedBytes(sender).has_value());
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
}

TEST_F(ConnectedPair, AnAnswerThatStopsBeforeTheCountGivesNone) {
    Fill();
    unsigned char answer[512] = {};
    int length = sizeof answer;
    ASSERT_EQ(0,
              winsock::getsockopt(sender, IPPROTO_TCP, TCP_INFO, reinterpret_cast<char*>(answer), &length));
    const std::optional<uint64_t> whole = AcknowledgedBytesIn(answer, static_cast<size_t>(length));
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(*whole, 0u);
    EXPECT_LE(*whole, Acknowledged());
    // An older system's answer ends with the C library's tcp_info, before the count.
    EXPECT_FALSE(AcknowledgedBytesIn(answer, sizeof(tcp_info)));
    EXPECT_FALSE(AcknowledgedBytesIn(answer, 0));
    EXPECT_FALSE(AcknowledgedBytesIn(nullptr, sizeof answer));
}

TEST_F(ConnectedPair, NoneForASocketThatIsNoConnectedStreamSocket) {
    EXPECT_FALSE(AcknowledgedBytes(INVALID_SOCKET));
    const SOCKET datagram = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_FALSE(AcknowledgedBytes(datagram));
    winsock::closesocket(datagram);
}

}  // namespace
