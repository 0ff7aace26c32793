// The real echo over an unprivileged ICMP socket, to loopback only (see private_network_test_support.h).

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/icmp/icmp_api.h"
#include "platform/icmp/icmp_test_seams.h"
#include "platform/icmp/private_network_test_support.h"
#include "platform/kernel/last_error.h"

namespace {

using icmp::testing::PrivateNetwork;
using icmp::testing::RunInPrivateNetwork;
using icmp::testing::RunWherePingSocketsWork;

// Kept in network byte order, the order IcmpSendEcho takes and the order in which the reply's
// Address is compared.
const IPAddr kLoopback = htonl(INADDR_LOOPBACK);

// Repeats the values 32 to 125: index 0 gives 32, index 93 gives 125 and index 94 starts over at
// 32, so shifted or cut data fails the comparison.
std::vector<BYTE> Printable(size_t size) {
    std::vector<BYTE> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<BYTE>(32 + i % 94);
    return data;
}

class PingSocketTest : public ::testing::Test {
protected:
    // Each test opens its handle through the member initializer and checks here that closing it
    // succeeds.
    void TearDown() override { EXPECT_TRUE(IcmpCloseHandle(m_handle)); }
    HANDLE m_handle = IcmpCreateFile();
};

TEST_F(PingSocketTest, LoopbackAnswersWithTheDataSent) {
    BYTE routerAlert[] = {0x94, 0x04, 0x00, 0x00};
    IP_OPTION_INFORMATION plain{64, 16, 0, 0, nullptr};
    IP_OPTION_INFORMATION dontFragment{64, 16, IP_FLAG_DF, 0, nullptr};
    IP_OPTION_INFORMATION withRouterAlert{64, 16, 0, sizeof routerAlert, routerAlert};
    // Null options leave the system's TTL and TOS; the others set TTL 64 and TOS 16 with no flag,
    // the don't-fragment flag, or a router-alert IP option, and the sizes run from no data up to
    // 8192 bytes.
    struct Case {
        const char* name;
        IP_OPTION_INFORMATION* options;
        size_t size;
    } const cases[] = {
        {"the system's options", nullptr, 32},
        {"TTL and TOS", &plain, 32},
        {"don't fragment", &dontFragment, 100},
        {"router alert", &withRouterAlert, 32},
        {"no data", &plain, 0},
        {"the largest data", &plain, 8192},
    };
    const bool ran = RunWherePingSocketsWork([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<BYTE> data = Printable(c.size);
            // Room for one ICMP_ECHO_REPLY record, the echoed data right after it, and 8 spare
            // bytes.
            std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + c.size + 8);
            ASSERT_EQ(IcmpSendEcho(m_handle, kLoopback, data.data(), static_cast<WORD>(c.size), c.options,
                                   reply.data(), reply.size(), 5000),
                      1u)
                << GetLastError();
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.data(), sizeof record);
            EXPECT_EQ(record.Status, static_cast<ULONG>(IP_SUCCESS));
            EXPECT_EQ(record.Address, kLoopback);
            ASSERT_EQ(record.DataSize, c.size);
            // The echoed data starts right after the record in the reply buffer.
            EXPECT_EQ(
                std::vector<BYTE>(reply.begin() + sizeof record, reply.begin() + sizeof record + c.size),
                data);
        }
    });
    // Decided after the lambda, because GTEST_SKIP inside it would only return from the lambda.
    if (!ran) GTEST_SKIP() << icmp::testing::kNoPingSockets;
}

// Failures need a network of our own: one whose loopback ignores echoes, one whose loopback is down.
TEST_F(PingSocketTest, NoAnswerIsATimeOutAndNoRouteANetUnreachable) {
    // PrivateNetwork is {loopbackUp, answersEchoes}: the first case keeps loopback up but ignores
    // echoes, so the 300 ms wait runs out; the second leaves loopback down, so no route exists.
    struct Case {
        const char* name;
        PrivateNetwork network;
        DWORD error;
    } const cases[] = {
        {"echoes ignored", {true, false}, IP_REQ_TIMED_OUT},
        {"loopback down", {false, true}, IP_DEST_NET_UNREACHABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ran = RunInPrivateNetwork(c.network, [&] {
            std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 8);
            EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, nullptr, 0, nullptr, reply.data(), reply.size(), 300),
                      0u);
            EXPECT_EQ(GetLastError(), c.error);
        });
        // The first case that cannot run skips the whole test, and any later cases stay unrun.
        if (!ran) GTEST_SKIP() << icmp::testing::kNoPrivateNetwork;
    }
}

TEST_F(PingSocketTest, ARefusedSocketIsAnAccessDenied) {
    // Runs only where the calling thread may not open ICMP sockets, so IcmpSendEcho meets the real
    // refusal.
    if (icmp::testing::PingSocketsAllowed()) GTEST_SKIP() << "this system allows unprivileged ICMP sockets";
    std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 8);
    EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, nullptr, 0, nullptr, reply.data(), reply.size(), 5000), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
