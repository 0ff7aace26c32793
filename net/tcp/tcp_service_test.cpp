/*
 * Tests TTCPService in two ways. Without a channel, it checks TID allocation and message parsing.
 * Then, for each system family, it binds a service on a connected channel against a plain peer
 * socket. It checks the exact bytes of each sent primitive against golden hexadecimal strings, the
 * indications raised by received frames, and what Unbind does. The peer reads whole frames, and
 * the frame header of TMOHeader::kSize bytes is cut off before the comparison.
 */
#include "net/tcp/tcp_service.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "net/framing/framing_test_support.h"

namespace {

using namespace std::chrono_literals;
using net_testing::ChannelAndPeer;
using net_testing::Family;
using net_testing::Framed;
using net_testing::ReceiveExactly;
using net_testing::RecordingServiceUser;
using net_testing::SendAll;

// Two uppercase digits per byte, separated by spaces: "AR" becomes "41 52".
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The message bytes of one primitive.
std::string Message(TTransactionKey key, DWORD type, DWORD invokeClass, const std::string& data) {
    std::vector<BYTE> out;
    TTcpMessage::Write(key, type, invokeClass, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()), out);
    return std::string(out.begin(), out.end());
}

TEST(TCPService, TidsStartAtZeroAndWrapAfter7FFF) {
    TTCPService service;
    EXPECT_EQ(TTransactionKey(0, 0, 0), service.NewInvokeKey());
    EXPECT_EQ(TTransactionKey(0, 0, 1), service.NewInvokeKey());
    EXPECT_EQ(TTransactionKey(0, 0, 2), service.NewInvokeKey());
    // The loop uses up TIDs 3 through 0x7FFE, so the next two calls show the top TID and then the
    // wrap to 0.
    for (int i = 3; i < 0x7FFF; ++i) (void)service.NewInvokeKey();
    EXPECT_EQ(0x7FFF, service.NewInvokeKey().tid);
    EXPECT_EQ(0, service.NewInvokeKey().tid);
}

TEST(TCPService, ConcurrentInvokesGetDistinctTids) {
    TTCPService service;
    constexpr int kThreads = 8;
    constexpr int kEach = 1000;
    std::vector<std::vector<WORD>> tids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) tids[t].push_back(service.NewInvokeKey().tid);
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<WORD> all;
    for (const auto& list : tids) all.insert(list.begin(), list.end());
    // 8 threads of 1000 calls each take 8000 TIDs, fewer than 0x8000, so nothing wraps; 8000
    // distinct values mean the counter handed no value out twice.
    EXPECT_EQ(size_t{kThreads * kEach}, all.size());
}

TEST(TCPService, MessagesParseOnlyWithTheirTwentyByteHeader) {
    TTcpMessage parsed;
    // TID 0x8005 comes back unchanged, since Parse does not mask it; 19 bytes are rejected and 20
    // are accepted.
    const std::string bytes = Message({7, 9, 0x8005}, 2, 0, "");
    EXPECT_FALSE(TTcpMessage::Parse(reinterpret_cast<const BYTE*>(bytes.data()), 19, parsed));
    ASSERT_TRUE(TTcpMessage::Parse(reinterpret_cast<const BYTE*>(bytes.data()), 20, parsed));
    EXPECT_EQ(TTransactionKey(7, 9, 0x8005), parsed.key);
    EXPECT_EQ(2u, parsed.type);
    EXPECT_EQ(0u, parsed.size);
}

// A TCP service bound on a connected channel of each system family, with its plain peer socket.
struct TCPServiceLink : ::testing::TestWithParam<Family> {
    winsock::testing::WinsockSession session;
    // The fake version is declared before the service, so the transport made in the service's
    // constructor chooses its framing for this family.
    test_os::FakeOsVersion version{GetParam().platform, GetParam().major, 0};
    ChannelAndPeer link;
    RecordingServiceUser user;
    TTCPService service;

    // Every test starts with reception running, and the destructor's Unbind stops it before the
    // members are destroyed.
    TCPServiceLink() { EXPECT_TRUE(service.Bind(&user, link.channel.get())); }
    ~TCPServiceLink() override { (void)service.Unbind(); }

    // The next framed message the peer receives, as hexadecimal bytes.
    std::string NextMessageAtThePeer(size_t payload) {
        const std::string frame = ReceiveExactly(link.peer, TMOHeader::kSize + payload);
        return frame.size() < TMOHeader::kSize ? "<none>" : Hex(frame.substr(TMOHeader::kSize));
    }
};

TEST_P(TCPServiceLink, AClassOneInvokeOfSixBytesIsTheGolden26ByteMessage) {
    const TTransactionKey key = service.NewInvokeKey();
    EXPECT_TRUE(
        service.InvokeRequest(key, 1, 0x7F000001, 5001, 1, reinterpret_cast<const BYTE*>("ABCDEF"), 6));
    // The key from NewInvokeKey is all zeros with TID 0, type 0 sits at offset 12, class 1 at
    // offset 16, and "ABCDEF" follows as 41 through 46; the address, port and userAck passed in do
    // not appear.
    EXPECT_EQ("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 41 42 43 44 45 46",
              NextMessageAtThePeer(26));
    const TTransactionKey second = service.NewInvokeKey();
    EXPECT_TRUE(service.InvokeRequest(second, 2, 0, 0, 0, nullptr, 0));
    // The second key carries TID 1 at offset 8, and class 2 sits at offset 16, with no data.
    EXPECT_EQ("00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00", NextMessageAtThePeer(20));
}

TEST_P(TCPServiceLink, AnswersEchoTheReceivedKey) {
    const TTransactionKey received(7, 0x01020304, 0x8005);
    EXPECT_TRUE(service.InvokeResponse(received, nullptr, 0));
    // The received key is echoed: port 7 becomes 07 00 00 00, address 0x01020304 becomes 04 03 02
    // 01, TID 0x8005 becomes 05 80, and type 1 sits at offset 12.
    EXPECT_EQ("07 00 00 00 04 03 02 01 05 80 00 00 01 00 00 00 00 00 00 00", NextMessageAtThePeer(20));
    EXPECT_TRUE(service.ResultRequest(received, reinterpret_cast<const BYTE*>("R"), 1));
    EXPECT_EQ("07 00 00 00 04 03 02 01 05 80 00 00 02 00 00 00 00 00 00 00 52", NextMessageAtThePeer(21));
    EXPECT_TRUE(service.ResultResponse(received, nullptr, 0));
    EXPECT_EQ("07 00 00 00 04 03 02 01 05 80 00 00 03 00 00 00 00 00 00 00", NextMessageAtThePeer(20));
    EXPECT_FALSE(service.AbortRequest(received, 1));  // sends nothing over TCP
}

TEST_P(TCPServiceLink, ReceivedMessagesRaiseTheirIndicationsAndTheRestIsDropped) {
    const TTransactionKey key(3, 4, 5);
    // All six frames go in one send, so the service must separate them by framing. The first two
    // are dropped, and the other four must arrive as indications in order.
    ASSERT_TRUE(SendAll(link.peer, Framed(Message(key, 4, 0, "unknown type")) +  // dropped
                                       Framed(std::string(19, '\0')) +           // too short: dropped
                                       Framed(Message(key, 0, 2, "args")) + Framed(Message(key, 1, 0, "")) +
                                       Framed(Message(key, 2, 0, "")) + Framed(Message(key, 3, 0, "ack"))));
    ASSERT_TRUE(user.WaitFor(4));
    const auto got = user.Indications();
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ("invoke", got[0].kind);
    EXPECT_EQ(key, got[0].key);
    EXPECT_EQ(2u, got[0].invokeClass);
    EXPECT_EQ(1, got[0].userAck);
    EXPECT_EQ("args", got[0].data);
    EXPECT_EQ("invoke confirm", got[1].kind);
    EXPECT_EQ("result", got[2].kind);  // exactly 20 bytes: a result without data
    EXPECT_EQ("", got[2].data);
    EXPECT_EQ("result confirm", got[3].kind);
    EXPECT_EQ("ack", got[3].data);

    // Closing the peer ends reception, which must raise "closed 0" as the fifth indication.
    winsock::closesocket(link.peer);
    link.peer = INVALID_SOCKET;
    ASSERT_TRUE(user.WaitFor(5));
    EXPECT_EQ("closed 0", user.Indications()[4].kind);
}

TEST_P(TCPServiceLink, UnbindEndsReceptionAndSendsFailAfterIt) {
    EXPECT_TRUE(service.Unbind());
    EXPECT_FALSE(link.channel->IsOpen());
    // After Unbind the transport is closed, so the send fails.
    EXPECT_FALSE(
        service.InvokeRequest(service.NewInvokeKey(), 0, 0, 0, 0, reinterpret_cast<const BYTE*>("xx"), 2));
    // The short wait gives any reception time to happen before the test checks that no invoke
    // indication arrived.
    std::this_thread::sleep_for(20ms);
    for (const auto& indication : user.Indications()) EXPECT_NE("invoke", indication.kind);
}

// Each family in kFamilies becomes one instance, named by FamilyName.
INSTANTIATE_TEST_SUITE_P(Families, TCPServiceLink, ::testing::ValuesIn(net_testing::kFamilies),
                         net_testing::FamilyName);

}  // namespace
