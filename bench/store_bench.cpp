// Store load and save: a priority list and a header-only entity through the serializer and the registry
// store, on a temporary hive. Each save or load is one unit of work (one registry transaction).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/entity.h"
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

}  // namespace
