// The overlapped TCP stream channel on loopback against plain blocking sockets doing the same work in the
// same run: throughput (1 MiB per iteration in 64 KiB sends) and the round trip of a 32-byte message.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/channel_builder.h"
#include "net/stream_channel.h"
#include "platform/winsock/socket_api.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kPerIteration = 1024 * 1024;
constexpr size_t kMessage = 32;

struct WinsockStartup {
    WinsockStartup() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockStartup() { WSACleanup(); }
} g_startup;

// Counts bytes and wakes the benchmark thread when a target is reached.
class Counter {
public:
    void Add(size_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count += n;
        if (m_count >= m_target) m_reached.notify_one();
    }
    void WaitFor(size_t target) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = target;
        m_reached.wait(lock, [&] { return m_count >= m_target; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_reached;
    size_t m_count = 0;
    size_t m_target = 0;
};

// Keeps one receive posted and counts what arrives (and, for an echo, sends it back).
class ChainedReceiver : public TChannelReceiver {
public:
    TChannel* channel = nullptr;
    bool echo = false;
    Counter received;

    void Start() {
        if (!channel->ReceiveAsync(m_buffer.data(), static_cast<DWORD>(m_buffer.size()), 0)) std::abort();
    }
    void OnReceived(DWORD_PTR, TNetErrorCode error, BYTE* buffer, DWORD bytes) override {
        if (error != NetSuccess || bytes == 0) return;  // the connection ended
        if (echo) {
            std::memcpy(m_echo.data(), buffer, bytes);
            if (!channel->SendAsync(m_echo.data(), bytes, 0)) std::abort();
        }
        received.Add(bytes);
        Start();
    }

private:
    std::vector<BYTE> m_buffer = std::vector<BYTE>(kChunk);
    std::vector<BYTE> m_echo = std::vector<BYTE>(kChunk);
};

// Two overlapped stream channels connected over loopback: a client (connect) and a server (an accepted
// socket attached).
struct ChannelPair {
    ChainedReceiver clientReceiver;
    ChainedReceiver serverReceiver;
    std::unique_ptr<TChannel> client;
    std::unique_ptr<TChannel> server;

    ChannelPair() {
        SOCKET listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(a);
        winsock::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        winsock::listen(listener, 1);
        winsock::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        client = TChannelBuilder::CreateChannel(2, 1, &clientReceiver, 1);
        if (!client->Open(0, INADDR_LOOPBACK, 0, ntohs(a.sin_port), 0)) std::abort();
        server = TChannelBuilder::CreateChannel(3, 1, &serverReceiver, 1);
        if (!static_cast<TStreamChannel&>(*server).Attach(winsock::accept(listener, nullptr, nullptr))) std::abort();
        winsock::closesocket(listener);
        (void)client->SetNoDelay(1);
        (void)server->SetNoDelay(1);
        clientReceiver.channel = client.get();
        serverReceiver.channel = server.get();
    }
    ~ChannelPair() {
        client->Close();
        server->Close();
    }
};

// Two plain blocking TCP sockets connected over loopback.
struct PlainPair {
    int client = -1;
    int server = -1;

    PlainPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) std::abort();
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    ~PlainPair() {
        ::close(client);
        ::close(server);
    }
};

bool SendAllPlain(int s, const BYTE* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(s, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

void BM_Throughput_OverlappedChannel(benchmark::State& state) {
    ChannelPair pair;
    pair.serverReceiver.Start();
    const std::vector<BYTE> chunk(kChunk, 0x5A);
    size_t expected = 0;
    for (auto _ : state) {
        for (size_t sent = 0; sent < kPerIteration; sent += kChunk) {
            if (!pair.client->SendAsync(chunk.data(), kChunk, 0)) std::abort();
        }
        expected += kPerIteration;
        pair.serverReceiver.received.WaitFor(expected);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}
BENCHMARK(BM_Throughput_OverlappedChannel)->UseRealTime();

void BM_Throughput_PlainBlockingSockets(benchmark::State& state) {
    PlainPair pair;
    Counter received;
    std::thread drain([&] {
        std::vector<BYTE> buffer(kChunk);
        for (ssize_t n; (n = ::recv(pair.server, buffer.data(), buffer.size(), 0)) > 0;) {
            received.Add(static_cast<size_t>(n));
        }
    });
    const std::vector<BYTE> chunk(kChunk, 0x5A);
    size_t expected = 0;
    for (auto _ : state) {
        for (size_t sent = 0; sent < kPerIteration; sent += kChunk) {
            if (!SendAllPlain(pair.client, chunk.data(), kChunk)) std::abort();
        }
        expected += kPerIteration;
        received.WaitFor(expected);
    }
    ::shutdown(pair.client, SHUT_WR);
    drain.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}
BENCHMARK(BM_Throughput_PlainBlockingSockets)->UseRealTime();

void BM_RoundTrip_OverlappedChannel(benchmark::State& state) {
    ChannelPair pair;
    pair.serverReceiver.echo = true;
    pair.serverReceiver.Start();
    pair.clientReceiver.Start();
    const std::vector<BYTE> message(kMessage, 0x42);
    size_t expected = 0;
    for (auto _ : state) {
        if (!pair.client->SendAsync(message.data(), kMessage, 0)) std::abort();
        expected += kMessage;
        pair.clientReceiver.received.WaitFor(expected);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RoundTrip_OverlappedChannel)->UseRealTime();

void BM_RoundTrip_PlainBlockingSockets(benchmark::State& state) {
    PlainPair pair;
    std::thread echo([&] {
        BYTE buffer[kMessage];
        for (ssize_t n; (n = ::recv(pair.server, buffer, sizeof(buffer), 0)) > 0;) {
            if (!SendAllPlain(pair.server, buffer, static_cast<size_t>(n))) break;
        }
    });
    const std::vector<BYTE> message(kMessage, 0x42);
    BYTE reply[kMessage];
    for (auto _ : state) {
        if (!SendAllPlain(pair.client, message.data(), kMessage)) std::abort();
        for (size_t got = 0; got < kMessage;) {
            const ssize_t n = ::recv(pair.client, reply + got, kMessage - got, 0);
            if (n <= 0) std::abort();
            got += static_cast<size_t>(n);
        }
    }
    ::shutdown(pair.client, SHUT_WR);
    echo.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RoundTrip_PlainBlockingSockets)->UseRealTime();

}  // namespace
