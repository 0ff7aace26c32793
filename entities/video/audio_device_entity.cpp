/*
 * Gives the audio device entity its five field groups, its stream form, cast, copy and merge, each
 * through the level templates with the network device entity as the level below. The groups table
 * fixes the merge order, and the form array fixes the wire order, which puts MuteState third. The
 * setters mark their group present in the shared field mask and return the stored value.
 * Replication depends only on the entity type.
 */
#include "entities/video/audio_device_entity.h"

#include "core/field_group.h"

const TFieldGroupLevel<TAudioDeviceEntity>& TAudioDeviceEntity::FieldGroups() {
    using E = TAudioDeviceEntity;
    // Each ValueStep and TimestampStep below names a position in this array, so moving an entry
    // here changes both the merge order and what the steps refer to.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::AudioComp, &E::AudioCompTimestamp>(TFieldMask::kAudioCompField),
        FieldGroup<E, &E::AudioAttr, &E::AudioAttrTimestamp>(TFieldMask::kAudioAttrField),
        FieldGroup<E, &E::AudioDevice, &E::AudioDeviceTimestamp>(TFieldMask::kAudioDeviceField),
        FieldGroup<E, &E::MuteState, &E::MuteStateTimestamp>(TFieldMask::kMuteStateField)
            .StreamedBy([](E& e, TTypedStream& stream, bool bWrite, uint32_t) {
                // Four bytes on the wire; any value other than 0 reads as muted.
                int32_t muted = e.MuteState ? 1 : 0;
                // MuteState is a bool, so it goes out through an int32_t; on write that is 1 or 0.
                StreamField(stream, muted, bWrite, 0);
                if (!bWrite) e.MuteState = muted != 0;
            }),
        FieldGroup<E, &E::SilenceDetect, &E::SilenceDetectTimestamp>(TFieldMask::kSilenceDetectField),
    };
    // MuteState travels between the attributes and the device description.
    static const TFieldStep form[] = {ValueStep(0),     ValueStep(1),     ValueStep(3),     ValueStep(2),
                                      ValueStep(4),     kFlagStep,        TimestampStep(0), TimestampStep(1),
                                      TimestampStep(3), TimestampStep(2), TimestampStep(4)};
    // Built once on first call and shared by every later stream, copy and Reconcile.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TAudioDeviceEntity::TAudioDeviceEntity(const GUID& guid, uint32_t entityType)
    : TNetworkDeviceEntity(guid, entityType) {
    // The base constructor sets its own class id, so this class's id is set afterwards.
    SetClassId(kClassId);
}

bool TAudioDeviceEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TAudioDeviceEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

// Types 17 and 18 share this class but report false.
bool TAudioDeviceEntity::IsReplicated() const {
    return GetEntityType() == 3 || GetEntityType() == 4;
}

bool TAudioDeviceEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TAudioDeviceEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TAudioDeviceEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TAudioDeviceEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TAudioDeviceEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TAudioDeviceEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

// Each setter returns the stored member, not the argument, so callers see the value the entity now
// holds.
const TAudioCompression& TAudioDeviceEntity::SetAudioComp(const TAudioCompression& compression) {
    GetFieldMask().SetAudioCompField(true);
    return AudioComp = compression;
}

const TAudioAttributes& TAudioDeviceEntity::SetAudioAttr(const TAudioAttributes& attributes) {
    GetFieldMask().SetAudioAttrField(true);
    return AudioAttr = attributes;
}

const TAudioDeviceInfo& TAudioDeviceEntity::SetAudioDevice(const TAudioDeviceInfo& device) {
    GetFieldMask().SetAudioDeviceField(true);
    return AudioDevice = device;
}

const TSilenceDetection& TAudioDeviceEntity::SetSilenceDetect(const TSilenceDetection& detection) {
    GetFieldMask().SetSilenceDetectField(true);
    return SilenceDetect = detection;
}

void TAudioDeviceEntity::SetMuteState(bool muted) {
    GetFieldMask().SetMuteStateField(true);
    MuteState = muted;
}
