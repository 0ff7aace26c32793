// The base entity's header: kept by the store itself (Type, Name, Description, the three GUIDs, IsRunning
// and their timestamps), written only for the groups the entity marks present.
#include "core/entity.h"
#include "persistence/config_store.h"
#include "persistence/entity_config_serializer.h"

bool TEntityConfigSerializer::LoadEntity(TConfigStore& store, TEntity& entity) {
    return store.GetEntityConfig(entity) != 0;
}

bool TEntityConfigSerializer::SaveEntity(TConfigStore& store, const TEntity& entity) {
    // The store writes every group its object marks present, so merge into what is stored: groups the
    // entity does not carry then keep their stored values.
    TEntity stored(entity.GetGuid());
    LoadEntity(store, stored);
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasEntityType() && entity.GetEntityType() != kEntityTypeNone) stored.SetEntityType(entity.GetEntityType());
    if (mask.HasIsRunning()) {
        stored.SetIsRunning(static_cast<int32_t>(entity.GetIsRunning()));
        stored.SetIsRunningTimestamp(entity.GetIsRunningTimestamp());
    }
    if (mask.HasName()) {
        stored.SetName(entity.GetName());
        stored.SetNameTimestamp(entity.GetNameTimestamp());
    }
    if (mask.HasRemoteGuid()) {
        stored.SetRemoteGuid(entity.GetRemoteGuid());
        stored.SetRemoteGuidTimestamp(entity.GetRemoteGuidTimestamp());
    }
    if (mask.HasParentGuid()) {
        stored.SetParentGuid(entity.GetParentGuid());
        stored.SetParentGuidTimestamp(entity.GetParentGuidTimestamp());
    }
    if (mask.HasApplicationGuid()) {
        stored.SetApplicationGuid(entity.GetApplicationGuid());
        stored.SetApplicationGuidTimestamp(entity.GetApplicationGuidTimestamp());
    }
    if (mask.HasDescription()) {
        stored.SetDescription(entity.GetDescription());
        stored.SetDescriptionTimestamp(entity.GetDescriptionTimestamp());
    }
    return store.SetEntityConfig(stored) != 0;
}
