// What the network benchmarks share: a Windows Sockets start-up for the program, two stream channels
// connected over loopback, two plain blocking sockets connected over loopback, and whole sends and receives
// on plain sockets. Everything stays on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "net/channels/channel_builder.h"
#include "net/channels/stream_channel.h"
#include "platform/winsock/socket_api.h"

namespace bench_support {

struct WinsockStartup {
    WinsockStartup() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockStartup() { WSACleanup(); }
};

// A client stream channel (connect at open) and a server one (given the accepted socket), each with its
// receiver (may be null).
struct LoopbackChannels {
    std::unique_ptr<TChannel> client;
    std::unique_ptr<TChannel> server;

    LoopbackChannels(TChannelReceiver* clientReceiver, TChannelReceiver* serverReceiver) {
        SOCKET listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(a);
        winsock::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        winsock::listen(listener, 1);
        winsock::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        client = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, clientReceiver, 1);
        if (!client->Open(0, INADDR_LOOPBACK, 0, ntohs(a.sin_port), 0)) std::abort();
        server = TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, serverReceiver, 1);
        if (!static_cast<TStreamChannel&>(*server).Attach(winsock::accept(listener, nullptr, nullptr)))
            std::abort();
        winsock::closesocket(listener);
    }
};

// The process's context switches (voluntary and forced, all threads) from construction until Report, shown
// per iteration as the counter "switches": the thread hand-offs a round trip costs.
class ContextSwitches {
public:
    ContextSwitches() : m_start(Now()) {}
    void Report(benchmark::State& state) const {
        state.counters["switches"] =
            benchmark::Counter(static_cast<double>(Now() - m_start), benchmark::Counter::kAvgIterations);
    }

private:
    static long Now() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw + usage.ru_nivcsw;
    }
    long m_start;
};

// Two plain blocking TCP sockets connected over loopback.
struct PlainSockets {
    int client = -1;
    int server = -1;

    explicit PlainSockets(bool noDelay) {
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
        if (noDelay) {
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        }
    }
    ~PlainSockets() {
        ::close(client);
        ::close(server);
    }
    PlainSockets(const PlainSockets&) = delete;
    PlainSockets& operator=(const PlainSockets&) = delete;
};

inline bool SendAllPlain(int s, const BYTE* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(s, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

inline bool ReceiveAllPlain(int s, BYTE* data, size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(s, data, n, 0);
        if (got <= 0) return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace bench_support
