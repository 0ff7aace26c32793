// Store load and save: a priority list and a header-only entity through the serializer and the registry
// store, on a temporary hive. Each save or load is one unit of work (one registry transaction). Then whole
// databases of 1,000 and 10,000 entities beside raw SQLite; the program's own main prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/raw_sqlite_store.h"
#include "core/entity.h"
#include "core/guid_list.h"
#include "core/registry.h"
#include "core/string_ex.h"
#include "entities/entity_classes.h"
#include "entities/priority_list_entity.h"
#include "persistence/config_database.h"
#include "persistence/config_location.h"
#include "persistence/entity_config_serializer.h"
#include "platform/registry/registry_test_seams.h"

namespace {

constexpr GUID kListGuid = {0x5EC0DA7A, 0x0019, 0x4C1A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
constexpr GUID kEntityGuid = {0x0C0FFEE0, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04}};
constexpr uint32_t kPlainEntityType = 6;

// A serializer over a registry database on a temporary hive, for one benchmark run.
class StoreFixture {
public:
    StoreFixture() {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(u"SOFTWARE\\VexaStoreBench", TRegistry::kLocalMachine, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
    }

    registry::TemporaryHiveFolder hives;
    TEntityConfigSerializer serializer;
};

TPriorityListEntity ListOf(int64_t entries) {
    TPriorityListEntity list(kListGuid);
    list.SetName(u"Directory group");
    for (int64_t i = 0; i < entries; ++i) {
        TStringEx name, ip;
        TStringEx::Format(name, u"SYS-%03d", static_cast<int>(i));
        TStringEx::Format(ip, u"10.0.%d.%d", static_cast<int>(i / 256), static_cast<int>(i % 256));
        list.AddEntry(name, ip, 7999, 0, static_cast<uint32_t>(i));
    }
    list.SetListVersion(45000.5);
    return list;
}

TEntity Header() {
    TEntity entity(kEntityGuid, kPlainEntityType);
    entity.SetName(u"Camera hall");
    entity.SetDescription(u"North entrance");
    entity.SetParentGuid(kListGuid);
    entity.SetIsRunning(1);
    return entity;
}

void BM_SavePriorityList(benchmark::State& state) {
    StoreFixture fixture;
    const TPriorityListEntity list = ListOf(state.range(0));
    for (auto _ : state)
        if (!fixture.serializer.Save(list)) state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SavePriorityList)->Arg(3)->Arg(32);

void BM_LoadPriorityList(benchmark::State& state) {
    StoreFixture fixture;
    if (!fixture.serializer.Save(ListOf(state.range(0)))) state.SkipWithError("save failed");
    for (auto _ : state) {
        TPriorityListEntity loaded(kListGuid);
        if (!fixture.serializer.Load(loaded)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.GetPriorityList().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadPriorityList)->Arg(3)->Arg(32);

void BM_SaveHeader(benchmark::State& state) {
    StoreFixture fixture;
    const TEntity entity = Header();
    for (auto _ : state)
        if (!fixture.serializer.Save(entity)) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveHeader);

void BM_LoadHeader(benchmark::State& state) {
    StoreFixture fixture;
    if (!fixture.serializer.Save(Header())) state.SkipWithError("save failed");
    for (auto _ : state) {
        TEntity loaded(kEntityGuid);
        if (!fixture.serializer.Load(loaded)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.GetName().GetLength());
    }
}
BENCHMARK(BM_LoadHeader);

// Whole databases of priority lists (5 entries, 31 rows each), through the serializer and the registry
// provider, each beside the same rows done straight in SQLite (raw_sqlite_store.h) in the same run.
// One iteration saves, loads or enumerates every entity of the database; main prints the per-entity cost
// and the ratio to SQLite at both sizes.
namespace scale {

TPriorityListEntity ScaleList(int64_t index) {
    TPriorityListEntity list(store_bench::EntityGuid(index));
    list.SetName(u"Directory group");
    for (int i = 0; i < store_bench::kEntriesPerList; ++i) {
        TStringEx name;
        TStringEx::Format(name, u"SYS-%03d", i);
        list.AddEntry(name, u"10.0.0.1", 7999, 0, static_cast<uint32_t>(i));
    }
    list.SetListVersion(45000.5);
    return list;
}

class RegistryDatabase {
public:
    explicit RegistryDatabase(int64_t entities) {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(u"SOFTWARE\\Norvane\\VexarionDirectory2.0",
                                               TRegistry::kLocalMachine, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
        for (int64_t i = 0; i < entities; ++i) lists.push_back(ScaleList(i));
    }
    bool SaveAll() {
        for (const TPriorityListEntity& list : lists)
            if (!serializer.Save(list)) return false;
        return true;
    }

    registry::TemporaryHiveFolder hives;
    TEntityConfigSerializer serializer;
    std::vector<TPriorityListEntity> lists;
};

void RegistrySave(benchmark::State& state) {
    RegistryDatabase db(state.range(0));
    for (auto _ : state)
        if (!db.SaveAll()) state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RegistryLoad(benchmark::State& state) {
    RegistryDatabase db(state.range(0));
    if (!db.SaveAll()) state.SkipWithError("save failed");
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i) {
            TPriorityListEntity loaded(store_bench::EntityGuid(i));
            if (!db.serializer.Load(loaded) ||
                loaded.GetPriorityList().size() != store_bench::kEntriesPerList) {
                state.SkipWithError("load failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RegistryEnumerate(benchmark::State& state) {
    RegistryDatabase db(state.range(0));
    if (!db.SaveAll()) state.SkipWithError("save failed");
    for (auto _ : state) {
        TGuidList guids;
        if (!db.serializer.EnumEntities(guids) || guids.GetCount() != state.range(0))
            state.SkipWithError("enumeration failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct RawDatabase {
    registry::TemporaryHiveFolder folder;
    store_bench::RawStore store{folder.Path() + "/raw.db"};
    bool SaveAll(int64_t n) {
        for (int64_t i = 0; i < n; ++i)
            if (!store.Save(i)) return false;
        return true;
    }
};

void RawSave(benchmark::State& state) {
    RawDatabase db;
    for (auto _ : state)
        if (!db.SaveAll(state.range(0))) state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RawLoad(benchmark::State& state) {
    RawDatabase db;
    if (!db.SaveAll(state.range(0))) state.SkipWithError("save failed");
    for (auto _ : state)
        for (int64_t i = 0; i < state.range(0); ++i)
            if (!db.store.Load(i)) {
                state.SkipWithError("load failed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RawEnumerate(benchmark::State& state) {
    RawDatabase db;
    if (!db.SaveAll(state.range(0))) state.SkipWithError("save failed");
    for (auto _ : state) {
        TGuidList guids;
        if (!db.store.Enumerate(guids) || guids.GetCount() != state.range(0))
            state.SkipWithError("enumeration failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kSizes[] = {1000, 10000};

// Keeps the console output and remembers seconds per entity of each run, by operation, side and size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const std::string& name = run.run_name.function_name;  // "Save/registry"
            const size_t cut = name.find('/');
            if (cut == std::string::npos || name.compare(0, 6, "Scale.") != 0) continue;
            const int64_t size = std::stoll(run.run_name.args);
            const double per = static_cast<double>(run.iterations) * static_cast<double>(size);
            perEntity[{name.substr(6, cut - 6), name.substr(cut + 1), size}] = {
                run.real_accumulated_time / per, run.cpu_accumulated_time / per};
        }
    }

    // Real time counts the writes to the file too (and whatever else the machine does meanwhile); CPU time
    // is the work of the code alone.
    void PrintRatios() const {
        std::printf("\nper entity (microseconds); registry store / raw SQLite on the same rows\n");
        std::printf("%-10s %8s %10s %10s %7s %10s %10s %7s\n", "operation", "entities", "registry", "raw",
                    "ratio", "reg. CPU", "raw CPU", "ratio");
        for (const char* op : {"Save", "Load", "Enumerate"}) {
            for (int64_t size : kSizes) {
                const auto reg = perEntity.find({op, "registry", size});
                const auto raw = perEntity.find({op, "raw", size});
                if (reg == perEntity.end() || raw == perEntity.end()) continue;
                const Cost& r = reg->second;
                const Cost& w = raw->second;
                std::printf("%-10s %8lld %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f\n", op,
                            static_cast<long long>(size), r.real * 1e6, w.real * 1e6, r.real / w.real,
                            r.cpu * 1e6, w.cpu * 1e6, r.cpu / w.cpu);
            }
        }
    }

private:
    struct Cost {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::tuple<std::string, std::string, int64_t>, Cost> perEntity;
};

void Register() {
    struct Case {
        const char* name;
        void (*fn)(benchmark::State&);
    };
    const Case cases[] = {
        {"Scale.Save/registry", RegistrySave},           {"Scale.Save/raw", RawSave},
        {"Scale.Load/registry", RegistryLoad},           {"Scale.Load/raw", RawLoad},
        {"Scale.Enumerate/registry", RegistryEnumerate}, {"Scale.Enumerate/raw", RawEnumerate}};
    for (const Case& c : cases)
        for (int64_t size : kSizes)
            benchmark::RegisterBenchmark(c.name, c.fn)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(size >= 10000 ? 2 : 5);
}

}  // namespace scale

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    scale::Register();
    scale::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
