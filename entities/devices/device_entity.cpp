/*
 * Device-level fields of an entity: the event-to-action list, the attached entities and the device
 * number, each with a timestamp and presence bit. A group table drives the generic level helpers
 * for streaming, copying and reconciling; its stream order differs from its merge order. A static
 * range table answers IsUniqueIDValid by entity type.
 */
#include "entities/devices/device_entity.h"

#include "core/field_group.h"

namespace {

// The device numbers an entity type allows; a type without a row allows none.
struct TUniqueIDRange {
    uint32_t entityType;
    // The bounds are inclusive: type 2 accepts both 1 and 10000.
    int32_t first;
    int32_t last;
};
// One row per type; a type without a row rejects every number.
constexpr TUniqueIDRange kUniqueIDRanges[] = {
    {0, 33, 10000},  // video device of type 0
    {9, 33, 10000},  // application
    {1, 1, 10000},   // video encoder
    {2, 1, 10000},   // serial port
    {12, 1, 10000},  // input pin
    {13, 1, 10000},  // output pin
    {21, 1, 10000},  // script
    {23, 1, 10000},  // sequence
    {31, 1, 10000},  // sequence variant
};

}  // namespace

const TFieldGroupLevel<TDeviceEntity>& TDeviceEntity::FieldGroups() {
    // Merge order; the stream form below differs.
    static const TFieldGroup<TDeviceEntity> groups[] = {
        FieldGroup<TDeviceEntity, &TDeviceEntity::Event2Action, &TDeviceEntity::EventActionTimestamp>(
            TFieldMask::kEvent2ActionField),
        FieldGroup<TDeviceEntity, &TDeviceEntity::AttachEntityList, &TDeviceEntity::AttachListTimestamp>(
            TFieldMask::kAttachEntityListField),
        FieldGroup<TDeviceEntity, &TDeviceEntity::UniqueID, &TDeviceEntity::UniqueIDTimestamp>(
            TFieldMask::kUniqueIDField),
    };
    // The indices name the groups above. The stream carries Event2Action, then the flag, UniqueID,
    // AttachEntityList, then the three timestamps in group order. Reordering this changes the wire
    // format.
    static const TFieldStep form[] = {ValueStep(0),     kFlagStep,        ValueStep(2),    ValueStep(1),
                                      TimestampStep(0), TimestampStep(1), TimestampStep(2)};
    static const TFieldGroupLevel<TDeviceEntity> level = {groups, form};
    return level;
}

TDeviceEntity::TDeviceEntity(const GUID& guid, uint32_t entityType) : TEntity(guid, entityType) {
    SetClassId(kClassId);
}

bool TDeviceEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TDeviceEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TDeviceEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TDeviceEntity, TEntity>(*this, classId, out);
}

bool TDeviceEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TDeviceEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TDeviceEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TDeviceEntity, TEntity>(*this, other, reply, FieldGroups());
}

bool TDeviceEntity::IsUniqueIDValid() const {
    return IsUniqueIDValid(UniqueID, GetEntityType());
}

// Example: UniqueID 20 fails for type 0 (below 33) but passes for type 2; -1 fails for every type.
bool TDeviceEntity::IsUniqueIDValid(int32_t uniqueId, uint32_t entityType) {
    for (const TUniqueIDRange& range : kUniqueIDRanges)
        if (range.entityType == entityType) return uniqueId >= range.first && uniqueId <= range.last;
    return false;
}

void TDeviceEntity::SetEvent2Action(const TEvent2ActionList& list) {
    GetFieldMask().SetEvent2ActionField(true);
    Event2Action = list;
}

void TDeviceEntity::SetAttachEntityList(const TAttachEntityList& list) {
    GetFieldMask().SetAttachEntityListField(true);
    AttachEntityList = list;
}

void TDeviceEntity::SetUniqueID(int32_t uniqueId, bool bStampNow) {
    GetFieldMask().SetUniqueIDField(true);
    UniqueID = uniqueId;
    // Without bStampNow the previous timestamp stays, as with the other setters.
    if (bStampNow) UniqueIDTimestamp = TDateTime::NowUtc();
}
