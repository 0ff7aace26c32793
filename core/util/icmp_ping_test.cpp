// TIcmpPing over the built-in ICMP.DLL: what a request carries, how hosts are named, what is printed.

#include "core/util/icmp_ping.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/icmp/icmp_test_seams.h"
#include "platform/icmp/private_network_test_support.h"
#include "platform/winsock/winsock.h"

namespace {

using icmp::testing::Reachability;
using icmp::testing::ScopedReachability;

// SetUp asserts Open, so every test body starts with a working handle; the fixture's destructor
// closes it.
class IcmpPingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_ping.Open()); }
    // The request the ping sent, which must be a new one.
    icmp::EchoRequest Sent(unsigned before) {
        // Requiring exactly one new request keeps a request left over from an earlier call from
        // passing for this one.
        EXPECT_EQ(icmp::testing::RequestCount(), before + 1);
        return icmp::testing::LastRequest().value_or(icmp::EchoRequest{});
    }
    TIcmpPing m_ping;
};

// Concatenates inclusive runs: {{32, 125}, {32, 37}} is 94 + 6 = 100 bytes.
std::vector<BYTE> Bytes(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<BYTE> bytes;
    for (auto [first, last] : runs)
        for (int b = first; b <= last; ++b) bytes.push_back(static_cast<BYTE>(b));
    return bytes;
}

// The first request shows the member defaults: 32 bytes (32..63), TTL 64, TOS 16, no flags, no
// options, 5000 ms.
TEST_F(IcmpPingTest, ARequestCarriesThePrintableRunAndTheOptionsSet) {
    ScopedReachability reachable(Reachability::kReachable);
    unsigned before = icmp::testing::RequestCount();
    // The reachable seam answers with a round trip of 0 ms.
    EXPECT_EQ(m_ping.SendEcho(0x7F000001), 0);
    icmp::EchoRequest request = Sent(before);
    // The recorded destination is in network order, as passed to the send call.
    EXPECT_EQ(request.destination, htonl(0x7F000001));
    EXPECT_EQ(request.data, Bytes({{32, 63}}));
    EXPECT_EQ(request.ttl, 64);
    EXPECT_EQ(request.tos, 16);
    EXPECT_EQ(request.flags, 0);
    EXPECT_TRUE(request.ipOptions.empty());
    EXPECT_EQ(request.timeoutMs, 5000u);

    EXPECT_EQ(m_ping.SetDataSize(100), 100);
    EXPECT_EQ(m_ping.SetTtl(3), 3);
    EXPECT_EQ(m_ping.SetTimeout(750), 750);
    EXPECT_EQ(m_ping.SetDontFragment(TRUE), TRUE);
    EXPECT_EQ(m_ping.SetRouterAlert(TRUE), TRUE);
    before = icmp::testing::RequestCount();
    EXPECT_EQ(m_ping.SendEcho(0x7F000001), 0);
    request = Sent(before);
    // 100 bytes wrap after 125 and start again at 32.
    EXPECT_EQ(request.data, Bytes({{32, 125}, {32, 37}}));
    EXPECT_EQ(request.ttl, 3);
    EXPECT_EQ(request.flags, IP_FLAG_DF);
    EXPECT_EQ(request.ipOptions, (std::vector<BYTE>{0x94, 0x04, 0x00, 0x00}));
    EXPECT_EQ(request.timeoutMs, 750u);
}

TEST_F(IcmpPingTest, TheDataSizeStaysWithinItsLimits) {
    ScopedReachability reachable(Reachability::kReachable);
    struct Case {
        LONG set;
        size_t sent;
    } const cases[] = {{10000, 8192}, {8192, 8192}, {0, 0}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(m_ping.SetDataSize(c.set), c.set);
        const unsigned before = icmp::testing::RequestCount();
        // The largest request's reply fits the reply buffer.
        EXPECT_EQ(m_ping.SendEcho(0x7F000001), 0);
        EXPECT_EQ(Sent(before).data.size(), c.sent);
    }
}

TEST_F(IcmpPingTest, HostsAreAddressesOrNames) {
    ScopedReachability reachable(Reachability::kReachable);
    struct Case {
        const char* host;
        DWORD destination;  // host byte order
    } const cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"127.1", 0x7F000001},            // inet_addr's short form
        {"255.255.255.255", 0xFFFFFFFF},  // the one address inet_addr answers like a failure
        {"0.0.0.0", 0},                   // resolved as a name, which gives the same address
        {"localhost", 0x7F000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const unsigned before = icmp::testing::RequestCount();
        // Each form must reach the send call with the expected destination and succeed.
        EXPECT_EQ(m_ping.Ping(c.host), 0);
        EXPECT_EQ(Sent(before).destination, htonl(c.destination));
    }
    const unsigned before = icmp::testing::RequestCount();
    // A null host fails before any request is made, so the count stays the same.
    EXPECT_EQ(m_ping.Ping(nullptr), -1);
    EXPECT_EQ(icmp::testing::RequestCount(), before);
}

TEST_F(IcmpPingTest, NoAnswerIsMinusOneAndSaysSo) {
    ScopedReachability unreachable(Reachability::kUnreachable);
    testing::internal::CaptureStdout();
    // An unreachable destination gives -1 and prints the reply's status name alone.
    EXPECT_EQ(m_ping.Ping("127.0.0.1"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "IP_REQ_TIMED_OUT (11010)\n");
}

// Codes 11000 and 11023 lie just outside the named range; code 5 shows the system text keeping its
// own "\r\n" before the added "\n".
TEST(IcmpStatusTest, KnownStatusesByNameOthersWithTheSystemText) {
    struct Case {
        DWORD code;
        const char* printed;
    } const cases[] = {
        {11001, "IP_BUF_TOO_SMALL (11001)\n"},
        {11013, "IP_TTL_EXPIRED_TRANSIT (11013)\n"},
        {11022, "IP_UNLOAD (11022)\n"},
        {5, "(5) Access is denied.\r\n\n"},
        {11000, "(11000) \n"},  // no system text
        {11023, "(11023) \n"},
        {11050, "(11050) \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        testing::internal::CaptureStdout();
        PrintIcmpStatus(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    testing::internal::CaptureStdout();
    // PrintSystemMessage adds no line break of its own.
    PrintSystemMessage(6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The handle is invalid.\r\n");
}

// Two successful Opens must give exactly two start-ups and two clean-ups: the second Close finds
// nothing to release, and the destructor closes the second Open.
TEST(IcmpPingLifeTest, OpenAndCloseBalanceWinsock) {
    const unsigned startups = winsock::StartupCalls();
    const unsigned cleanups = winsock::CleanupCalls();
    {
        TIcmpPing ping;
        EXPECT_EQ(ping.SendEcho(0x7F000001), -1);  // never opened
        ASSERT_TRUE(ping.Open());
        EXPECT_TRUE(ping.Close());
        EXPECT_TRUE(ping.Close());
        EXPECT_EQ(ping.SendEcho(0x7F000001), -1);
        ASSERT_TRUE(ping.Open());  // the destructor closes
    }
    EXPECT_EQ(winsock::StartupCalls(), startups + 2);
    EXPECT_EQ(winsock::CleanupCalls(), cleanups + 2);

    TIcmpPing refused;
    // A refused start-up leaves m_winsockStarted false, so the Close that follows calls no
    // WSACleanup.
    winsock::FailNextStartup(WSASYSNOTREADY);
    EXPECT_FALSE(refused.Open());
    EXPECT_TRUE(refused.Close());
    EXPECT_EQ(winsock::CleanupCalls(), cleanups + 2);
}

TEST_F(IcmpPingTest, PingsLoopbackOverTheRealSocket) {
    // Runs only where the system allows ping sockets; elsewhere the test is skipped rather than
    // failed.
    const bool ran = icmp::testing::RunWherePingSocketsWork([&] {
        EXPECT_GE(m_ping.Ping("127.0.0.1"), 0);
        EXPECT_GE(m_ping.Ping("localhost"), 0);
    });
    if (!ran) GTEST_SKIP() << icmp::testing::kNoPingSockets;
}

}  // namespace
