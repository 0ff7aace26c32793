// The VRU/VTU pair's store, on top of the network device: "VRUGuid" and "VTUGuid" (GUID texts) with
// "VRUGuidTimestamp" and "VTUGuidTimestamp". A load reads each reference only when the entity already
// carries its group.
#include "entities/control/vru_vtu_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// One reference with its store names and the entity's accessors.
struct TReferenceValue {
    const WCHAR* value;
    const WCHAR* timestamp;
    uint32_t bit;
    const GUID& (TVRUVTUEntity::*get)() const;
    void (TVRUVTUEntity::*set)(const GUID&);
    const TDateTime& (TVRUVTUEntity::*getStamp)() const;
    void (TVRUVTUEntity::*setStamp)(TDateTime);
};

constexpr TReferenceValue kReferences[] = {
    {u"VRUGuid", u"VRUGuidTimestamp", TFieldMask::kVRUGuidField, &TVRUVTUEntity::GetVRUGuid,
     &TVRUVTUEntity::SetVRUGuid, &TVRUVTUEntity::GetVRUGuidTimestamp, &TVRUVTUEntity::SetVRUGuidTimestamp},
    {u"VTUGuid", u"VTUGuidTimestamp", TFieldMask::kVTUGuidField, &TVRUVTUEntity::GetVTUGuid,
     &TVRUVTUEntity::SetVTUGuid, &TVRUVTUEntity::GetVTUGuidTimestamp, &TVRUVTUEntity::SetVTUGuidTimestamp},
};

}  // namespace

bool TEntityConfigSerializer::LoadVRUVTU(TConfigStore& store, TVRUVTUEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);
    for (const TReferenceValue& reference : kReferences) {
        if (!entity.GetFieldMask().HasField(reference.bit)) continue;
        (void)ReadGuidInto(store, nullptr, reference.value, entity, reference.set);  // if read
        ReadTimestamp(store, reference.timestamp, entity, reference.setStamp);
    }
    return network;
}

bool TEntityConfigSerializer::SaveVRUVTU(TConfigStore& store, const TVRUVTUEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    for (const TReferenceValue& reference : kReferences) {
        if (!entity.GetFieldMask().HasField(reference.bit)) continue;
        writes(store.SetGuid(nullptr, reference.value, (entity.*reference.get)()));
        writes(SetTimestamp(store, nullptr, reference.timestamp, (entity.*reference.getStamp)()));
    }
    return writes.Ok();
}
