#include "platform/winsock/multipoint.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/winsock/multicast_test_support.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

using winsock::testing::AsSockaddr;
using winsock::testing::IntOption;
using winsock::testing::kLoopback;
using winsock::testing::LoopbackAddress;
using winsock::testing::TestGroup;

// Both multipoint leaf flags together make a socket a leaf; the overlapped flag is set as well.
constexpr DWORD kLeafFlags = WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF;

// Takes the address and port in host order and stores both in network order.
sockaddr_in Address(DWORD address, WORD port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

struct Multipoint : ::testing::Test {
    winsock::testing::WinsockSession session;

    static SOCKET Leaf() { return WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, kLeafFlags); }

    // A leaf bound to 127.0.0.1 at a port the system chose (written to port).
    static SOCKET BoundLeaf(WORD& port) {
        SOCKET s = Leaf();
        sockaddr_in local = LoopbackAddress(0);
        // Port 0 lets the system choose, and getsockname reads back the port it took.
        EXPECT_EQ(0, winsock::bind(s, AsSockaddr(local), sizeof(local)));
        int length = sizeof(local);
        EXPECT_EQ(0, winsock::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length));
        port = ntohs(local.sin_port);
        return s;
    }

    // Sends text to the test group at the port, out of 127.0.0.1 only.
    static void SendToGroup(WORD port, const std::string& text) {
        SOCKET sender = winsock::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr out{};
        out.s_addr = htonl(kLoopback);
        ASSERT_EQ(0, winsock::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF,
                                         reinterpret_cast<const char*>(&out), sizeof(out)));
        const sockaddr_in to = Address(TestGroup(), port);
        EXPECT_EQ(static_cast<int>(text.size()),
                  winsock::sendto(sender, text.data(), static_cast<int>(text.size()), 0, AsSockaddr(to),
                                  sizeof(to)));
        winsock::closesocket(sender);
    }

    // One datagram within the time-out, or "" (the error is then in WSAGetLastError).
    static std::string ReceiveOne(SOCKET s, DWORD timeoutMs) {
        // SO_RCVTIMEO takes milliseconds as a DWORD. It is set on every call, so the last time-out
        // given stays on the socket afterwards.
        EXPECT_EQ(0, winsock::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO,
                                         reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs)));
        char buffer[64];
        const int got = winsock::recv(s, buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }
};

TEST_F(Multipoint, ALeafBoundToLoopbackJoinsThereAndReceivesTheGroupsTraffic) {
    // Skips the test, giving the probe's reason, when group traffic cannot get through on
    // loopback.
    VEXA_REQUIRE_MULTICAST();
    WORD port = 0;
    SOCKET leaf = BoundLeaf(port);
    // The unicast address became the multicast interface; the socket itself listens on the wildcard.
    sockaddr_in local{};
    int length = sizeof(local);
    ASSERT_EQ(0, winsock::getsockname(leaf, reinterpret_cast<sockaddr*>(&local), &length));
    EXPECT_EQ(htonl(INADDR_ANY), local.sin_addr.s_addr);
    in_addr multicastIf{};
    length = sizeof(multicastIf);
    ASSERT_EQ(0, winsock::getsockopt(leaf, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<char*>(&multicastIf),
                                     &length));
    EXPECT_EQ(htonl(kLoopback), multicastIf.s_addr);

    const sockaddr_in group = Address(TestGroup(), port);
    // Callee data of 7 bytes is answered empty, so len becomes 0.
    WSABUF callee{7, nullptr};
    // The leaf that is returned is the socket's own handle.
    EXPECT_EQ(leaf, WSAJoinLeaf(leaf, AsSockaddr(group), sizeof(group), nullptr, &callee, nullptr, nullptr,
                                JL_BOTH));
    EXPECT_EQ(0u, callee.len);

    SendToGroup(port, "to the group");
    // The datagram arrives through the membership that JL_BOTH made on the multicast interface.
    EXPECT_EQ("to the group", ReceiveOne(leaf, 2000));
    EXPECT_EQ(0, winsock::closesocket(leaf));
}

TEST_F(Multipoint, ASenderOnlyLeafJoinsNothingButSendsToTheGroup) {
    VEXA_REQUIRE_MULTICAST();
    WORD port = 0;
    SOCKET member = BoundLeaf(port);
    const sockaddr_in group = Address(TestGroup(), port);
    // The member joins with JL_RECEIVER_ONLY, the other flag that makes a membership.
    ASSERT_EQ(member, WSAJoinLeaf(member, AsSockaddr(group), sizeof(group), nullptr, nullptr, nullptr,
                                  nullptr, JL_RECEIVER_ONLY));

    // A second socket on the same port: only a member gets the group's traffic.
    SOCKET sender = Leaf();
    const BOOL reuse = TRUE;
    // Both sockets set SO_REUSEADDR so that the sender can bind to the member's port.
    ASSERT_EQ(0, winsock::setsockopt(member, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                                     sizeof(reuse)));
    ASSERT_EQ(0, winsock::setsockopt(sender, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                                     sizeof(reuse)));
    const sockaddr_in local = LoopbackAddress(port);
    ASSERT_EQ(0, winsock::bind(sender, AsSockaddr(local), sizeof(local)));
    // JL_SENDER_ONLY succeeds without making a membership, so the sender stays outside the group
    // even though it is bound to the group's port.
    ASSERT_EQ(sender, WSAJoinLeaf(sender, AsSockaddr(group), sizeof(group), nullptr, nullptr, nullptr,
                                  nullptr, JL_SENDER_ONLY));

    ASSERT_EQ(5, winsock::sendto(sender, "hello", 5, 0, AsSockaddr(group), sizeof(group)));
    EXPECT_EQ("hello", ReceiveOne(member, 2000));
    // Only the member gets the datagram. The sender is bound to the same port but is no member, so
    // its receive times out after 300 ms with WSAETIMEDOUT.
    EXPECT_EQ("", ReceiveOne(sender, 300));
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
    winsock::closesocket(sender);
    winsock::closesocket(member);
}

TEST_F(Multipoint, JoinsThatCannotBeMadeAreRefused) {
    WORD port = 0;
    SOCKET leaf = BoundLeaf(port);
    // A datagram socket made without the multipoint flags.
    SOCKET plain = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    // The leaf flags on a stream socket still do not make it a leaf.
    SOCKET stream = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, kLeafFlags);
    const sockaddr_in group = Address(TestGroup(), port);
    const sockaddr_in unicast = LoopbackAddress(port);
    char data[4] = {};
    WSABUF caller{sizeof(data), data};
    struct Case {
        const char* what;
        SOCKET s;
        const sockaddr_in* address;
        int length;
        LPWSABUF caller;
        DWORD flags;
        int error;
    };
    // Each case breaks one rule. Among them, JL_BOTH | JL_SENDER_ONLY combines two flags, and a
    // length of 8 is shorter than a sockaddr_in.
    const Case cases[] = {
        {"no multipoint flags", plain, &group, sizeof(group), nullptr, JL_BOTH, WSAEINVAL},
        {"a stream socket", stream, &group, sizeof(group), nullptr, JL_BOTH, WSAEINVAL},
        {"not a group", leaf, &unicast, sizeof(unicast), nullptr, JL_BOTH, WSAEINVAL},
        {"flags", leaf, &group, sizeof(group), nullptr, JL_BOTH | JL_SENDER_ONLY, WSAEINVAL},
        {"caller data", leaf, &group, sizeof(group), &caller, JL_BOTH, WSAEOPNOTSUPP},
        {"short address", leaf, &group, 8, nullptr, JL_BOTH, WSAEFAULT},
        {"closed socket", INVALID_SOCKET, &group, sizeof(group), nullptr, JL_BOTH, WSAENOTSOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(INVALID_SOCKET, WSAJoinLeaf(c.s, AsSockaddr(*c.address), c.length, c.caller, nullptr,
                                              nullptr, nullptr, c.flags));
        // The error is read right after each call, before another Winsock call can replace it.
        EXPECT_EQ(c.error, WSAGetLastError());
    }

    // An address that is not local cannot name the multicast interface (TEST-NET-1: nothing is sent).
    SOCKET other = Leaf();
    // Port 0 because only the address matters; bind refuses the address since no local interface
    // has it.
    const sockaddr_in foreign = Address(0xC0000201, 0);
    EXPECT_EQ(SOCKET_ERROR, winsock::bind(other, AsSockaddr(foreign), sizeof(foreign)));
    EXPECT_EQ(WSAEADDRNOTAVAIL, WSAGetLastError());
    for (SOCKET s : {leaf, plain, stream, other}) winsock::closesocket(s);
}

TEST_F(Multipoint, TheScopeIsTheTimeToLiveAndTheOtherOptionsReachTheSocket) {
    SOCKET leaf = Leaf();
    int scope = 60;
    // Starts at 9 so the test can see WSAIoctl write 0.
    DWORD returned = 9;
    ASSERT_EQ(0, WSAIoctl(leaf, SIO_MULTICAST_SCOPE, &scope, sizeof(scope), nullptr, 0, &returned, nullptr,
                          nullptr));
    EXPECT_EQ(0u, returned);
    // The scope lands in IP_MULTICAST_TTL, which is read back directly from the socket.
    EXPECT_EQ(60, IntOption(leaf, IPPROTO_IP, IP_MULTICAST_TTL));

    struct Refusal {
        const char* what;
        DWORD code;
        int scope;
        DWORD length;
        bool overlapped;
    };
    // Each refusal breaks one rule: 256 is one past the largest time to live, 2 bytes is shorter
    // than an int, and an OVERLAPPED asks for an asynchronous call.
    const Refusal refusals[] = {{"scope above 255", SIO_MULTICAST_SCOPE, 256, 4, false},
                                {"short input", SIO_MULTICAST_SCOPE, 1, 2, false},
                                {"another code", 0x4004667F, 1, 4, false},
                                {"overlapped", SIO_MULTICAST_SCOPE, 1, 4, true}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        OVERLAPPED overlapped{};
        int value = r.scope;
        EXPECT_EQ(SOCKET_ERROR, WSAIoctl(leaf, r.code, &value, r.length, nullptr, 0, &returned,
                                         r.overlapped ? &overlapped : nullptr, nullptr));
        EXPECT_EQ(WSAEINVAL, WSAGetLastError());
    }
    // None of the refused calls changed the time to live.
    EXPECT_EQ(60, IntOption(leaf, IPPROTO_IP, IP_MULTICAST_TTL));

    // Other options pass through setsockopt unchanged on a leaf: IP_TOS, SO_BROADCAST and
    // SO_REUSEADDR each read back as they were set.
    const int tos = 0x10, on = 1;
    ASSERT_EQ(
        0, winsock::setsockopt(leaf, IPPROTO_IP, IP_TOS, reinterpret_cast<const char*>(&tos), sizeof(tos)));
    ASSERT_EQ(0, winsock::setsockopt(leaf, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                                     sizeof(on)));
    ASSERT_EQ(0, winsock::setsockopt(leaf, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                                     sizeof(on)));
    EXPECT_EQ(0x10, IntOption(leaf, IPPROTO_IP, IP_TOS));
    EXPECT_EQ(1, IntOption(leaf, SOL_SOCKET, SO_BROADCAST));
    EXPECT_EQ(1, IntOption(leaf, SOL_SOCKET, SO_REUSEADDR));
    winsock::closesocket(leaf);
}

}  // namespace
