// GetEntity round trips of the network transport (TINetProxyStub) against the directory stand-in, both in
// this process over loopback, side by side with a plain TCP request and response of the same bytes
// between two blocking sockets: the request is the call as the transport frames it (method ID and
// argument block), the response the entity image the stand-in answers. The argument is the length of the
// entity's description, which sets the size of the answer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_proxy_stub.h"
#include "appconn/records/appconn_classes.h"
#include "bench/loopback_bench_support.h"
#include "core/entity_factory.h"
#include "entities/applications/site_entity.h"
#include "tools/directory/directory_seed.h"
#include "tools/directory/inet_directory_server.h"

namespace {

using bench_support::ReceiveAllPlain;
using bench_support::SendAllPlain;

const bench_support::WinsockStartup g_startup;
const bool g_classes = [] {
    RegisterApplicationConnectionClasses();
    return true;
}();
constexpr GUID kApp = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The stand-in's one entity: a seeded site with a description of that many characters.
std::unique_ptr<TEntity> Site(size_t descriptionLength) {
    TDirectoryEntitySet seeded;
    SeedEntities(seeded, 1);
    std::unique_ptr<TEntity> site = seeded.Get(SeedGuid(1));
    site->SetDescription(std::u16string(descriptionLength, u'd').c_str());
    return site;
}

void BM_GetEntity_INet(benchmark::State& state) {
    TDirectoryLog log;  // lines dropped
    TDirectoryEntitySet entities;
    (void)entities.Put(*Site(static_cast<size_t>(state.range(0))), nullptr);
    TINetDirectoryServer server(entities, log, TINetDirectoryOptions{0});
    if (!server.Start()) std::abort();
    const std::string text = "127.0.0.1:" + std::to_string(server.GetPort());
    const std::u16string address(text.begin(), text.end());
    TINetProxyStub connection(TApplicationSinks{});
    if (connection.Connect(kApp, address.c_str())->GetCode() != 0) std::abort();
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        TSiteEntity site(SeedGuid(1));
        if (connection.GetEntity(kApp, SeedGuid(1), site)->GetCode() != 0) std::abort();
        benchmark::DoNotOptimize(site);
    }
    switches.Report(state);
    state.SetItemsProcessed(state.iterations());
    connection.Disconnect();
}

void BM_GetEntity_PlainTcp(benchmark::State& state) {
    const std::unique_ptr<TEntity> site = Site(static_cast<size_t>(state.range(0)));
    TINetArgumentWriter arguments;
    arguments.Entity(TSiteEntity(SeedGuid(1)), 0).Guid(SeedGuid(1)).Guid(kApp);
    const size_t requestSize = 2 + arguments.GetSize();
    TMemoryStream image(512);
    TEntityFactory::WriteEntity(*site, image, 1);
    const std::vector<BYTE> response(image.GetData(), image.GetData() + image.GetSize());

    bench_support::PlainSockets sockets(false);  // Nagle's algorithm on, as on the transport's sockets
    std::thread responder([&] {
        std::vector<BYTE> request(requestSize);
        while (ReceiveAllPlain(sockets.server, request.data(), requestSize) &&
               SendAllPlain(sockets.server, response.data(), response.size())) {
        }
    });
    std::vector<BYTE> request(requestSize, 0x42), answer(response.size());
    const bench_support::ContextSwitches switches;
    for (auto _ : state) {
        if (!SendAllPlain(sockets.client, request.data(), requestSize) ||
            !ReceiveAllPlain(sockets.client, answer.data(), answer.size())) {
            std::abort();
        }
    }
    switches.Report(state);
    state.SetItemsProcessed(state.iterations());
    state.counters["request bytes"] = static_cast<double>(requestSize);
    state.counters["response bytes"] = static_cast<double>(response.size());
    ::shutdown(sockets.client, SHUT_WR);
    responder.join();
}

}  // namespace

BENCHMARK(BM_GetEntity_PlainTcp)->Arg(0)->Arg(10240)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_GetEntity_INet)->Arg(0)->Arg(10240)->UseRealTime()->MeasureProcessCPUTime();
