/*
 * Implements the serial port entity's level as a table of four field groups (port, channel,
 * loopback, line driver), each tying a value, its timestamp and a mask bit, plus a stream form
 * that orders them. Streaming, copying and reconciling all go to shared level templates with the
 * network-device level below, and each reads the same static table. The setters only flag and
 * store. The type-30 class reuses everything and changes only its class id and cast level.
 */
#include "entities/devices/serial_port_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

const TFieldGroupLevel<TSerialPortEntity>& TSerialPortEntity::FieldGroups() {
    using E = TSerialPortEntity;
    // The order of this array is the merge order, and it gives the indices the stream form uses: 0
    // port, 1 channel, 2 loopback, 3 line driver.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::SerialPort, &E::SerialTimestamp>(TFieldMask::kSerialPortField),
        FieldGroup<E, &E::SerialChannel, &E::ChannelTimestamp>(TFieldMask::kSerialChannelField),
        FieldGroup<E, &E::SerialLoopback, &E::SerialLoopbackTimestamp>(TFieldMask::kSerialLoopbackField)
            .StreamedBy([](E& e, TTypedStream& stream, bool bWrite, uint32_t) {
                // Only 1 means looped back; a reader stores 0 or 1.
                bool looped = e.SerialLoopback == 1;
                // On write the bool is true only for a stored 1, so 2 travels as false and reads
                // back as 0. On read the stream overwrites the bool before it is mapped back.
                StreamField(stream, looped, bWrite, 0);
                if (!bWrite) e.SerialLoopback = looped ? 1 : 0;
            }),
        FieldGroup<E, &E::SerialLineDriver, &E::SerialLineDriverTimestamp>(
            TFieldMask::kSerialLineDriverField),
    };
    // The numbers are indices into the group array, so reordering that array without renumbering
    // here changes the bytes written.
    static const TFieldStep form[] = {ValueStep(2),     ValueStep(3),     ValueStep(0),
                                      ValueStep(1),     kFlagStep,        TimestampStep(2),
                                      TimestampStep(3), TimestampStep(0), TimestampStep(1)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TSerialPortEntity::TSerialPortEntity(const GUID& guid, uint32_t entityType)
    : TNetworkDeviceEntity(guid, entityType) {
    // Overwrites the class id the network-device constructor set. The type-30 constructor
    // overwrites it once more.
    SetClassId(kClassId);
}

bool TSerialPortEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TSerialPortEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TSerialPortEntity::EnumSupportedEvents(TEventList& events) const {
    events.Add(kEventId, 0, nullptr);
    return true;
}

bool TSerialPortEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TSerialPortEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TSerialPortEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TSerialPortEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TSerialPortEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TSerialPortEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

void TSerialPortEntity::SetSerialChannel(const TSerialChannelSettings& channel) {
    GetFieldMask().SetSerialChannelField(true);
    SerialChannel = channel;
}

void TSerialPortEntity::SetSerialPort(const TSerialPortSettings& port) {
    GetFieldMask().SetSerialPortField(true);
    SerialPort = port;
}

void TSerialPortEntity::SetSerialLoopback(uint32_t loopback) {
    GetFieldMask().SetSerialLoopbackField(true);
    SerialLoopback = loopback;
}

void TSerialPortEntity::SetSerialLineDriver(uint32_t lineDriver) {
    GetFieldMask().SetSerialLineDriverField(true);
    SerialLineDriver = lineDriver;
}

TSerialPortType30Entity::TSerialPortType30Entity(const GUID& guid) : TSerialPortEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

// Chains to the serial port level, so the type-30 entity answers its own id and every id a serial
// port answers.
bool TSerialPortType30Entity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TSerialPortType30Entity, TSerialPortEntity>(*this, classId, out);
}
