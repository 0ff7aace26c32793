/*
 * Tests the FD_CONNECT notification end to end. A selected socket's non-blocking connect signals
 * the event, and WSAEnumNetworkEvents reports the outcome once and resets the event.
 * WSAWaitForMultipleEvents answers the lowest signalled index and refuses arguments it cannot
 * serve.
 */
#include "platform/winsock/network_events.h"

#include <gtest/gtest.h>

#include "platform/winsock/winsock_test_support.h"

namespace {

using winsock::testing::AsSockaddr;
using winsock::testing::LoopbackAddress;

// Each test gets a Winsock session and a fresh manual-reset event, which TearDown closes.
struct NetworkEvents : ::testing::Test {
    winsock::testing::WinsockSession session;
    WSAEVENT event = WSACreateEvent();
    void TearDown() override { WSACloseEvent(event); }
};

TEST_F(NetworkEvents, ANonBlockingConnectSignalsFdConnectWithItsOutcome) {
    WORD listening = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(listening);
    struct Case {
        const char* name;
        WORD port;
        int error;
    };
    // A connect to a listening loopback port succeeds with error 0, and one to a closed port is
    // refused, so both outcomes pass through iErrorCode.
    const Case cases[] = {
        {"listening port", listening, 0},
        {"closed port", winsock::testing::ClosedLoopbackPort(), WSAECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(0, WSAEventSelect(s, event, FD_CONNECT));
        sockaddr_in a = LoopbackAddress(c.port);
        // Selecting made the socket non-blocking, so connect answers WSAEWOULDBLOCK instead of
        // waiting.
        EXPECT_EQ(SOCKET_ERROR, winsock::connect(s, AsSockaddr(a), sizeof(a)));
        EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());

        ASSERT_EQ(WSA_WAIT_EVENT_0, WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE));
        WSANETWORKEVENTS events{};
        ASSERT_EQ(0, WSAEnumNetworkEvents(s, event, &events));
        EXPECT_EQ(FD_CONNECT, events.lNetworkEvents);
        EXPECT_EQ(c.error, events.iErrorCode[FD_CONNECT_BIT]);
        EXPECT_EQ(WSA_WAIT_TIMEOUT,
                  WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE));  // reset by the enumeration
        ASSERT_EQ(0, WSAEnumNetworkEvents(s, nullptr, &events));
        EXPECT_EQ(0, events.lNetworkEvents);  // handed out once

        ULONG blocking = 0;
        // FIONBIO cannot switch back to blocking while a selection is active; after mask 0 it can.
        EXPECT_EQ(SOCKET_ERROR, winsock::ioctlsocket(s, FIONBIO, &blocking));  // not while selected
        EXPECT_EQ(WSAEINVAL, WSAGetLastError());
        ASSERT_EQ(0, WSAEventSelect(s, nullptr, 0));
        EXPECT_EQ(0, winsock::ioctlsocket(s, FIONBIO, &blocking));
        winsock::closesocket(s);
    }
    winsock::closesocket(listener);
}

TEST_F(NetworkEvents, AWaitAnswersTheLowestSignalledEventAndRefusesWhatItCannotWaitFor) {
    WSAEVENT other = WSACreateEvent();
    const WSAEVENT both[] = {other, event};
    // Neither event is signalled yet, so a 20 ms wait times out.
    EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(2, both, FALSE, 20, FALSE));

    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, WSAEventSelect(s, event, FD_CONNECT));
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    sockaddr_in a = LoopbackAddress(port);
    winsock::connect(s, AsSockaddr(a), sizeof(a));
    // Only event, at index 1, is signalled by the connect, so the answer is WSA_WAIT_EVENT_0 + 1
    // and other at index 0 stays unsignalled.
    EXPECT_EQ(WSA_WAIT_EVENT_0 + 1, WSAWaitForMultipleEvents(2, both, FALSE, 5000, FALSE));
    EXPECT_TRUE(WSAResetEvent(event));
    EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(2, both, FALSE, 0, FALSE));

    EXPECT_EQ(SOCKET_ERROR, WSAEventSelect(s, event, FD_CONNECT | 1));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
    // waitAll TRUE and a count of 0 both fail.
    EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(2, both, TRUE, 0, FALSE));
    EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(0, both, FALSE, 0, FALSE));
    EXPECT_TRUE(WSACloseEvent(other));
    EXPECT_FALSE(WSACloseEvent(other));
    EXPECT_FALSE(WSAResetEvent(other));
    // other is closed now, so the wait fails with WSA_INVALID_HANDLE rather than timing out.
    EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(2, both, FALSE, 0, FALSE));
    EXPECT_EQ(WSA_INVALID_HANDLE, WSAGetLastError());
    winsock::closesocket(s);
    winsock::closesocket(listener);
}

}  // namespace
