/*
 * Network-device entity that holds two GUID references, each with its own timestamp and presence
 * bit. One shared field-group table drives streaming, copying and reconciling through the generic
 * level helpers, which combine this level with the network-device level beneath it. The setters
 * only mark the group present and store the value.
 */
#include "entities/control/vru_vtu_entity.h"

#include "core/field_group.h"

const TFieldGroupLevel<TVRUVTUEntity>& TVRUVTUEntity::FieldGroups() {
    using E = TVRUVTUEntity;
    // Each group ties a value to its timestamp and presence bit, and merging and copying work
    // group by group.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::VRUGuid, &E::VRUGuidTimestamp>(TFieldMask::kVRUGuidField),
        FieldGroup<E, &E::VTUGuid, &E::VTUGuidTimestamp>(TFieldMask::kVTUGuidField),
    };
    // Two groups in the standard form: both values, this level's timestamp flag, then both
    // timestamps.
    static constexpr auto form = StandardStreamForm<2>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TVRUVTUEntity::TVRUVTUEntity(const GUID& guid) : TNetworkDeviceEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TVRUVTUEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TVRUVTUEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TVRUVTUEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TVRUVTUEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TVRUVTUEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TVRUVTUEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TVRUVTUEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TVRUVTUEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

void TVRUVTUEntity::SetVRUGuid(const GUID& guid) {
    GetFieldMask().SetVRUGuidField(true);
    VRUGuid = guid;
}

void TVRUVTUEntity::SetVTUGuid(const GUID& guid) {
    GetFieldMask().SetVTUGuidField(true);
    VTUGuid = guid;
}
