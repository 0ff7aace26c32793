/*
 * Checks host look-ups against a fake table and a fake local host, so no name server and no real
 * interface take part.
 */
#include "platform/winsock/host_lookup.h"

#include <gtest/gtest.h>

#include "platform/winsock/winsock_test_support.h"

namespace {

// Reads a hostent's null-terminated address list back as dotted text, in its order.
std::vector<std::string> Addresses(const hostent* h) {
    std::vector<std::string> out;
    for (char** a = h->h_addr_list; *a; ++a) {
        char text[INET_ADDRSTRLEN];
        out.push_back(::inet_ntop(AF_INET, *a, text, sizeof(text)));
    }
    return out;
}

struct HostLookup : ::testing::Test {
    winsock::testing::WinsockSession session;
    // The table has one row with two loopback addresses. It is declared after the session, so it
    // is removed first.
    winsock::testing::FakeHostTable table{{{"Directory", {{127, 0, 0, 2}, {127, 0, 0, 3}}}}};
};

TEST_F(HostLookup, NamesResolveFromTheTableWithoutCase) {
    const hostent* h = winsock::gethostbyname("DIRECTORY");
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("Directory", h->h_name);
    EXPECT_EQ(AF_INET, h->h_addrtype);
    EXPECT_EQ((std::vector<std::string>{"127.0.0.2", "127.0.0.3"}), Addresses(h));

    h = winsock::gethostbyname("127.0.0.9");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ((std::vector<std::string>{"127.0.0.9"}), Addresses(h));

    EXPECT_EQ(nullptr, winsock::gethostbyname("elsewhere"));
    EXPECT_EQ(WSAHOST_NOT_FOUND, WSAGetLastError());

    const BYTE address[4] = {127, 0, 0, 3};
    // The reverse look-up finds the row by either of its addresses, here the second one.
    h = winsock::gethostbyaddr(reinterpret_cast<const char*>(address), 4, AF_INET);
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("Directory", h->h_name);
}

TEST_F(HostLookup, TheLocalHostIsItsNameAndInterfaceAddresses) {
    // Neither the name nor the address comes from the real host.
    winsock::SetHostForTesting("station", {{10, 1, 2, 3}});
    const hostent* h = winsock::gethostbyname(nullptr);
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("station", h->h_name);
    EXPECT_EQ((std::vector<std::string>{"10.1.2.3"}), Addresses(h));

    char name[8];
    EXPECT_EQ(0, winsock::gethostname(name, sizeof(name)));
    EXPECT_STREQ("station", name);
    EXPECT_EQ(SOCKET_ERROR, winsock::gethostname(name, 7));  // no room for the terminator
    EXPECT_EQ(WSAEFAULT, WSAGetLastError());
    winsock::ResetHostForTesting();
}

}  // namespace
