// A synchronous RPC round trip (TObjectProxyStub::SyncMethodCall over the TCP transaction service, both ends
// in this process over loopback; the peer returns as many bytes as it got) against a plain TCP request and
// response of the same bytes between two blocking sockets, in the same run. The RPC runs on both stream
// transports: asynchronous framing on completion ports (NT 5.x, the default) and a reader thread over
// synchronous framing (NT 6.x, chosen through the OS-version setting). Two more rows split the cost: the
// overlapped channel's own echo of the same bytes (no framing, no RPC), and the RPC over the reader thread
// on blocking sockets.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/loopback_bench_support.h"
#include "net/rpc/object_proxy_stub.h"
#include "platform/kernel/os_version.h"

namespace {

using bench_support::LoopbackChannels;
using bench_support::ReceiveAllPlain;
using bench_support::SendAllPlain;

const bench_support::WinsockStartup g_startup;

// Answers every synchronous call with its own arguments.
class EchoStub final : public TUserStub {
public:
    void OnPostMethodCall(TMethodCall&, DWORD, DWORD) override {}
    bool OnSendMethodCall(TMethodCall&, DWORD, DWORD) override { return true; }
    void OnSyncMethodCall(TSyncMethodCall& call, DWORD, DWORD) override {
        call.SetReturnData(call.GetData(), call.GetDataSize());
    }
    void OnServiceAbort(DWORD) override {}
    void OnServiceClosed(DWORD) override {}
};

void SyncRpc(benchmark::State& state, DWORD platform, DWORD major) {
    const auto bytes = static_cast<DWORD>(state.range(0));
    test_os::FakeOsVersion version(platform, major, 0);
    LoopbackChannels channels(nullptr, nullptr);
    EchoStub clientStub, serverStub;
    auto client = TObjectProxyStub::CreateTcpInstance();
    auto server = TObjectProxyStub::CreateTcpInstance();
    if (!client->CreateOnChannel(&clientStub, channels.client.get()) ||
        !server->CreateOnChannel(&serverStub, channels.server.get())) {
        std::abort();
    }
    const std::vector<BYTE> arguments(bytes, 0x42);
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        TSyncMethodCall call(0x10D, arguments.data(), bytes);
        if (client->SyncMethodCall(call, 8000, 0, 0) != 1 || call.GetReturnDataSize() != bytes) std::abort();
    }
    switches.Report(state);
    state.SetItemsProcessed(state.iterations());
    TObjectProxyStub::DestroyInstance(std::move(client));
    TObjectProxyStub::DestroyInstance(std::move(server));
}

void BM_SyncRpc_AsyncFraming(benchmark::State& state) {
    SyncRpc(state, VER_PLATFORM_WIN32_NT, 5);
}
void BM_SyncRpc_ReaderThread(benchmark::State& state) {
    SyncRpc(state, VER_PLATFORM_WIN32_NT, 6);
}
void BM_SyncRpc_ReaderThreadBlockingSockets(benchmark::State& state) {
    SyncRpc(state, VER_PLATFORM_WIN32_WINDOWS, 4);
}

// The overlapped channel alone: one receive posted at a time on each side, the server echoing what it got.
class Echo final : public TChannelReceiver {
public:
    TChannel* channel = nullptr;
    bool answer = false;
    std::vector<BYTE> buffer;
    size_t expected = 0;
    size_t got = 0;
    std::mutex mutex;
    std::condition_variable done;

    void Start() {
        if (!channel->ReceiveAsync(buffer.data(), static_cast<DWORD>(buffer.size()), 0)) std::abort();
    }
    void OnReceived(DWORD_PTR, TNetErrorCode error, BYTE* data, DWORD bytes) override {
        if (error != NetSuccess || bytes == 0) return;
        if (answer) {
            DWORD sent = 0;
            if (!channel->Send(data, bytes, &sent)) std::abort();
        } else {
            bool reached = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                got += bytes;
                reached = got >= expected;
            }
            if (reached) done.notify_one();  // after unlocking: the woken thread does not block on the lock
        }
        Start();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return got >= expected; });
    }
};

void BM_ChannelEcho_Overlapped(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    Echo clientEcho, serverEcho;
    LoopbackChannels channels(&clientEcho, &serverEcho);
    clientEcho.channel = channels.client.get();
    serverEcho.channel = channels.server.get();
    serverEcho.answer = true;
    clientEcho.buffer.resize(64 * 1024);
    serverEcho.buffer.resize(64 * 1024);
    serverEcho.Start();
    clientEcho.Start();
    const std::vector<BYTE> request(bytes, 0x42);
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(clientEcho.mutex);
            clientEcho.expected += bytes;
        }
        DWORD sent = 0;
        if (!channels.client->Send(request.data(), static_cast<DWORD>(bytes), &sent)) std::abort();
        clientEcho.Wait();
    }
    switches.Report(state);
    state.SetItemsProcessed(state.iterations());
    channels.client->Close();
    channels.server->Close();
}

// Two blocking sockets: the client sends the request and reads the response; a server thread reads each
// request whole and sends the same bytes back.
void BM_PlainTcp(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    bench_support::PlainSockets sockets(false);  // the RPC rows leave Nagle's algorithm on too
    std::thread responder([&] {
        std::vector<BYTE> request(bytes);
        while (ReceiveAllPlain(sockets.server, request.data(), bytes) &&
               SendAllPlain(sockets.server, request.data(), bytes)) {
        }
    });
    std::vector<BYTE> request(bytes, 0x42), response(bytes);
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        if (!SendAllPlain(sockets.client, request.data(), bytes) ||
            !ReceiveAllPlain(sockets.client, response.data(), bytes)) {
            std::abort();
        }
    }
    switches.Report(state);
    state.SetItemsProcessed(state.iterations());
    ::shutdown(sockets.client, SHUT_WR);
    responder.join();
}

}  // namespace

BENCHMARK(BM_PlainTcp)->Arg(100)->Arg(10240)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SyncRpc_AsyncFraming)->Arg(100)->Arg(10240)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SyncRpc_ReaderThread)->Arg(100)->Arg(10240)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SyncRpc_ReaderThreadBlockingSockets)
    ->Arg(100)
    ->Arg(10240)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ChannelEcho_Overlapped)->Arg(100)->Arg(10240)->UseRealTime()->MeasureProcessCPUTime();
