// Store load and save: a priority list and a header-only entity through the serializer and the registry
// store, on a temporary hive. Each save or load is one unit of work (one registry transaction). Then whole
// databases of 1,000 and 4,000 entities beside raw SQLite, and the memory that reading large values
// leaves behind; the program's own main prints the ratios and the memory.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_device.h"
#include "bench/raw_path_store.h"
#include "bench/raw_sqlite_store.h"
#include "core/entity.h"
#include "core/guid_list.h"
#include "core/registry.h"
#include "core/string_ex.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/devices/device_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/registry/hive_db.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_transaction.h"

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
// provider, beside the same rows done straight in SQLite: in the hive's schema (raw_sqlite_store.h, "raw")
// and in one table keyed by each value's full path (raw_path_store.h, "path", one range query per entity).
// "LoadDevice" loads devices whose Event2Action list makes 6 folders on three levels and 25 values in all,
// beside the same rows in the path-keyed table. One benchmark per operation and size holds the databases
// and runs rounds; each round saves, loads or enumerates every entity of each database in turn, so the
// sides share the machine's load. main prints the medians over the rounds: per-entity cost of each side and
// the ratios of each round, and the statements a registry load ran per entity.
namespace scale {

TDeviceEntity ScaleDevice(int64_t index) {
    return bench_support::BenchDevice(store_bench::EntityGuid(index), u"Camera hall", u"North entrance");
}

// Every value below a key, with its path below it, read through the registry.
void CollectRows(HKEY key, const std::u16string& prefix, std::vector<store_bench::PathRow>& rows, int* folders) {
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256, type = 0;
        BYTE data[1024];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        rows.push_back({prefix + std::u16string(name, chars), type, std::vector<uint8_t>(data, data + size)});
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        ++*folders;
        CollectRows(sub, prefix + std::u16string(name, chars) + u"\\", rows, folders);
        RegCloseKey(sub);
    }
}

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

// A folder for the raw databases that leaves the hive folder in force alone.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "vexa-store-bench-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        path = templ;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

constexpr const WCHAR* kScaleRoot = u"SOFTWARE\\Norvane\\VexarionDirectory2.0";

class Databases {
public:
    Databases(int64_t entities, bool devices) : entities(entities) {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(kScaleRoot, TRegistry::kLocalMachine, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
        if (devices) {
            for (int64_t i = 0; i < entities; ++i) this->devices.push_back(ScaleDevice(i));
            // The path table holds what the registry holds of a device, row for row.
            std::vector<store_bench::PathRow> rows;
            if (!this->devices.empty() && serializer.Save(this->devices.front())) {
                TStringEx guid;
                TGuid::FormatText(guid, TGuid(store_bench::EntityGuid(0)));
                const std::u16string key = std::u16string(kScaleRoot) + u"\\" + static_cast<const WCHAR*>(guid);
                HKEY entity = nullptr;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &entity) == ERROR_SUCCESS) {
                    CollectRows(entity, u"", rows, &deviceFolders);
                    RegCloseKey(entity);
                }
            }
            deviceValues = static_cast<int>(rows.size());
            path = std::make_unique<store_bench::RawPathStore>(scratch.path + "/path.db", std::move(rows));
        } else {
            for (int64_t i = 0; i < entities; ++i) lists.push_back(ScaleList(i));
            path = std::make_unique<store_bench::RawPathStore>(scratch.path + "/path.db",
                                                               store_bench::PriorityListRows());
        }
    }

    bool RegistrySave() {
        const uint64_t before = registry::StatementsRun();
        for (const TPriorityListEntity& list : lists)
            if (!serializer.Save(list)) return false;
        statementsPerSave = static_cast<double>(registry::StatementsRun() - before) / static_cast<double>(entities);
        return true;
    }
    bool RegistryLoad() {
        const uint64_t before = registry::StatementsRun();
        for (int64_t i = 0; i < entities; ++i) {
            TPriorityListEntity loaded(store_bench::EntityGuid(i));
            if (!serializer.Load(loaded) || loaded.GetPriorityList().size() != store_bench::kEntriesPerList)
                return false;
        }
        statementsPerLoad = static_cast<double>(registry::StatementsRun() - before) / static_cast<double>(entities);
        return true;
    }
    bool RegistrySaveDevices() {
        for (const TDeviceEntity& device : devices)
            if (!serializer.Save(device)) return false;
        return true;
    }
    bool RegistryLoadDevices() {
        const uint64_t before = registry::StatementsRun();
        for (int64_t i = 0; i < entities; ++i) {
            TDeviceEntity loaded(store_bench::EntityGuid(i));
            if (!serializer.Load(loaded) || loaded.GetEvent2Action().GetCount() != 2) return false;
        }
        statementsPerLoad = static_cast<double>(registry::StatementsRun() - before) / static_cast<double>(entities);
        return true;
    }
    bool RegistryEnumerate() {
        TGuidList guids;
        return serializer.EnumEntities(guids) && guids.GetCount() == entities;
    }
    template <class Store>
    bool SaveEach(Store& store) {
        for (int64_t i = 0; i < entities; ++i)
            if (!store.Save(i)) return false;
        return true;
    }
    template <class Store>
    bool LoadEach(Store& store) {
        for (int64_t i = 0; i < entities; ++i)
            if (!store.Load(i)) return false;
        return true;
    }
    bool RawEnumerate() {
        TGuidList guids;
        return raw.Enumerate(guids) && guids.GetCount() == entities;
    }

    const int64_t entities;
    registry::TemporaryHiveFolder hives;
    ScratchFolder scratch;
    TEntityConfigSerializer serializer;
    std::vector<TPriorityListEntity> lists;
    std::vector<TDeviceEntity> devices;
    int deviceFolders = 0;
    int deviceValues = 0;
    double statementsPerLoad = 0;
    double statementsPerSave = 0;
    store_bench::RawStore raw{scratch.path + "/raw.db"};
    std::unique_ptr<store_bench::RawPathStore> path;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seconds per entity of each round, real and CPU, by operation, side and size.
struct Rounds {
    std::vector<double> real, cpu;
};
std::map<std::tuple<std::string, std::string, int64_t>, Rounds> g_rounds;

enum class Op { kSave, kLoad, kEnumerate, kLoadDevice };
constexpr const char* kOpNames[] = {"Save", "Load", "Enumerate", "LoadDevice"};

// SQL statements per entity of the last round, registry and path sides, by operation and size; and the
// device's shape.
struct Statements {
    double registry = 0, path = 0;
};
std::map<std::pair<std::string, int64_t>, Statements> g_statements;
int g_deviceFolders = 0, g_deviceValues = 0;

void RunRounds(benchmark::State& state, Op op, int rounds) {
    const int64_t size = state.range(0);
    Databases db(size, op == Op::kLoadDevice);
    using Step = bool (*)(Databases&);
    struct Side {
        const char* name;
        Step step;
    };
    std::vector<Side> sides;
    switch (op) {
        case Op::kSave:
            sides = {{"registry", [](Databases& d) { return d.RegistrySave(); }},
                     {"raw", [](Databases& d) { return d.SaveEach(d.raw); }},
                     {"path", [](Databases& d) { return d.SaveEach(*d.path); }}};
            break;
        case Op::kLoad:
            sides = {{"registry", [](Databases& d) { return d.RegistryLoad(); }},
                     {"raw", [](Databases& d) { return d.LoadEach(d.raw); }},
                     {"path", [](Databases& d) { return d.LoadEach(*d.path); }}};
            break;
        case Op::kLoadDevice:
            sides = {{"registry", [](Databases& d) { return d.RegistryLoadDevices(); }},
                     {"path", [](Databases& d) { return d.LoadEach(*d.path); }}};
            break;
        case Op::kEnumerate:
            sides = {{"registry", [](Databases& d) { return d.RegistryEnumerate(); }},
                     {"raw", [](Databases& d) { return d.RawEnumerate(); }}};
            break;
    }
    const bool filled = op == Op::kLoadDevice ? db.RegistrySaveDevices() && db.SaveEach(*db.path)
                                              : db.RegistrySave() && db.SaveEach(db.raw) && db.SaveEach(*db.path);
    if (op != Op::kSave && !filled) {
        state.SkipWithError("the databases could not be filled");
        return;
    }
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const Side& side : sides) {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = ThreadCpuSeconds();
                if (!side.step(db)) {
                    state.SkipWithError((std::string(side.name) + " side failed").c_str());
                    return;
                }
                const double cpu = ThreadCpuSeconds() - cpuStart;
                const double real =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                Rounds& r = g_rounds[{kOpNames[static_cast<int>(op)], side.name, size}];
                r.real.push_back(real / static_cast<double>(size));
                r.cpu.push_back(cpu / static_cast<double>(size));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * rounds * size);
    if (op != Op::kEnumerate)
        g_statements[{kOpNames[static_cast<int>(op)], size}] = {
            op == Op::kSave ? db.statementsPerSave : db.statementsPerLoad, db.path->StatementsPerEntity()};
    if (op == Op::kLoadDevice) {
        g_deviceFolders = db.deviceFolders;
        g_deviceValues = db.deviceValues;
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Figure(double value) {
    if (value <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The median of the round-by-round ratios of two sides (0 when either has no rounds).
double MedianRatio(const Rounds* a, const Rounds* b, bool cpu) {
    if (!a || !b) return 0;
    const std::vector<double>& x = cpu ? a->cpu : a->real;
    const std::vector<double>& y = cpu ? b->cpu : b->real;
    std::vector<double> ratios;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        if (y[i] > 0) ratios.push_back(x[i] / y[i]);
    return Median(ratios);
}

// Real time counts the writes to the file too (and whatever else the machine does meanwhile); CPU time is
// the work of the code alone. "raw" is the registry's schema done by hand, "path" the path-keyed table.
void PrintRatios() {
    for (const bool cpu : {false, true}) {
        std::printf(
            "\nper entity (microseconds, %s time, medians of %s); registry store / raw SQLite on the same "
            "rows\n",
            cpu ? "CPU" : "real", "rounds");
        std::printf("%-10s %8s %7s %10s %10s %10s %9s %9s\n", "operation", "entities", "rounds", "registry",
                    "raw", "path", "reg/raw", "reg/path");
        for (const char* op : kOpNames) {
            for (const auto& [key, reg] : g_rounds) {
                if (std::get<0>(key) != op || std::get<1>(key) != "registry") continue;
                const int64_t size = std::get<2>(key);
                auto find = [&](const char* side) -> const Rounds* {
                    auto it = g_rounds.find({op, side, size});
                    return it == g_rounds.end() ? nullptr : &it->second;
                };
                const Rounds* raw = find("raw");
                const Rounds* path = find("path");
                auto median = [cpu](const Rounds* r) { return r ? Median(cpu ? r->cpu : r->real) : 0.0; };
                std::printf("%-10s %8lld %7zu %10.2f %10s %10s %9s %9s\n", op, static_cast<long long>(size),
                            reg.real.size(), median(&reg) * 1e6, Figure(median(raw) * 1e6).c_str(),
                            Figure(median(path) * 1e6).c_str(), Figure(MedianRatio(&reg, raw, cpu)).c_str(),
                            Figure(MedianRatio(&reg, path, cpu)).c_str());
            }
        }
    }
    if (g_statements.empty()) return;
    std::printf("\nSQL statements per entity (last round): registry store / path table\n");
    for (const auto& [key, statements] : g_statements)
        std::printf("%-10s %8lld %10.1f %10.1f\n", key.first.c_str(), static_cast<long long>(key.second),
                    statements.registry, statements.path);
    std::printf("aims: Load reg/path at most 3, Save reg/path at most 2; LoadDevice: a device of %d folders and "
                "%d values, reg/path at most 3\n",
                g_deviceFolders, g_deviceValues);
}

void Register() {
    constexpr int64_t kSizes[] = {1000, 4000};
    for (const Op op : {Op::kSave, Op::kLoad, Op::kEnumerate, Op::kLoadDevice}) {
        for (const int64_t size : kSizes) {
            const int rounds = size >= 4000 ? 7 : 9;
            benchmark::RegisterBenchmark(
                (std::string("Scale.") + kOpNames[static_cast<int>(op)]).c_str(),
                [op, rounds](benchmark::State& state) { RunRounds(state, op, rounds); })
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
}

}  // namespace scale

// Reading 300 keys of 256 KiB values once, each in a unit of its own (as a load is) on four threads at once
// (four pooled connections), then the resident memory against what it was before: what the registry keeps
// of them afterwards is bounded by what the pool may carry. Large values are never kept, so the growth is
// SQLite's page caches (sqlite3_memory_used) and the allocator's free memory.
namespace memory {

constexpr int kKeys = 300;
constexpr size_t kValueBytes = 256 * 1024;
constexpr int kThreads = 4;
constexpr const WCHAR* kRoot = u"SOFTWARE\\VexaMemoryBench";
// What README states: the page caches of the four connections, what the pool may carry and the
// allocator's free memory, with room.
constexpr double kBoundMiB = 16;

struct Outcome {
    bool run = false;
    uint64_t beforeKiB = 0, afterKiB = 0;
    int64_t sqliteBytes = 0;
    size_t carried = 0;
};
Outcome g_outcome;

uint64_t ResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

std::u16string KeyPath(int i) {
    TStringEx name;
    TStringEx::Format(name, u"%s\\Key%03d", kRoot, i);
    return static_cast<const WCHAR*>(name);
}

bool Fill() {
    const std::vector<BYTE> data(kValueBytes, 0x5A);
    for (int i = 0; i < kKeys; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const LONG err = RegSetValueExW(key, u"Blob", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        if (err != ERROR_SUCCESS) return false;
    }
    return true;
}

void BM_ReadLargeValuesOnce(benchmark::State& state) {
    for (auto _ : state) {
        registry::TemporaryHiveFolder hives;
        if (!Fill()) {
            state.SkipWithError("the hive could not be filled");
            return;
        }
        // No connection left open, the allocator's free memory given back: where the reading starts.
        registry::CheckpointAndCloseHives();
        malloc_trim(0);
        g_outcome.beforeKiB = ResidentKiB();
        bool read = true;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &read] {
                const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
                std::vector<BYTE> buffer(kValueBytes);
                for (int i = t; i < kKeys; i += kThreads) {
                    DWORD size = static_cast<DWORD>(buffer.size());
                    const bool began = registry::BeginReadTransaction() == ERROR_SUCCESS;
                    const bool ok = registry.ReadBinary(TRegistry::kLocalMachine, KeyPath(i).c_str(), u"Blob",
                                                        buffer.data(), size) &&
                                    size == kValueBytes;
                    if (!began || registry::CommitTransaction() != ERROR_SUCCESS || !ok) read = false;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        g_outcome.afterKiB = ResidentKiB();
        g_outcome.sqliteBytes = sqlite3_memory_used();
        g_outcome.carried = registry::CarriedBytes();
        g_outcome.run = read;
        if (!read) state.SkipWithError("a value could not be read");
    }
}
BENCHMARK(BM_ReadLargeValuesOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

void Print() {
    if (!g_outcome.run) return;
    const double growth =
        (static_cast<double>(g_outcome.afterKiB) - static_cast<double>(g_outcome.beforeKiB)) / 1024;
    std::printf(
        "\nread %d keys of %zu KiB once on %d threads: resident %.1f MiB -> %.1f MiB, %.1f MiB more (%s the "
        "bound of %.0f MiB); SQLite holds %.1f MiB (page caches); the registry carries %zu bytes (at most %zu "
        "KiB per connection, %zu KiB for the pool)\n",
        kKeys, kValueBytes / 1024, kThreads, static_cast<double>(g_outcome.beforeKiB) / 1024,
        static_cast<double>(g_outcome.afterKiB) / 1024, growth, growth <= kBoundMiB ? "within" : "PAST",
        kBoundMiB, static_cast<double>(g_outcome.sqliteBytes) / (1024 * 1024), g_outcome.carried,
        registry::kMaxCarriedBytes / 1024, registry::kMaxPoolCarriedBytes / 1024);
}

}  // namespace memory

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    scale::Register();
    benchmark::RunSpecifiedBenchmarks();
    scale::PrintRatios();
    memory::Print();
    benchmark::Shutdown();
    return 0;
}
