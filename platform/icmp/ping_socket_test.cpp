// The real echo over an unprivileged ICMP socket, to loopback only. Where this namespace refuses such sockets
// the echo runs in a private network namespace of a thread of its own (loopback up, ICMP sockets allowed);
// where neither is possible the tests that need the socket skip.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/icmp/icmp_api.h"
#include "platform/icmp/icmp_test_seams.h"
#include "platform/kernel/last_error.h"

namespace {

const IPAddr kLoopback = htonl(INADDR_LOOPBACK);
constexpr char kRefused[] =
    "this system allows no unprivileged ICMP socket (net.ipv4.ping_group_range) and no private network namespace";
constexpr char kNoPrivateNetwork[] = "this system allows no private network namespace";

bool BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// Writes a setting of the calling thread's network namespace.
bool WriteSetting(const char* path, const char* value) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t size = static_cast<ssize_t>(std::strlen(value));
    const bool written = write(fd, value, size) == size;
    close(fd);
    return written;
}

struct PrivateNetwork {
    bool loopbackUp = true;
    bool answersEchoes = true;
};

// Runs `work` on a thread of its own in a new network namespace that allows ICMP sockets to every group.
// False when the system lets us make none.
bool RunInPrivateNetwork(const PrivateNetwork& network, const std::function<void()>& work) {
    bool ran = false;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0 || (network.loopbackUp && !BringLoopbackUp()) ||
            !WriteSetting("/proc/sys/net/ipv4/ping_group_range", "0 2147483647") ||
            (!network.answersEchoes && !WriteSetting("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) ||
            !icmp::testing::PingSocketsAllowed())
            return;
        work();
        ran = true;
    }).join();
    return ran;
}

// Runs `work` where ICMP sockets are allowed: here, or in a private network. False when neither is possible.
bool RunWherePingSocketsWork(const std::function<void()>& work) {
    if (!icmp::testing::PingSocketsAllowed()) return RunInPrivateNetwork({}, work);
    work();
    return true;
}

std::vector<BYTE> Printable(size_t size) {
    std::vector<BYTE> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<BYTE>(32 + i % 94);
    return data;
}

class PingSocketTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(IcmpCloseHandle(m_handle)); }
    HANDLE m_handle = IcmpCreateFile();
};

TEST_F(PingSocketTest, LoopbackAnswersWithTheDataSent) {
    BYTE routerAlert[] = {0x94, 0x04, 0x00, 0x00};
    IP_OPTION_INFORMATION plain{64, 16, 0, 0, nullptr};
    IP_OPTION_INFORMATION dontFragment{64, 16, IP_FLAG_DF, 0, nullptr};
    IP_OPTION_INFORMATION withRouterAlert{64, 16, 0, sizeof routerAlert, routerAlert};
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
            std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + c.size + 8);
            ASSERT_EQ(IcmpSendEcho(m_handle, kLoopback, data.data(), static_cast<WORD>(c.size), c.options, reply.data(),
                                   reply.size(), 5000),
                      1u)
                << GetLastError();
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.data(), sizeof record);
            EXPECT_EQ(record.Status, static_cast<ULONG>(IP_SUCCESS));
            EXPECT_EQ(record.Address, kLoopback);
            ASSERT_EQ(record.DataSize, c.size);
            EXPECT_EQ(std::vector<BYTE>(reply.begin() + sizeof record, reply.begin() + sizeof record + c.size), data);
        }
    });
    if (!ran) GTEST_SKIP() << kRefused;
}

// Failures need a network of our own: one whose loopback ignores echoes, one whose loopback is down.
TEST_F(PingSocketTest, NoAnswerIsATimeOutAndNoRouteANetUnreachable) {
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
            EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, nullptr, 0, nullptr, reply.data(), reply.size(), 300), 0u);
            EXPECT_EQ(GetLastError(), c.error);
        });
        if (!ran) GTEST_SKIP() << kNoPrivateNetwork;
    }
}

TEST_F(PingSocketTest, ARefusedSocketIsAnAccessDenied) {
    if (icmp::testing::PingSocketsAllowed()) GTEST_SKIP() << "this system allows unprivileged ICMP sockets";
    std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 8);
    EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, nullptr, 0, nullptr, reply.data(), reply.size(), 5000), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
