/*
 * Implements the keyboard level. One static table pairs each of the five members with its
 * timestamp and mask bit, and a step list fixes their stream order. Stream, CastTo, CopyFrom and
 * Reconcile each hand that table to the shared level templates, with TEntity as the base. Each
 * setter sets its group's presence bit and then stores the value.
 */
#include "entities/control/keyboard_entity.h"

#include "core/field_group.h"

// Built once on the first call as function-local statics. ValueStep(n) and TimestampStep(n) name
// entries of this array by index, so reordering the array reorders the stream.
const TFieldGroupLevel<TKeyboardEntity>& TKeyboardEntity::FieldGroups() {
    using E = TKeyboardEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::ProtocolId, &E::ProtocolIdTStamp>(TFieldMask::kProtocolIdField)
            .StreamedBy([](E& e, TTypedStream& s, bool w, uint32_t) {
                // The byte goes out as a 32-bit value. On read the whole word comes in and is cast
                // back, so 0x1FF becomes 0xFF.
                int32_t widened = e.ProtocolId;
                StreamField(s, widened, w, 0);
                if (!w) e.ProtocolId = static_cast<uint8_t>(widened);
            }),
        FieldGroup<E, &E::KeyboardAddress, &E::KeyboardAddressTStamp>(TFieldMask::kKeyboardAddressField),
        FieldGroup<E, &E::User, &E::UserTStamp>(TFieldMask::kKeyboardUserField),
        FieldGroup<E, &E::MonitorList, &E::MonitorListTStamp>(TFieldMask::kMonitorListField),
        FieldGroup<E, &E::SerialPort, &E::SerialPortTStamp>(TFieldMask::kKeyboardSerialPortField),
    };
    // The flag comes first, then the five values, then the five timestamps, each set in array
    // order.
    static const TFieldStep form[] = {kFlagStep,        ValueStep(0),     ValueStep(1),     ValueStep(2),
                                      ValueStep(3),     ValueStep(4),     TimestampStep(0), TimestampStep(1),
                                      TimestampStep(2), TimestampStep(3), TimestampStep(4)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

// The base is built with entity type 25, and then the class id is set to this level's.
TKeyboardEntity::TKeyboardEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TKeyboardEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TKeyboardEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TKeyboardEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TKeyboardEntity, TEntity>(*this, classId, out);
}

bool TKeyboardEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TKeyboardEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TKeyboardEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TKeyboardEntity, TEntity>(*this, other, reply, FieldGroups());
}

void TKeyboardEntity::SetProtocolId(uint8_t protocol) {
    // Presence is set before the value is stored. Neither step touches ProtocolIdTStamp, and the
    // other setters below follow the same pattern.
    GetFieldMask().SetProtocolIdField(true);
    ProtocolId = protocol;
}

void TKeyboardEntity::SetKeyboardAddress(uint32_t address) {
    GetFieldMask().SetKeyboardAddressField(true);
    KeyboardAddress = address;
}

void TKeyboardEntity::SetUser(const GUID& user) {
    GetFieldMask().SetKeyboardUserField(true);
    User = user;
}

void TKeyboardEntity::SetMonitorList(const TGuidList& monitors) {
    GetFieldMask().SetMonitorListField(true);
    MonitorList = monitors;
}

void TKeyboardEntity::SetSerialPort(const GUID& port) {
    GetFieldMask().SetKeyboardSerialPortField(true);
    SerialPort = port;
}
