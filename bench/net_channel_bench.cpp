// The overlapped TCP stream channel on loopback against plain blocking sockets doing the same work in the
// same run: throughput (1 MiB per iteration in 64 KiB sends) and the round trip of a 32-byte message.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/loopback_bench_support.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kPerIteration = 1024 * 1024;
constexpr size_t kMessage = 32;

using bench_support::PlainSockets;
using bench_support::SendAllPlain;

const bench_support::WinsockStartup g_startup;

// Counts bytes and wakes the benchmark thread when a target is reached.
class Counter {
public:
    // The notify happens under the lock. That way a waiter cannot test the count and then miss a
    // wake-up between its test and its wait.
    void Add(size_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count += n;
        if (m_count >= m_target) m_reached.notify_one();
    }
    // Counts are cumulative and never reset, so callers pass a running total. For example, 1 MiB
    // after one throughput iteration and 2 MiB after two.
    void WaitFor(size_t target) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = target;
        // The predicate returns at once if the count has already reached the target, and it
        // shields against spurious wake-ups.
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

    // Only one receive is posted at a time, into m_buffer. OnReceived posts the next one after
    // handling the last, so the receives form a chain.
    void Start() {
        if (!channel->ReceiveAsync(m_buffer.data(), static_cast<DWORD>(m_buffer.size()), 0)) std::abort();
    }
    void OnReceived(DWORD_PTR, TNetErrorCode error, BYTE* buffer, DWORD bytes) override {
        // An error or a zero-byte completion ends the chain because nothing is re-posted. No more
        // bytes are counted after that.
        if (error != NetSuccess || bytes == 0) return;  // the connection ended
        if (echo) {
            // The bytes are copied out because the next receive is posted into m_buffer and could
            // overwrite them while the send is still pending.
            std::memcpy(m_echo.data(), buffer, bytes);
            if (!channel->SendAsync(m_echo.data(), bytes, 0)) std::abort();
        }
        // Counting before Start means the waiting thread may wake before the next receive is
        // posted. It never waits on bytes that have not been counted.
        received.Add(bytes);
        Start();
    }

private:
    std::vector<BYTE> m_buffer = std::vector<BYTE>(kChunk);
    std::vector<BYTE> m_echo = std::vector<BYTE>(kChunk);
};

// Two overlapped stream channels connected over loopback, each chaining its receives.
struct ChannelPair {
    ChainedReceiver clientReceiver;
    ChainedReceiver serverReceiver;
    // The receivers are declared before the channels, so they are already built when
    // LoopbackChannels hands their addresses to the new channels. client and server are then read
    // from channels, which is declared just above them.
    bench_support::LoopbackChannels channels{&clientReceiver, &serverReceiver};
    TChannel* client = channels.client.get();
    TChannel* server = channels.server.get();

    ChannelPair() {
        (void)client->SetNoDelay(1);
        (void)server->SetNoDelay(1);
        // The receivers are given their channels only after construction. Start must not be called
        // before this line.
        clientReceiver.channel = client;
        serverReceiver.channel = server;
    }
    ~ChannelPair() {
        client->Close();
        server->Close();
    }
};

void BM_Throughput_OverlappedChannel(benchmark::State& state) {
    ChannelPair pair;
    pair.serverReceiver.Start();
    const std::vector<BYTE> chunk(kChunk, 0x5A);
    size_t expected = 0;
    for (auto _ : state) {
        // Sixteen sends of 64 KiB each, all from the same chunk, which stays alive until the
        // function returns.
        for (size_t sent = 0; sent < kPerIteration; sent += kChunk) {
            if (!pair.client->SendAsync(chunk.data(), kChunk, 0)) std::abort();
        }
        expected += kPerIteration;
        // The next iteration starts only after the server has counted every byte sent so far, so
        // sends cannot pile up across iterations.
        pair.serverReceiver.received.WaitFor(expected);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}
BENCHMARK(BM_Throughput_OverlappedChannel)->UseRealTime();

void BM_Throughput_PlainBlockingSockets(benchmark::State& state) {
    PlainSockets pair(true);
    Counter received;
    std::thread drain([&] {
        std::vector<BYTE> buffer(kChunk);
        // The drain thread reads until recv returns 0 or an error. The shutdown below supplies the
        // 0, letting join return.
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
    // Both ends chain receives: the server echoes each message and the client counts the echo. The
    // iteration waits for the client's count.
    pair.clientReceiver.Start();
    const std::vector<BYTE> message(kMessage, 0x42);
    size_t expected = 0;
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        if (!pair.client->SendAsync(message.data(), kMessage, 0)) std::abort();
        expected += kMessage;
        pair.clientReceiver.received.WaitFor(expected);
    }
    switches.Report(state);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RoundTrip_OverlappedChannel)->UseRealTime();

void BM_RoundTrip_PlainBlockingSockets(benchmark::State& state) {
    PlainSockets pair(true);
    std::thread echo([&] {
        BYTE buffer[kMessage];
        // Each piece is echoed as it arrives, so a 32-byte message split across two reads still
        // comes back whole.
        for (ssize_t n; (n = ::recv(pair.server, buffer, sizeof(buffer), 0)) > 0;) {
            if (!SendAllPlain(pair.server, buffer, static_cast<size_t>(n))) break;
        }
    });
    const std::vector<BYTE> message(kMessage, 0x42);
    BYTE reply[kMessage];
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        if (!SendAllPlain(pair.client, message.data(), kMessage)) std::abort();
        // recv may return fewer than 32 bytes, so the loop gathers the reply piece by piece before
        // the next message is sent.
        for (size_t got = 0; got < kMessage;) {
            const ssize_t n = ::recv(pair.client, reply + got, kMessage - got, 0);
            if (n <= 0) std::abort();
            got += static_cast<size_t>(n);
        }
    }
    switches.Report(state);
    ::shutdown(pair.client, SHUT_WR);
    echo.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RoundTrip_PlainBlockingSockets)->UseRealTime();

}  // namespace
