// Marshalling entities and reading them back: an entity list of N entities with every header group
// present (written with timestamps, as the replicator sends them) and a priority list of N entries (as the
// configuration manager hands it out).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"

namespace {

// Only Data1 is set and the other fields stay as in GUID_NULL; the +1 keeps GuidOf(0) from being
// the null GUID, so entity 0 still gets a non-null identity.
GUID GuidOf(uint32_t n) {
    GUID guid = GUID_NULL;
    guid.Data1 = n + 1;
    return guid;
}

// Every entity carries the same name, description and related GUIDs; only its own GUID (i+1 in
// Data1) and its timestamps differ, so the entity image has the same size for every i.
TEntityList EntityListOf(int64_t count) {
    TEntityList list;
    for (int64_t i = 0; i < count; ++i) {
        TEntity entity(GuidOf(static_cast<uint32_t>(i)), 6);
        entity.SetName(u"Camera entrance north");
        entity.SetDescription(u"Fixed camera above the north door");
        entity.SetParentGuid(GuidOf(1000));
        entity.SetApplicationGuid(GuidOf(2000));
        entity.SetRemoteGuid(GuidOf(3000));
        entity.SetIsRunning(1);
        TDateTime stamp;
        // Adding i gives each entity its own timestamp, and all six timestamps of one entity share
        // it.
        stamp.ticks = 130330080000000000 + i;
        entity.SetNameTimestamp(stamp);
        entity.SetDescriptionTimestamp(stamp);
        entity.SetParentGuidTimestamp(stamp);
        entity.SetApplicationGuidTimestamp(stamp);
        entity.SetRemoteGuidTimestamp(stamp);
        entity.SetIsRunningTimestamp(stamp);
        list.Add(entity);
    }
    return list;
}

TPriorityListEntity PriorityListOf(int64_t count) {
    TPriorityListEntity list(GuidOf(0));
    // The loop counts down from count-1 to 0, so entries are added in falling priority order. For
    // count 2 it adds priority 1, then 0.
    for (int64_t i = count; i-- > 0;)
        list.AddEntry(u"DIRECTORY-SERVER", u"192.0.2.10", 7999, 0, static_cast<uint32_t>(i));
    list.SetListVersion(41640.5);
    return list;
}

void BM_EntityListWrite(benchmark::State& state) {
    const TEntityList list = EntityListOf(state.range(0));
    // The stream is built once and reused, starting at 512 bytes. Reset before each write makes
    // every iteration write from the start instead of appending.
    TMemoryStream bytes(512);
    for (auto _ : state) {
        bytes.Reset();
        TObjectFactory::WriteObject(list, bytes, 1);
        benchmark::DoNotOptimize(bytes.GetData());
    }
    // The bytes figure uses the size of the last write, which is also each iteration's size
    // because the list never changes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.GetSize());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EntityListRead(benchmark::State& state) {
    TMemoryStream written(512);
    // The list is written once, outside the timed loop, so only ReadObject is measured.
    TObjectFactory::WriteObject(EntityListOf(state.range(0)), written, 1);
    for (auto _ : state) {
        // A fresh stream is built over the written bytes on each iteration, so every read starts
        // at the first byte.
        TMemoryStream bytes(written.GetData(), written.GetSize());
        std::unique_ptr<TStreamable> read = TObjectFactory::ReadObject(bytes);
        benchmark::DoNotOptimize(read.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * written.GetSize());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PriorityListRoundTrip(benchmark::State& state) {
    const TPriorityListEntity list = PriorityListOf(state.range(0));
    TMemoryStream bytes(512);
    for (auto _ : state) {
        bytes.Reset();
        TEntityFactory::WriteEntity(list, bytes, 0);
        std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(bytes);
        benchmark::DoNotOptimize(read.get());
    }
    // Doubled because each iteration both writes and reads the same image.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.GetSize() * 2);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EntityClone(benchmark::State& state) {
    // Only one entity is cloned, so this measures the cost of one CloneEntity call, not of a list.
    const TEntityList list = EntityListOf(1);
    for (auto _ : state) {
        std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(list[0]);
        benchmark::DoNotOptimize(clone.get());
    }
}

// The comma expression runs RegisterEntityClasses during static initialization, before the
// benchmarks registered below are started from main.
[[maybe_unused]] const bool registered = (RegisterEntityClasses(), true);

}  // namespace

BENCHMARK(BM_EntityListWrite)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_EntityListRead)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_PriorityListRoundTrip)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(BM_EntityClone);
