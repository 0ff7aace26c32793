/*
 * Tests SyncMOChannel over a connected pair from ChannelAndPeer. The fixture attaches the framing
 * to link.channel, and the test side writes framed bytes on link.peer with Framed and SendAll and
 * reads them back with ReceiveExactly. The Receive helper turns one call into its payload or
 * "<false>", checking that a failure leaves the count at 0.
 */
#include "net/framing/sync_mo_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/framing/frame_limit.h"
#include "net/framing/framing_test_support.h"

namespace {

using namespace std::chrono_literals;
using net_testing::ChannelAndPeer;
using net_testing::Framed;
using net_testing::ReceiveExactly;
using net_testing::SendAll;

struct SyncMOChannelTest : ::testing::Test {
    winsock::testing::WinsockSession session;
    ChannelAndPeer link;
    SyncMOChannel framing;

    // The ownsInner flag is 0, so the link keeps ownership of its channel.
    SyncMOChannelTest() { EXPECT_TRUE(framing.Attach(link.channel.get(), 0)); }

    // One Receive: the payload, or "<false>".
    std::string Receive(DWORD capacity) {
        std::string buffer(capacity, '\0');
        // The value 77 is never a valid answer on failure, so the check below proves that Receive
        // zeroed it.
        DWORD received = 77;
        if (!framing.Receive(reinterpret_cast<BYTE*>(buffer.data()), capacity, &received)) {
            EXPECT_EQ(0u, received);
            return "<false>";
        }
        buffer.resize(received);
        return buffer;
    }
};

TEST_F(SyncMOChannelTest, ASendOf65527BytesGoesAndOneOf65528IsRefused) {
    const std::string most(SyncMOChannel::kMaxSendPayload, 'm');
    // 65527 is 65535 less the 8-byte header.
    ASSERT_EQ(65527u, most.size());
    DWORD sent = 0;
    EXPECT_TRUE(framing.Send(reinterpret_cast<const BYTE*>(most.data()), 65527, &sent));
    EXPECT_EQ(65527u, sent);
    // The peer reads 65535 bytes: 8 of header plus 65527 of payload.
    EXPECT_EQ(Framed(most), ReceiveExactly(link.peer, 65535));
    const std::string tooMany(65528, 't');
    EXPECT_FALSE(framing.Send(reinterpret_cast<const BYTE*>(tooMany.data()), 65528, &sent));
    EXPECT_EQ(0u, sent);
    EXPECT_TRUE(
        framing.Send(reinterpret_cast<const BYTE*>("x"), 1, &sent));  // nothing of the refused one went
    // 9 bytes: the 8-byte header and the one payload byte.
    EXPECT_EQ(Framed("x"), ReceiveExactly(link.peer, 9));
}

TEST_F(SyncMOChannelTest, MessagesAreReadWholeIntoTheCallersBuffer) {
    // The three frames go in one stream write, so message boundaries, including the empty frame,
    // come only from the headers.
    ASSERT_TRUE(SendAll(link.peer, Framed("first") + Framed("") + Framed(std::string(3000, 'b'))));
    EXPECT_EQ("first", Receive(100));
    EXPECT_EQ("", Receive(100));  // the empty frame
    EXPECT_EQ(std::string(3000, 'b'), Receive(4000));
}

TEST_F(SyncMOChannelTest, GarbageIsHuntedThroughAcrossCalls) {
    ASSERT_TRUE(SendAll(link.peer, "123456789" + Framed("valid")));
    std::vector<std::string> calls;
    do {
        // The loop is capped at 10 calls so a channel that never resynchronises fails the test
        // instead of looping forever.
        calls.push_back(Receive(100));
    } while (calls.back().empty() && calls.size() < 10);
    // Two candidates refused (the second holds the magic at offset 7), then the message.
    EXPECT_EQ((std::vector<std::string>{"", "", "valid"}), calls);
}

TEST_F(SyncMOChannelTest, APayloadLargerThanTheBufferWaitsForALargerOne) {
    ASSERT_TRUE(SendAll(link.peer, Framed("0123456789")));
    EXPECT_EQ("", Receive(4));         // this call read the header
    EXPECT_EQ("<false>", Receive(4));  // an earlier call read it
    // A capacity of 16 is enough for the pending 10-byte payload, so it is read without a new
    // header.
    EXPECT_EQ("0123456789", Receive(16));
}

TEST_F(SyncMOChannelTest, AFrameAboveTheMaximumClosesTheConnection) {
    net_testing::FakeMaxFrameLength maximum(4096);
    SyncMOChannel bounded;  // takes the maximum when made
    ASSERT_TRUE(bounded.Attach(link.channel.get(), 0));
    // This is one byte above the 4096 maximum, and no payload follows because Receive closes
    // before reading one.
    const TMOHeader header = TMOHeader::For(4097);
    ASSERT_TRUE(SendAll(link.peer, std::string(header.bytes.begin(), header.bytes.end())));
    std::vector<BYTE> buffer(1 << 20);
    DWORD received = 1;
    // The 1 MiB capacity ensures that only the maximum, not the buffer, refuses the frame.
    EXPECT_FALSE(bounded.Receive(buffer.data(), 1 << 20, &received));
    EXPECT_EQ(0u, received);
    EXPECT_FALSE(bounded.IsOpen());
    // The peer reads no data, only the close.
    EXPECT_EQ("", ReceiveExactly(link.peer, 1));
}

TEST_F(SyncMOChannelTest, ThePeersCloseInsideAMessageFailsTheReceive) {
    // 11 bytes are the 8-byte header and 3 of the 10 payload bytes, after which the peer closes.
    ASSERT_TRUE(SendAll(link.peer, Framed("0123456789").substr(0, 11)));
    winsock::closesocket(link.peer);
    link.peer = INVALID_SOCKET;
    EXPECT_EQ("<false>", Receive(100));
    // A repeat after the close fails as well, instead of blocking.
    EXPECT_EQ("<false>", Receive(100));
}

TEST_F(SyncMOChannelTest, ReadExactlyWaitsOutTimeOutsOnceBytesCame) {
    // The inner channel times out after 50 ms, so the 150 ms gap below spans several time-outs in
    // the middle of one read.
    ASSERT_TRUE(link.channel->SetReceiveTimeout(50));
    std::thread peer([&] {
        EXPECT_TRUE(SendAll(link.peer, "abc"));
        std::this_thread::sleep_for(150ms);  // several time-outs of the reader
        EXPECT_TRUE(SendAll(link.peer, "defgh"));
    });
    BYTE buffer[8];
    DWORD got = 0;
    EXPECT_TRUE(framing.ReadExactly(buffer, 8, &got));
    EXPECT_EQ(8u, got);
    EXPECT_EQ("abcdefgh", std::string(reinterpret_cast<char*>(buffer), 8));
    peer.join();

    // No byte of this read came, so the first time-out fails it with got at 0 while the channel
    // stays open.
    EXPECT_FALSE(framing.ReadExactly(buffer, 8, &got));  // nothing at all came
    EXPECT_EQ(0u, got);
    EXPECT_EQ(NetTimedOut, framing.GetLastError());
    EXPECT_TRUE(framing.IsOpen());
}

}  // namespace
