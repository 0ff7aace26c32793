// A connected pair on loopback whose reading end has a small receive buffer, so that what the other end
// sends waits at the sender's end as soon as the reader stops reading. For the tests of what a session
// sends to an application that reads slowly or not at all.
#pragma once

#include <gtest/gtest.h>

#include "platform/winsock/winsock_test_support.h"

namespace standin_testing {

struct SlowPeerPair {
    SOCKET peer = INVALID_SOCKET;    // the reading end, blocking
    SOCKET sender = INVALID_SOCKET;  // the accepted end, as the stand-in takes a connection

    SlowPeerPair() {
        WORD port = 0;
        const SOCKET listener = winsock::testing::ListenOnLoopback(port);
        peer = winsock::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        (void)winsock::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
                                  sizeof small);
        const sockaddr_in address = winsock::testing::LoopbackAddress(port);
        EXPECT_EQ(0, winsock::connect(peer, winsock::testing::AsSockaddr(address), sizeof address));
        sender = winsock::accept(listener, nullptr, nullptr);
        winsock::closesocket(listener);
    }
};

}  // namespace standin_testing
