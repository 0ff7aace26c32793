// The base entity's header: kept by the store itself (Type, Name, Description, the three GUIDs, IsRunning
// and their timestamps), written only for the groups the entity marks present.
#include <type_traits>

#include "core/entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_store.h"

namespace {

// A group the entity marks present, with its timestamp, into the stored header.
template <class Value>
void TakeGroup(TEntity& stored, bool present, void (TEntity::*set)(Value), std::type_identity_t<Value> value,
               void (TEntity::*setStamp)(TDateTime), const TDateTime& stamp) {
    if (!present) return;
    (stored.*set)(value);
    (stored.*setStamp)(stamp);
}

}  // namespace

bool TEntityConfigSerializer::LoadEntity(TConfigStore& store, TEntity& entity) {
    return store.GetEntityConfig(entity) != 0;
}

bool TEntityConfigSerializer::SaveEntity(TConfigStore& store, const TEntity& entity) {
    // The store writes every group its object marks present, so merge into what is stored: groups the
    // entity does not carry then keep their stored values.
    TEntity stored(entity.GetGuid());
    (void)LoadEntity(store, stored);  // nothing stored yet: nothing to keep
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasEntityType() && entity.GetEntityType() != kEntityTypeNone)
        stored.SetEntityType(entity.GetEntityType());
    TakeGroup(stored, mask.HasIsRunning(), &TEntity::SetIsRunning,
              static_cast<int32_t>(entity.GetIsRunning()), &TEntity::SetIsRunningTimestamp,
              entity.GetIsRunningTimestamp());
    TakeGroup(stored, mask.HasName(), &TEntity::SetName, entity.GetName(), &TEntity::SetNameTimestamp,
              entity.GetNameTimestamp());
    TakeGroup(stored, mask.HasRemoteGuid(), &TEntity::SetRemoteGuid, entity.GetRemoteGuid(),
              &TEntity::SetRemoteGuidTimestamp, entity.GetRemoteGuidTimestamp());
    TakeGroup(stored, mask.HasParentGuid(), &TEntity::SetParentGuid, entity.GetParentGuid(),
              &TEntity::SetParentGuidTimestamp, entity.GetParentGuidTimestamp());
    TakeGroup(stored, mask.HasApplicationGuid(), &TEntity::SetApplicationGuid, entity.GetApplicationGuid(),
              &TEntity::SetApplicationGuidTimestamp, entity.GetApplicationGuidTimestamp());
    TakeGroup(stored, mask.HasDescription(), &TEntity::SetDescription, entity.GetDescription(),
              &TEntity::SetDescriptionTimestamp, entity.GetDescriptionTimestamp());
    return store.SetEntityConfig(stored) != 0;
}
