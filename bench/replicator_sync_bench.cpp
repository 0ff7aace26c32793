// A backup's first synchronisation: the replicator started as backup on an empty local store, against the
// directory stand-in (vexa-directory, a process of its own on loopback) seeded with 10,000 sites, timed from
// Initialize until the last site is stored; right after each sync, the rows it left in the registry hive
// written again straight into SQLite, one transaction per entity, so both sides of a round share the
// machine's load. The program's own main prints the medians over the rounds (sync, raw writes and the
// round-by-round ratio) and the resident memory after the first sync.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/replicator_sync_support.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "failover/module_proxies.h"
#include "failover/replicator.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "persistence/entity_config_serializer.h"
#include "platform/com/apartment.h"
#include "platform/com/class_factory.h"
#include "platform/com/owned_bstr.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/user/message.h"
#include "tools/directory/directory_seed.h"

namespace {

using sync_bench::Clock;

constexpr int64_t kEntities = 10000;

// What the rounds measured, for main's summary.
struct TOutcome {
    std::vector<double> syncSeconds, rawSeconds, ratios;
    uint64_t residentBeforeKiB = 0;
    uint64_t residentAfterKiB = 0;
};
TOutcome g_outcome;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rows a sync left in the hive, written again straight into SQLite in a folder of their own (the hive
// folder in force stays); seconds, 0 when a write failed.
double WriteRawRows(const std::vector<sync_bench::TEntityRows>& rows) {
    std::string folder = (std::filesystem::temp_directory_path() / "vexa-sync-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 0;
    double seconds = 0;
    {
        sync_bench::TRawRowWriter writer(folder + "/raw.db");
        const auto start = Clock::now();
        bool written = true;
        for (const sync_bench::TEntityRows& entity : rows) written = written && writer.Write(entity);
        if (written) seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return seconds;
}

sync_bench::TStandInProcess& StandIn() {
    static sync_bench::TStandInProcess standIn(
        VEXA_DIRECTORY_PROGRAM,
        {"--port", "0", "--seed-entities", std::to_string(kEntities), "--datagram-wait-ms", "1"});
    return standIn;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void BM_BackupSyncFromDirectory(benchmark::State& state) {
    const unsigned port = StandIn().Port();
    if (port == 0) {
        state.SkipWithError("the directory stand-in did not start");
        return;
    }
    RegisterEntityClasses();
    RegisterModuleProxies();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        state.SkipWithError("COM could not be started");
        return;
    }
    const com::Ref<sync_bench::TBenchManager> manager(new sync_bench::TBenchManager(port));
    const com::Ref<sync_bench::TBenchHost> host(new sync_bench::TBenchHost(manager.get()));
    const GUID last = SeedGuid(static_cast<uint32_t>(kEntities));
    double connectSeconds = 0;
    double bulkSeconds = 0;  // from the directory's sending the bulk list to the last site stored
    for (auto _ : state) {
        registry::TemporaryHiveFolder hives;
        TEntityConfigSerializer store;
        const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
        store.SetDatabase(CreateConfigDatabase(&location));
        // Taken in the first round only, before any round's rows were read back.
        const bool first = g_outcome.ratios.empty();
        if (first) g_outcome.residentBeforeKiB = sync_bench::ResidentKiB();

        com::Ref<IReplicator> replicator;
        if (FAILED(com::CreatePlainInstance<CNORVVexaReplicator>(nullptr, IID_IReplicator,
                                                                 replicator.PutVoid()))) {
            state.SkipWithError("no replicator");
            break;
        }
        const uint64_t releasedBefore = replicator_testing::LargeListsReleased();
        const auto start = Clock::now();
        if (FAILED(replicator->Initialize(static_cast<IHostServices*>(host.get()), 0,
                                          com::Bstr(u"127.0.0.1").get(), nullptr))) {
            state.SkipWithError("Initialize failed");
            break;
        }
        // The replicator stores the bulk list in its order, so the last site stored ends the sync.
        bool stored = false;
        while (!stored && Clock::now() - start < std::chrono::minutes(5)) {
            Pump();
            stored = store.FindEntity(last) == TEntityPresence::kStored;
            if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto end = Clock::now();
        // Taken once the replicator has let go of the bulk list (it gives the memory back then).
        if (first) {
            const auto waitEnd = Clock::now() + std::chrono::seconds(30);
            while (replicator_testing::LargeListsReleased() == releasedBefore && Clock::now() < waitEnd) {
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            g_outcome.residentAfterKiB = sync_bench::ResidentKiB();
        }
        (void)replicator->Shutdown();
        replicator.Reset();
        if (!stored) {
            state.SkipWithError("the sync did not end within 5 minutes");
            break;
        }
        const double syncSeconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(syncSeconds);
        connectSeconds += std::chrono::duration<double>(host->connectedAt - start).count();
        if (const auto sent = StandIn().WaitForLine("entities sent", start, std::chrono::seconds(1)))
            bulkSeconds += std::chrono::duration<double>(end - *sent).count();
        const std::vector<sync_bench::TEntityRows> rows =
            sync_bench::ReadEntityRows(hives.Path() + "/local.db");
        const double rawSeconds = rows.size() >= static_cast<size_t>(kEntities) ? WriteRawRows(rows) : 0;
        if (rawSeconds <= 0) {
            state.SkipWithError("the sync's rows could not be written straight into SQLite");
            break;
        }
        g_outcome.syncSeconds.push_back(syncSeconds);
        g_outcome.rawSeconds.push_back(rawSeconds);
        g_outcome.ratios.push_back(syncSeconds / rawSeconds);
    }
    CoUninitialize();
    if (state.iterations() == 0) return;
    state.SetItemsProcessed(state.iterations() * kEntities);
    state.counters["connect_ms"] = 1000 * connectSeconds / static_cast<double>(state.iterations());
    state.counters["bulk_ms"] = 1000 * bulkSeconds / static_cast<double>(state.iterations());
    state.counters["rss_after_MiB"] = static_cast<double>(g_outcome.residentAfterKiB) / 1024;
    state.counters["rss_growth_MiB"] =
        (static_cast<double>(g_outcome.residentAfterKiB) - static_cast<double>(g_outcome.residentBeforeKiB)) /
        1024;
    state.counters["raw_ms"] = 1000 * Median(g_outcome.rawSeconds);
}
BENCHMARK(BM_BackupSyncFromDirectory)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_outcome.ratios.empty()) {
        std::printf(
            "\n%lld entities, medians of %zu rounds: backup sync %.0f ms, same rows straight into SQLite "
            "%.0f ms, "
            "ratio %.2f (aim: at most 1.8)\n",
            static_cast<long long>(kEntities), g_outcome.ratios.size(), 1000 * Median(g_outcome.syncSeconds),
            1000 * Median(g_outcome.rawSeconds), Median(g_outcome.ratios));
    }
    if (g_outcome.residentAfterKiB > 0) {
        std::printf("resident memory after the first sync: %.1f MiB (%.1f MiB more than before it; aim: at most 16)\n",
                    static_cast<double>(g_outcome.residentAfterKiB) / 1024,
                    (static_cast<double>(g_outcome.residentAfterKiB) -
                     static_cast<double>(g_outcome.residentBeforeKiB)) /
                        1024);
    }
    return 0;
}
