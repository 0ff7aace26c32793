// Whole-database reads: every stored entity into a list or a map.
#include <memory>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/entity_map.h"
#include "core/guid_list.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/serializer_dispatch.h"
#include "persistence/store/config_database.h"
#include "persistence/store/store_unit.h"

namespace {

constexpr uint32_t kApplicationType = 9;

// The entity types that the replicator's set holds in full. Of a unit and an archive schedule it keeps
// the header's presence bits and the one list group it compares; every other type is a network device
// (in full, without its Event2Action) or the header alone, also when the factory cannot make it.
struct TFullLoadRule {
    uint32_t entityType;
    bool headerMask;
    uint32_t listField;
};
constexpr TFullLoadRule kFullLoadRules[] = {
    {7, false, 0},                                   // site
    {kApplicationType, false, 0},                    // application
    {11, true, TFieldMask::kAttachEntityListField},  // unit
    {14, true, TFieldMask::kScheduleListField},      // archive schedule
};

const TFullLoadRule* FindFullLoadRule(uint32_t entityType) {
    for (const TFullLoadRule& rule : kFullLoadRules)
        if (rule.entityType == entityType) return &rule;
    return nullptr;
}

}  // namespace

bool TEntityConfigSerializer::LoadEntityList(TEntityList& list) {
    list.Clear();
    TGuidList guids;
    if (!EnumEntities(guids)) return false;
    for (const GUID& guid : guids) {
        TStoreUnit unit(database.get(), guid, TStoreUnit::kReadOnly);
        if (!unit) return false;
        TEntity header(GUID_NULL);
        if (unit->GetEntityConfig(header) == 0) return unit.Finish(false);
        std::unique_ptr<TEntity> application;
        if (header.GetEntityType() == kApplicationType)
            application = TEntityFactory::CreateEntityByType(kApplicationType, guid);
        const TSerializerDispatchRow* row =
            application ? FindSerializerDispatchRow(application->GetClassId()) : nullptr;
        if (row) {
            row->load(*this, *unit, *application);
            list.Add(*application);
        } else {
            list.Add(header);
        }
        if (!unit.Finish(true)) return false;
    }
    return true;
}

bool TEntityConfigSerializer::LoadEntityMap(TEntityMap& map) {
    TGuidList guids;
    if (!EnumEntities(guids)) return false;
    bool loaded = true;
    for (const GUID& guid : guids) {
        TEntity header(guid);
        (void)Load(header);  // only its type is used: an unreadable header has none
        std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntityByType(header.GetEntityType(), guid);
        if (!entity) return false;
        loaded = Load(*entity) && loaded;
        map.Add(*entity);
    }
    return loaded;
}

bool TEntityConfigSerializer::LoadAllEntities(TEntityMap& map) {
    TGuidList guids;
    if (!EnumEntities(guids)) return false;
    for (const GUID& guid : guids) AddToEntitySet(guid, map);
    return true;
}

void TEntityConfigSerializer::LoadEntitySet(std::span<const TGuid> guids, TEntityMap& map) {
    for (const TGuid& guid : guids) AddToEntitySet(*guid.GetGuid(), map);
}

void TEntityConfigSerializer::AddToEntitySet(const GUID& guid, TEntityMap& map) {
    TEntity header(guid);
    (void)Load(header);  // an unreadable header has no type and is left out below
    if (header.GetEntityType() == kEntityTypeNone) return;
    std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntityByType(header.GetEntityType(), guid);
    if (!entity) {
        // A type this build cannot make still has a header to replicate.
        map.Add(header);
        return;
    }
    // The replicator's set takes each entity as far as it can be read.
    if (const TFullLoadRule* rule = FindFullLoadRule(header.GetEntityType())) {
        (void)Load(*entity);
        if (rule->headerMask) {
            entity->GetFieldMask() = header.GetFieldMask();
            entity->GetFieldMask().SetField(rule->listField, true);
        }
        map.Add(*entity);
        return;
    }
    void* networkDevice = nullptr;
    if (entity->CastTo(kClassNetworkDeviceEntity, &networkDevice)) {
        (void)Load(*entity);
        entity->GetFieldMask().SetEvent2ActionField(false);
        map.Add(*entity);
    } else {
        map.Add(header);
    }
}
