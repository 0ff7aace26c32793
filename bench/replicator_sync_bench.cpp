// A backup's first synchronisation: the replicator started as backup on an empty local store, against the
// directory stand-in (vexa-directory, a process of its own on loopback) seeded with 10,000 sites, timed from
// Initialize until the last site is stored; beside it, in the same run, the rows that sync left in the
// registry hive written again straight into SQLite, one transaction per entity. The program's own main
// prints the ratio and the resident memory after the sync.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/replicator_sync_support.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "failover/module_proxies.h"
#include "failover/replicator.h"
#include "persistence/config_database.h"
#include "persistence/config_location.h"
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

// What the runs measured, for main's summary.
struct TOutcome {
    double syncSeconds = 0;  // per iteration
    double rawSeconds = 0;
    uint64_t residentBeforeKiB = 0;
    uint64_t residentAfterKiB = 0;
    std::vector<sync_bench::TEntityRows> rows;  // of the last sync
};
TOutcome g_outcome;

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
    benchmark::IterationCount synced = 0;
    for (auto _ : state) {
        registry::TemporaryHiveFolder hives;
        TEntityConfigSerializer store;
        const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
        store.SetDatabase(CreateConfigDatabase(&location));
        g_outcome.residentBeforeKiB = sync_bench::ResidentKiB();

        com::Ref<IReplicator> replicator;
        if (FAILED(com::CreatePlainInstance<CNORVVexaReplicator>(nullptr, IID_IReplicator,
                                                                 replicator.PutVoid()))) {
            state.SkipWithError("no replicator");
            break;
        }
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
        g_outcome.residentAfterKiB = sync_bench::ResidentKiB();
        (void)replicator->Shutdown();
        replicator.Reset();
        if (!stored) {
            state.SkipWithError("the sync did not end within 5 minutes");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        connectSeconds += std::chrono::duration<double>(host->connectedAt - start).count();
        if (const auto sent = StandIn().WaitForLine("entities sent", start, std::chrono::seconds(1)))
            bulkSeconds += std::chrono::duration<double>(end - *sent).count();
        // Taken once, after the last sync, so the rows held weigh on no resident figure.
        if (++synced == state.max_iterations)
            g_outcome.rows = sync_bench::ReadEntityRows(hives.Path() + "/local.db");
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
}
BENCHMARK(BM_BackupSyncFromDirectory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SameRowsStraightIntoSqlite(benchmark::State& state) {
    if (g_outcome.rows.size() < static_cast<size_t>(kEntities)) {
        state.SkipWithError("no rows: the sync benchmark did not run");
        return;
    }
    for (auto _ : state) {
        registry::TemporaryHiveFolder folder;
        sync_bench::TRawRowWriter writer(folder.Path() + "/raw.db");
        const auto start = Clock::now();
        for (const sync_bench::TEntityRows& entity : g_outcome.rows)
            if (!writer.Write(entity)) state.SkipWithError("a write failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_outcome.rows.size()));
    state.counters["entities"] = static_cast<double>(g_outcome.rows.size());
}
BENCHMARK(BM_SameRowsStraightIntoSqlite)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps each run's mean time per iteration for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (run.run_name.function_name == "BM_BackupSyncFromDirectory") g_outcome.syncSeconds = seconds;
            if (run.run_name.function_name == "BM_SameRowsStraightIntoSqlite") g_outcome.rawSeconds = seconds;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_outcome.syncSeconds > 0 && g_outcome.rawSeconds > 0) {
        std::printf(
            "\n%lld entities: backup sync %.0f ms, same rows straight into SQLite %.0f ms, ratio %.2f (aim: "
            "at most 2)\n",
            static_cast<long long>(kEntities), 1000 * g_outcome.syncSeconds, 1000 * g_outcome.rawSeconds,
            g_outcome.syncSeconds / g_outcome.rawSeconds);
    }
    if (g_outcome.residentAfterKiB > 0) {
        std::printf("resident memory after the sync: %.1f MiB (%.1f MiB more than before it)\n",
                    static_cast<double>(g_outcome.residentAfterKiB) / 1024,
                    (static_cast<double>(g_outcome.residentAfterKiB) -
                     static_cast<double>(g_outcome.residentBeforeKiB)) /
                        1024);
    }
    return 0;
}
