/*
 * Implements TEntityConfigSerializer's whole-entity operations over the provider it owns. Each
 * operation opens a TStoreUnit on the entity's store, does its work, then calls Finish with
 * whether that work succeeded, and returns what Finish returns. Load and Save check the stored
 * version first. When it is older, they finish their unit, upgrade the store in a unit of its own,
 * and reopen. The per-class work is picked by the entity's class id through
 * FindSerializerDispatchRow.
 */
#include "persistence/entity_config_serializer.h"

#include <optional>
#include <utility>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/guid_list.h"
#include "persistence/serializer_dispatch.h"
#include "persistence/store/config_database.h"
#include "persistence/store/store_unit.h"
#include "persistence/upgrade/config_converter.h"

TEntityConfigSerializer::TEntityConfigSerializer() = default;

// database is a unique_ptr, so the copy clones other's provider rather than sharing it.
TEntityConfigSerializer::TEntityConfigSerializer(const TEntityConfigSerializer& other)
    : database(CloneConfigDatabase(other.database.get())) {}

TEntityConfigSerializer::~TEntityConfigSerializer() = default;

void TEntityConfigSerializer::SetDatabase(std::unique_ptr<TConfigDatabase> provider) {
    database = std::move(provider);
}

bool TEntityConfigSerializer::EnumEntities(TGuidList& guids) {
    // With no provider this is false and guids is left untouched; a zero result from the provider
    // also counts as failure.
    return database && database->EnumEntities(guids) != 0;
}

std::unique_ptr<TEntity> TEntityConfigSerializer::CreateEntityByGuid(const GUID& guid) {
    TStoreUnit unit(database.get(), guid, TStoreUnit::kReadOnly);
    if (!unit) return nullptr;
    // This placeholder only receives the stored entity type; the factory is given the requested
    // guid.
    TEntity header(GUID_NULL);
    if (unit->GetEntityConfig(header) == 0) {
        unit.Finish(false);
        return nullptr;
    }
    if (!unit.Finish(true)) return nullptr;
    return TEntityFactory::CreateEntityByType(header.GetEntityType(), guid);
}

bool TEntityConfigSerializer::DeleteEntity(const GUID& guid) {
    TStoreUnit unit(database.get(), guid);
    if (!unit) return false;
    // The delete's outcome decides how the unit is finished, so a failed delete ends the unit as
    // failed.
    return unit.Finish(unit->DeleteEntity() != 0);
}

TEntityPresence TEntityConfigSerializer::FindEntity(const GUID& guid) {
    return database ? database->FindEntity(guid) : TEntityPresence::kUnreadable;
}

bool TEntityConfigSerializer::Load(TEntity& entity) {
    // Held in an optional so that emplace can replace the unit after an upgrade. The read-only
    // unit is finished before UpgradeEntityStore opens its writable one on the same GUID.
    std::optional<TStoreUnit> unit(std::in_place, database.get(), entity.GetGuid(), TStoreUnit::kReadOnly);
    if (!*unit) return false;
    if (HoldsOlderVersion(**unit)) {
        (void)unit->Finish(true);                    // it only read
        (void)UpgradeEntityStore(entity.GetGuid());  // a store that cannot be upgraded is read as it is
        unit.emplace(database.get(), entity.GetGuid(), TStoreUnit::kReadOnly);
        if (!*unit) return false;
    }
    const TSerializerDispatchRow* row = FindSerializerDispatchRow(entity.GetClassId());
    // A class id with no dispatch row finishes the unit as failed, just as a failed load does.
    return unit->Finish(row != nullptr && row->load(*this, **unit, entity));
}

bool TEntityConfigSerializer::Save(const TEntity& entity) {
    std::optional<TStoreUnit> unit(std::in_place, database.get(), entity.GetGuid());
    if (!*unit) return false;
    if (HoldsOlderVersion(**unit)) {
        (void)unit->Finish(true);  // it only read
        // New values must not land among values still in an older form.
        if (!UpgradeEntityStore(entity.GetGuid())) return false;
        unit.emplace(database.get(), entity.GetGuid());
        if (!*unit) return false;
    }
    const TSerializerDispatchRow* row = FindSerializerDispatchRow(entity.GetClassId());
    const bool saved = row != nullptr && row->save(*this, **unit, entity);
    // The stamp is written even when the save failed, but both must succeed: save true and
    // WriteVersion returning 0 gives Finish(false).
    const bool stamped = (*unit)->WriteVersion(&kConfigSchemaVersion) != 0;
    return unit->Finish(saved && stamped);
}

bool TEntityConfigSerializer::SaveAllFields(TEntity& entity) {
    // Marking every group present makes Save write all of them.
    entity.GetFieldMask().SetAll(true);
    return Save(entity);
}

bool TEntityConfigSerializer::UpgradeStore(TConfigStore& store) {
    uint32_t version = 0;
    // A current version returns false with nothing done; any other readable version goes to the
    // converter chain.
    if (!store.ReadVersion(&version) || version == kConfigSchemaVersion) return false;
    return RunUpgrade(store, version);
}

bool TEntityConfigSerializer::RunUpgrade(TConfigStore& store, uint32_t version) {
    std::unique_ptr<TConfigConverter> chain = BuildConverterChain(version);
    if (!chain) return false;
    const bool converted = chain->Run(&store, database.get());
    // The chain is released whether or not Run succeeded; the store is stamped only when it
    // converted.
    DeleteConverterChain(chain);
    return converted && store.WriteVersion(&kConfigSchemaVersion) != 0;
}

bool TEntityConfigSerializer::HoldsOlderVersion(TConfigStore& store) {
    uint32_t version = 0;
    // An unreadable version counts as not older, so Load and Save go ahead without upgrading.
    return store.ReadVersion(&version) && version < kConfigSchemaVersion;
}

bool TEntityConfigSerializer::UpgradeEntityStore(const GUID& guid) {
    TStoreUnit unit(database.get(), guid);
    if (!unit) return false;
    uint32_t version = 0;
    // Read again inside the unit: another thread may have upgraded the store meanwhile.
    if (!unit->ReadVersion(&version) || version >= kConfigSchemaVersion) return unit.Finish(true);
    return unit.Finish(RunUpgrade(*unit, version));
}

uint32_t TEntityConfigSerializer::GetStoreVersion(TConfigStore* store) {
    TStoreUnit unit(database.get(), store);
    if (!unit) return 0;
    uint32_t version = 0;
    const bool read = unit->ReadVersion(&version) != 0;
    unit.Finish(read);
    // Because of Finish above, the caller must not release the store again.
    return read ? version : 0;
}
