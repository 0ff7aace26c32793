// The send queue of a session against a peer that does not read: sends are taken at once up to the bound
// and in order, the first that would pass it is refused and so is every later one, the queue that did go
// arrives whole once the peer reads, and closing the connection under a stuck piece drops the queue.
#include "tools/directory/queued_send_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "net/channels/channel_builder.h"
#include "net/channels/net_test_support.h"
#include "net/channels/stream_channel.h"
#include "net/framing/framing_test_support.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/slow_peer_testing.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kBound = 256 * 1024;
constexpr DWORD kSend = 10 * 1000;

// The directory's end (overlapped, as the stand-in takes connections) and a plain peer that reads only
// when told to, with a receive buffer small enough that the queue, not the sockets, holds what waits.
struct QueueAgainstSlowPeer : ::testing::Test {
    void SetUp() override {
        inner = TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, nullptr, 1);
        ASSERT_TRUE(static_cast<TStreamChannel&>(*inner).Attach(pair.sender));
        (void)inner->SetSendBufferSize(4096);
        queue = std::make_unique<TQueuedSendChannel>(*inner, kBound);
    }
    void TearDown() override {
        queue.reset();
        winsock::closesocket(peer);
    }
    // The n-th send's bytes: each send its own, so order and wholeness show.
    static std::string Bytes(size_t n) { return std::string(kSend, static_cast<char>('a' + n % 26)); }
    bool Send(const std::string& bytes) {
        DWORD sent = 77;
        const BOOL ok =
            queue->Send(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), &sent);
        EXPECT_EQ(ok ? bytes.size() : 0u, sent);
        return ok;
    }
    // Everything the peer can read until `count` bytes came or 30 s passed.
    std::string ReadAll(size_t count) {
        const DWORD timeout = 30000;
        (void)winsock::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                                  sizeof timeout);
        std::string heard;
        char bytes[16384];
        while (heard.size() < count) {
            const int got = winsock::recv(peer, bytes, sizeof bytes, 0);
            if (got <= 0) break;
            heard.append(bytes, static_cast<size_t>(got));
        }
        return heard;
    }

    winsock::testing::WinsockSession session;
    standin_testing::SlowPeerPair pair;
    SOCKET& peer = pair.peer;
    std::unique_ptr<TChannel> inner;
    std::unique_ptr<TQueuedSendChannel> queue;
};

TEST_F(QueueAgainstSlowPeer, SendsAreTakenUpToTheBoundThenRefusedAndWhatWasTakenArrivesWholeAndInOrder) {
    std::string taken;
    size_t n = 0;
    // Far more than the sockets hold: the queue meets its bound.
    for (; n < 10 * kBound / kSend && Send(Bytes(n)); ++n) taken += Bytes(n);
    ASSERT_LT(n, 10 * kBound / kSend) << "no send was refused";
    EXPECT_TRUE(queue->IsOverflowed());
    EXPECT_LE(queue->Queued(), kBound);
    // Counted as held: the piece in flight and the block being filled may each hold room not yet used.
    EXPECT_GT(queue->Queued() + 2 * TQueuedSendChannel::kPieceBytes, kBound) << "refused short of the bound";
    EXPECT_NE(TQueuedSendChannel::kIdle, queue->SendingSince()) << "a piece is stuck at the peer";
    EXPECT_FALSE(Send("x")) << "a send after the refused one would follow a cut frame";

    const std::string heard = ReadAll(taken.size());
    ASSERT_EQ(taken.size(), heard.size());
    EXPECT_TRUE(taken == heard) << "the bytes differ from offset "
                                << std::mismatch(taken.begin(), taken.end(), heard.begin()).first -
                                       taken.begin();
    EXPECT_TRUE(net_testing::Eventually([&] { return queue->Queued() == 0; }));
    EXPECT_EQ(TQueuedSendChannel::kIdle, queue->SendingSince());
}

TEST_F(QueueAgainstSlowPeer, ClosingTheConnectionUnderAStuckPieceDropsTheQueue) {
    for (size_t n = 0; n < kBound / kSend / 2; ++n) ASSERT_TRUE(Send(Bytes(n)));
    ASSERT_GT(queue->Queued(), 0u);
    (void)queue->Close();
    EXPECT_TRUE(net_testing::Eventually([&] { return queue->Queued() == 0; }));
    EXPECT_EQ(TQueuedSendChannel::kIdle, queue->SendingSince());
    EXPECT_FALSE(Send(Bytes(0)));
    EXPECT_FALSE(queue->IsOverflowed());
}

}  // namespace
