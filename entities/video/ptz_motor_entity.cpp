/*
 * Implements the PTZ motor entity by handing streaming, copying, reconciling and casting to the
 * generic level helpers, all driven by one field-group table. Each setter raises its group's bit
 * in the field mask, so the helpers treat that value as present.
 */
#include "entities/video/ptz_motor_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"
#include "entities/values/signed_word_field.h"

bool TPtzType::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, PtzType, bWrite, 0);
    return true;
}

const TFieldGroupLevel<TPtzMotorEntity>& TPtzMotorEntity::FieldGroups() {
    using E = TPtzMotorEntity;
    // The table is built once. Each entry ties a member and its timestamp to its field-mask bit,
    // and the table's order is the order of streaming and merging.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::CameraNumber, &E::CameraNumberTimestamp>(TFieldMask::kCameraNumberField)
            .StreamedBy([](E& e, TTypedStream& stream, bool bWrite, uint32_t) {
                // The camera number is written and read through StreamWordAsSigned rather than the
                // group's default form.
                StreamWordAsSigned(stream, e.CameraNumber, bWrite);
            }),
        FieldGroup<E, &E::PtzPresetMap, &E::PtzPresetMapTimestamp>(TFieldMask::kPtzPresetMapField),
        FieldGroup<E, &E::PtzPatternMap, &E::PtzPatternMapTimestamp>(TFieldMask::kPtzPatternMapField),
        FieldGroup<E, &E::PtzAuxMap, &E::PtzAuxMapTimestamp>(TFieldMask::kPtzAuxMapField),
        FieldGroup<E, &E::PtzType, &E::PtzTypeTimestamp>(TFieldMask::kPtzTypeField),
        FieldGroup<E, &E::AppLockGuid, &E::AppLockTimestamp>(TFieldMask::kAppLockGuidField),
    };
    // The 6 matches the six groups above.
    static constexpr auto form = StandardStreamForm<6>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TPtzMotorEntity::TPtzMotorEntity(const GUID& guid) : TNetworkDeviceEntity(guid, kEntityType) {
    // Records class id 13; the base was given entity type 5.
    SetClassId(kClassId);
}

bool TPtzMotorEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    // This level's table goes with the network-device base level to the generic streamer; CopyFrom
    // and Reconcile use the same table.
    return StreamLevel<TPtzMotorEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TPtzMotorEntity::EnumSupportedEvents(TEventList& events) const {
    // The bounds are inclusive: 0x400001F5 through 0x400001F8 give four events.
    for (uint32_t event = kFirstEvent; event <= kLastEvent; ++event) events.Add(event, 0, nullptr);
    return true;
}

bool TPtzMotorEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TPtzMotorEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TPtzMotorEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TPtzMotorEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TPtzMotorEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TPtzMotorEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

void TPtzMotorEntity::SetCameraNumber(uint32_t camera) {
    GetFieldMask().SetCameraNumberField(true);
    CameraNumber = camera;
}

void TPtzMotorEntity::SetPtzPresetMap(const TPtzPresetMap& map) {
    GetFieldMask().SetPtzPresetMapField(true);
    // The map's defaulted copy brings its capacity along with its names and count.
    PtzPresetMap = map;
}

void TPtzMotorEntity::SetPtzPatternMap(const TPtzPatternMap& map) {
    GetFieldMask().SetPtzPatternMapField(true);
    PtzPatternMap = map;
}

void TPtzMotorEntity::SetPtzAuxMap(const TPtzAuxMap& map) {
    GetFieldMask().SetPtzAuxMapField(true);
    PtzAuxMap = map;
}

void TPtzMotorEntity::SetPtzType(const TPtzType& type) {
    GetFieldMask().SetPtzTypeField(true);
    PtzType = type;
}

void TPtzMotorEntity::SetAppLockGuid(const GUID& application) {
    GetFieldMask().SetAppLockGuidField(true);
    AppLockGuid = application;
}
