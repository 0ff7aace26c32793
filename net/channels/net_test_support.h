// Helpers for the network stack's tests: a receiver that records every completion and lets the test wait for
// them, and a plain peer socket on loopback. Everything stays on 127.0.0.1.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/channels/channel.h"
#include "platform/kernel/clock.h"
#include "platform/winsock/winsock_test_support.h"

namespace net_testing {

struct Completion {
    enum Kind { Received, Sent, Connected } kind;
    DWORD_PTR context;
    TNetErrorCode error;
    std::string data;  // received bytes
    DWORD bytes;
};

class RecordingReceiver : public TChannelReceiver {
public:
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override {
        Add({Completion::Received, context, error,
             buffer ? std::string(reinterpret_cast<char*>(buffer), bytes) : "", bytes});
    }
    void OnSent(DWORD_PTR context, TNetErrorCode error, const BYTE*, DWORD bytes) override {
        Add({Completion::Sent, context, error, "", bytes});
    }
    void OnConnected(DWORD_PTR context, TNetErrorCode error) override {
        Add({Completion::Connected, context, error, "", 0});
    }

    // Waits until `count` completions arrived (at most 10 s) and answers all of them.
    std::vector<Completion> WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_completions.size() >= count; });
        return m_completions;
    }
    std::vector<Completion> Completions() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completions;
    }

protected:
    virtual void Add(Completion c) {
        // Notified under the lock: the test may destroy the receiver as soon as its wait ends.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_completions.push_back(std::move(c));
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Completion> m_completions;
};

// One Send of the text on the channel; true when all of it went.
inline bool SendText(TChannel& channel, const std::string& data) {
    DWORD sent = 0;
    return channel.Send(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), &sent) &&
           sent == data.size();
}

// One Receive of at most `capacity` bytes, expecting the given result; what came.
inline std::string ReceiveText(TChannel& channel, DWORD capacity, BOOL expected = TRUE) {
    std::string buffer(capacity, '\0');
    DWORD received = 77;
    EXPECT_EQ(expected, channel.Receive(reinterpret_cast<BYTE*>(buffer.data()), capacity, &received));
    buffer.resize(received);
    return buffer;
}

// A client socket connected to 127.0.0.1:port, or INVALID_SOCKET.
inline SOCKET ConnectTo(WORD port) {
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = winsock::testing::LoopbackAddress(port);
    if (winsock::connect(s, winsock::testing::AsSockaddr(a), sizeof(a)) != 0) {
        winsock::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Closes the socket abortively (linger 0), so the other end finds its connection reset; true when it closed.
inline bool CloseWithReset(SOCKET& s) {
    const linger abort{1, 0};
    const bool set = winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                                         sizeof(abort)) == 0;
    const bool closed = winsock::closesocket(s) == 0;
    s = INVALID_SOCKET;
    return set && closed;
}

inline bool SendAll(SOCKET s, const std::string& data) {
    return winsock::send(s, data.data(), static_cast<int>(data.size()), 0) == static_cast<int>(data.size());
}

// Reads exactly n bytes (2 s at most).
inline std::string ReceiveExactly(SOCKET s, size_t n) {
    const DWORD timeout = 2000;
    winsock::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string out;
    char buffer[4096];
    while (out.size() < n) {
        const int got =
            winsock::recv(s, buffer, static_cast<int>(std::min(sizeof(buffer), n - out.size())), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

// The process's open socket descriptors, as their "socket:[inode]" names.
inline std::set<std::string> OpenSockets() {
    std::set<std::string> sockets;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            char target[64];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
            if (length > 0 && std::string_view(target, static_cast<size_t>(length)).starts_with("socket:")) {
                sockets.emplace(target, static_cast<size_t>(length));
            }
        }
        ::closedir(dir);
    }
    return sockets;
}

// The sockets open now that were not in `before`.
inline std::set<std::string> SocketsOpenedSince(const std::set<std::string>& before) {
    std::set<std::string> opened;
    for (const std::string& socket : OpenSockets()) {
        if (!before.contains(socket)) opened.insert(socket);
    }
    return opened;
}

// Whether none of the sockets is open any more, waiting up to 10 s: the socket stand-in releases a closed
// socket's descriptor once the last call in progress on it has returned, and that may be its reactor's.
inline bool SocketsReleased(const std::set<std::string>& sockets) {
    const ULONGLONG deadline = GetTickCount64() + 10'000;
    for (;;) {
        const std::set<std::string> open = OpenSockets();
        bool anyOpen = false;
        for (const std::string& socket : sockets) anyOpen = anyOpen || open.contains(socket);
        if (!anyOpen) return true;
        if (GetTickCount64() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace net_testing
