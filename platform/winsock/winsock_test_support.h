// Helpers for tests of code that uses sockets: a Windows Sockets start-up for the test's lifetime, loopback
// addresses, a listening socket on a port the system picks, and the count of the process's open
// descriptors. Everything stays on 127.0.0.1.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include "platform/winsock/socket_api.h"

namespace winsock::testing {

class WinsockSession {
public:
    WinsockSession() { EXPECT_EQ(0, WSAStartup(MAKEWORD(2, 2), &m_data)); }
    ~WinsockSession() { WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

private:
    WSADATA m_data{};
};

inline constexpr DWORD kLoopback = 0x7F000001;  // 127.0.0.1, host order

inline sockaddr_in LoopbackAddress(WORD port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    return a;
}

inline const sockaddr* AsSockaddr(const sockaddr_in& a) {
    return reinterpret_cast<const sockaddr*>(&a);
}

// A TCP socket listening on 127.0.0.1 at a port the system chose (written to port).
inline SOCKET ListenOnLoopback(WORD& port, int backlog = 16) {
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(0);
    if (s == INVALID_SOCKET || winsock::bind(s, AsSockaddr(a), sizeof(a)) != 0 ||
        winsock::listen(s, backlog) != 0) {
        ADD_FAILURE() << "cannot listen on loopback: " << WSAGetLastError();
        return INVALID_SOCKET;
    }
    int length = sizeof(a);
    winsock::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

// A TCP connection over loopback: the client and the socket the listener accepted.
inline void ConnectLoopbackPair(SOCKET& client, SOCKET& server) {
    WORD port = 0;
    SOCKET listener = ListenOnLoopback(port);
    client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(port);
    EXPECT_EQ(0, winsock::connect(client, AsSockaddr(a), sizeof(a)));
    server = winsock::accept(listener, nullptr, nullptr);
    EXPECT_NE(INVALID_SOCKET, server);
    winsock::closesocket(listener);
}

// A loopback port nobody listens on at the moment of the call.
inline WORD ClosedLoopbackPort() {
    WORD port = 0;
    SOCKET s = ListenOnLoopback(port);
    winsock::closesocket(s);
    return port;
}

// An option of int size (the DWORD time-outs included); -1 when it cannot be read.
inline int IntOption(SOCKET s, int level, int name) {
    int value = -1;
    int length = sizeof(value);
    EXPECT_EQ(0, winsock::getsockopt(s, level, name, reinterpret_cast<char*>(&value), &length));
    return value;
}

// A UDP port of 127.0.0.1 that nobody holds at the moment of the call.
inline WORD FreeLoopbackUdpPort() {
    SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = LoopbackAddress(0);
    winsock::bind(s, AsSockaddr(a), sizeof(a));
    int length = sizeof(a);
    winsock::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    winsock::closesocket(s);
    return ntohs(a.sin_port);
}

// A listening socket whose accept queue is full: further connects to it stay unanswered (their SYN is
// dropped), so they remain under way until they time out or are closed.
struct FullListener {
    SOCKET listener = INVALID_SOCKET;
    SOCKET filler = INVALID_SOCKET;
    WORD port = 0;

    FullListener() {
        listener = ListenOnLoopback(port, 0);
        filler = winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = LoopbackAddress(port);
        EXPECT_EQ(0, winsock::connect(filler, AsSockaddr(a), sizeof(a)));
    }
    ~FullListener() {
        winsock::closesocket(filler);
        winsock::closesocket(listener);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
};

inline int OpenDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
    }
    return count;
}

}  // namespace winsock::testing
