/*
 * Implements the video device entity level on top of the network device. One table of three field
 * groups drives streaming, copying and reconciling through shared level templates. Each group is
 * Motion, Archiving or VidDevice, paired with its timestamp and its field-mask bit, and each
 * template call names this class and its base. The table is built once, on first use. The setters
 * mark presence, and audio device references go through the attached-entity list. The three
 * subclasses only fix their class id, their casting and, for type 0, one event.
 */
#include "entities/video/video_device_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

const TFieldGroupLevel<TVideoDeviceEntity>& TVideoDeviceEntity::FieldGroups() {
    using E = TVideoDeviceEntity;
    // The level templates walk the groups in array order, so reordering these entries changes the
    // stream form and the merge order.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Motion, &E::MotionTimestamp>(TFieldMask::kMotionField),
        FieldGroup<E, &E::Archiving, &E::ArchivingTimestamp>(TFieldMask::kArchivingField),
        FieldGroup<E, &E::VidDevice, &E::VidDeviceTimestamp>(TFieldMask::kVidDeviceField),
    };
    // The template argument equals the number of groups in the array above.
    static constexpr auto form = StandardStreamForm<3>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TVideoDeviceEntity::TVideoDeviceEntity(const GUID& guid, uint32_t entityType)
    : TNetworkDeviceEntity(guid, entityType) {
    // Each constructor sets its own class id after its base's constructor has run, so the most
    // derived class id is the one kept.
    SetClassId(kClassId);
}

bool TVideoDeviceEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TVideoDeviceEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TVideoDeviceEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TVideoDeviceEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TVideoDeviceEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TVideoDeviceEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TVideoDeviceEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TVideoDeviceEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

const TMotionDetection& TVideoDeviceEntity::SetMotion(const TMotionDetection& motion) {
    // The presence bit is set even when the new value equals the old one, so the group is streamed
    // from then on.
    GetFieldMask().SetMotionField(true);
    return Motion = motion;
}

const TArchivingSettings& TVideoDeviceEntity::SetArchiving(const TArchivingSettings& archiving) {
    GetFieldMask().SetArchivingField(true);
    return Archiving = archiving;
}

const TBoardType& TVideoDeviceEntity::SetVidDevice(const TBoardType& board) {
    GetFieldMask().SetVidDeviceField(true);
    return VidDevice = board;
}

void TVideoDeviceEntity::SetAttachedOfType(uint32_t type, const GUID& guid) {
    (void)AttachEntityList.Add(type, guid, true);  // the null GUID is refused after the others went
    // The member list is handed back to its own setter after the change, so the set goes through
    // the same path as any other update of that list.
    SetAttachEntityList(AttachEntityList);
}

GUID TVideoDeviceEntity::AttachedOfType(uint32_t type) const {
    TGuid guid;
    (void)AttachEntityList.GetGuidOfType(type, guid);  // the null GUID when there is none
    return *guid.GetGuid();
}

TPlainVideoDeviceEntity::TPlainVideoDeviceEntity(const GUID& guid, uint32_t entityType)
    : TVideoDeviceEntity(guid, entityType) {
    SetClassId(kClassId);
}

bool TPlainVideoDeviceEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TPlainVideoDeviceEntity, TVideoDeviceEntity>(*this, classId, out);
}

TVideoDeviceType0Entity::TVideoDeviceType0Entity(const GUID& guid)
    : TPlainVideoDeviceEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TVideoDeviceType0Entity::EnumSupportedEvents(TEventList& events) const {
    // The event is added with value 0 and no notes. The result is always true.
    events.Add(kEventId, 0, nullptr);
    return true;
}

bool TVideoDeviceType0Entity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TVideoDeviceType0Entity, TPlainVideoDeviceEntity>(*this, classId, out);
}

TVideoDeviceType16Entity::TVideoDeviceType16Entity(const GUID& guid)
    : TPlainVideoDeviceEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TVideoDeviceType16Entity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TVideoDeviceType16Entity, TPlainVideoDeviceEntity>(*this, classId, out);
}
