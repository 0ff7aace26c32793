/*
 * Checks the start-up count and version granting against the winsock.h contract. Also checks that
 * the host look-ups answer system values until a testing override replaces them.
 */
#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include "platform/winsock/host_interfaces.h"

namespace {

TEST(WinsockTest, StartupGrantsAtMostTwoTwoAndCountsItsCleanups) {
    WSADATA data{};
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    EXPECT_EQ(MAKEWORD(2, 2), data.wVersion);
    ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &data));
    EXPECT_EQ(MAKEWORD(1, 1), data.wVersion);
    EXPECT_EQ(MAKEWORD(2, 2), data.wHighVersion);
    // 3.0 is above the highest version, so 2.2 is granted.
    ASSERT_EQ(0, WSAStartup(MAKEWORD(3, 0), &data));
    EXPECT_EQ(MAKEWORD(2, 2), data.wVersion);

    EXPECT_EQ(0, WSACleanup());
    EXPECT_EQ(0, WSACleanup());
    EXPECT_EQ(0, WSACleanup());
    // Three start-ups succeeded, so the fourth cleanup finds none held.
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
    EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());

    EXPECT_EQ(WSAVERNOTSUPPORTED, WSAStartup(MAKEWORD(0, 9), &data));
    EXPECT_EQ(WSAEFAULT, WSAStartup(MAKEWORD(2, 2), nullptr));
    // The two failed start-ups raised no count, so none is held.
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
}

TEST(HostInterfacesTest, TheSystemAnswersANameAndNoLoopbackAddress) {
    std::string name;
    ASSERT_TRUE(winsock::HostName(name));
    EXPECT_FALSE(name.empty());
    for (const winsock::IPv4Address& a : winsock::InterfaceAddresses()) EXPECT_NE(127, a[0]);

    // A host with no name and one interface address: HostName fails and the list holds just that
    // address.
    winsock::SetHostForTesting(std::nullopt, {{10, 0, 0, 1}});
    EXPECT_FALSE(winsock::HostName(name));
    EXPECT_EQ(1u, winsock::InterfaceAddresses().size());
    winsock::ResetHostForTesting();
    EXPECT_TRUE(winsock::HostName(name));
}

}  // namespace
