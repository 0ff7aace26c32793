/*
 * Describes this entity's own level of fields to the shared field-group machinery, which streams,
 * copies and reconciles them on top of the device base level. FieldGroups builds one static table
 * of nine groups on first use. Each group ties a value to its presence bit and its timestamp. A
 * stream form lists all values, then this level's flag step, then the timestamps. Stream, CopyFrom
 * and Reconcile pass that table to the level helpers with TDeviceEntity as the next level down,
 * and CastTo uses the same helper pair without it. Setters raise a group's presence bit and store
 * the value without stamping it.
 */
#include "entities/video/unit_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"
#include "entities/values/signed_word_field.h"

namespace {

using E = TUnitEntity;

// A group of a flag and values that exist only while it is set: the values travel after the flag only then,
// and CopyFrom copies them only then; Reconcile moves flag and values together. A copy keeps the group
// present whatever the flag, so that a switch to off reaches whoever reconciles with the copy.
template <bool E::*Flag, auto Values, TDateTime E::*Timestamp>
TFieldGroup<E> FlaggedGroup(uint32_t bit) {
    // Starts from the plain group for Values and then sets how it streams, copies and reconciles.
    // Flag is a template argument, so each use binds one flag member to one value member at
    // compile time.
    return FieldGroup<E, Values, Timestamp>(bit)
        .StreamedBy([](E& e, TTypedStream& stream, bool bWrite, uint32_t) {
            StreamField(stream, e.*Flag, bWrite, 0);
            // On a read, the flag has just been read into e, so with the flag false the values are
            // neither written nor expected. The reader's values keep what they held before; the
            // test sees RFChannel stay 1.
            if (e.*Flag) StreamField(stream, e.*Values, bWrite, 0);
        })
        .CopiedBy([](E& dst, const E& src) {
            dst.*Flag = src.*Flag;
            // With the source flag clear, only the flag is copied and the destination's values
            // stay as they were. The test sees AudioMode stay 0 after copying a source with
            // IsAudio false and mode 9.
            if (src.*Flag) dst.*Values = src.*Values;
        })
        .ReconciledBy([](E& dst, const E& src) {
            dst.*Flag = src.*Flag;
            // Unlike the copy, the values move even with the flag clear, so the reconciled side
            // matches the winner exactly. For example, RFChannel drops back to the winner's
            // default 1.
            dst.*Values = src.*Values;
        });
}

}  // namespace

const TFieldGroupLevel<TUnitEntity>& TUnitEntity::FieldGroups() {
    // Built once and shared by every instance. A group's position here, 0 to 8, is the index that
    // ValueStep and TimestampStep refer to, so reordering this array changes the stream form.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Unit, &E::UnitTimestamp>(TFieldMask::kUnitField),
        FieldGroup<E, &E::Network, &E::NetworkTimestamp>(TFieldMask::kNetworkField),
        FlaggedGroup<&E::IsUnitRF, &E::RF, &E::RFTimestamp>(TFieldMask::kRFField),
        FieldGroup<E, &E::FirmwareVersion, &E::FirmwareVersionTimestamp>(TFieldMask::kFirmwareVersionField),
        FieldGroup<E, &E::ProductType, &E::ProductTypeTimestamp>(TFieldMask::kProductTypeField),
        FlaggedGroup<&E::IsAudio, &E::AudioMode, &E::AudioTimestamp>(TFieldMask::kAudioField),
        FieldGroup<E, &E::SerialMode, &E::SerialModeTimestamp>(TFieldMask::kSerialModeField)
            .StreamedBy([](E& e, TTypedStream& stream, bool bWrite, uint32_t) {
                // Only this group replaces its stream behaviour, so the signed serial mode goes
                // through StreamSignedAsWord.
                StreamSignedAsWord(stream, e.SerialMode, bWrite);
            }),
        FieldGroup<E, &E::UnitVideo, &E::SaturationTimestamp>(TFieldMask::kSaturationField),
        FieldGroup<E, &E::Security, &E::SecurityTimestamp>(TFieldMask::kSecurityField),
    };
    // The network timestamp travels twice; a reader takes the second copy.
    static const TFieldStep form[] = {ValueStep(0),     ValueStep(1),     ValueStep(2),     ValueStep(3),
                                      ValueStep(4),     ValueStep(5),     ValueStep(6),     ValueStep(7),
                                      ValueStep(8),     kFlagStep,        TimestampStep(0), TimestampStep(1),
                                      TimestampStep(1), TimestampStep(2), TimestampStep(3), TimestampStep(4),
                                      TimestampStep(5), TimestampStep(6), TimestampStep(7), TimestampStep(8)};
    // Twenty steps: nine values, the flag step, then ten timestamps, because index 1 appears
    // twice.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TUnitEntity::TUnitEntity(const GUID& guid) : TDeviceEntity(guid, kEntityType) {
    // The base constructor receives only the entity type; the class id is set here.
    SetClassId(kClassId);
}

bool TUnitEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TUnitEntity, TDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TUnitEntity::EnumSupportedActions(TSupportedActionList& actions) const {
    // Both bounds are inclusive, so 0x501 through 0x505 adds five entries, matching
    // IsActionSupported.
    for (uint32_t action = kFirstAction; action <= kLastAction; ++action)
        AddSupportedAction(actions, action, 0, nullptr);
    return true;
}

bool TUnitEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TUnitEntity, TDeviceEntity>(*this, classId, out);
}

bool TUnitEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TUnitEntity, TDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TUnitEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TUnitEntity, TDeviceEntity>(*this, other, reply, FieldGroups());
}

TConnectionInfo TUnitEntity::GetConnectionInfo() const {
    TConnectionInfo info;
    info.IpAddress = Unit.UnitIpAddress;
    info.Port = Unit.UnitPort;
    // The cast keeps only the low byte: a connection type of 0x102 reports 2.
    info.ConnectionType = static_cast<uint8_t>(Unit.UnitConnectionType);
    return info;
}

TAttachEntityList& TUnitEntity::GetAttachedEntities(TAttachEntityList& list) const {
    // Assigns over list, so any entries the caller put in it are dropped. In the test, a list
    // holding one entry comes back holding the unit's two.
    list = AttachEntityList;
    return list;
}

bool TUnitEntity::RemoveAttachedEntity(const GUID& guid) {
    (void)AttachEntityList.Remove(guid);  // a GUID not listed changes nothing but the presence
    // Passing the member to its own setter is what raises the presence bit. This runs even when
    // Remove found nothing.
    SetAttachEntityList(AttachEntityList);
    return true;
}

void TUnitEntity::SetUnit(const TUnitInfo& unit) {
    GetFieldMask().SetUnitField(true);
    Unit = unit;
}

void TUnitEntity::SetNetwork(const TUnitNetwork& network) {
    GetFieldMask().SetNetworkField(true);
    Network = network;
}

void TUnitEntity::SetUnitVideo(const TUnitVideo& video) {
    GetFieldMask().SetSaturationField(true);
    UnitVideo = video;
}

void TUnitEntity::SetRF(bool isUnitRF, const TUnitRF& rf) {
    GetFieldMask().SetRFField(true);
    // The flag and the radio values are stored together even when the flag is false; streaming and
    // copying then skip the values.
    IsUnitRF = isUnitRF;
    RF = rf;
}

void TUnitEntity::SetFirmwareVersion(const WCHAR* version) {
    GetFieldMask().SetFirmwareVersionField(true);
    FirmwareVersion = version;
}

void TUnitEntity::SetProductType(const WCHAR* product) {
    GetFieldMask().SetProductTypeField(true);
    ProductType = product;
}

void TUnitEntity::SetAudio(bool isAudio, uint32_t audioMode) {
    GetFieldMask().SetAudioField(true);
    IsAudio = isAudio;
    AudioMode = audioMode;
}

void TUnitEntity::SetSerialMode(int32_t mode) {
    GetFieldMask().SetSerialModeField(true);
    SerialMode = mode;
}

void TUnitEntity::SetSecurity(const TUnitSecurity& security) {
    GetFieldMask().SetSecurityField(true);
    Security = security;
}
