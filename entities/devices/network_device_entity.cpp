/*
 * Serializes and merges the network-device level. TDeviceNetwork::Stream writes its seven members
 * in a fixed wire order. FieldGroups lists three groups in merge order: index 0 is DeviceNetwork,
 * 1 is DecoderList and 2 is CurrentConnectionType. The stream form writes them in a different
 * order, as values 2, 0, 1, then the flag, then timestamps 2, 0, 1. The four virtual overrides
 * delegate to the shared level templates with TDeviceEntity as the parent. Each setter marks its
 * group present before it stores the value.
 */
#include "entities/devices/network_device_entity.h"

#include "core/field_group.h"

// Reading and writing use this same sequence, which is not the declaration order. Reordering these
// calls changes the wire layout in both directions.
bool TDeviceNetwork::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, LocalIP, bWrite, 0);
    StreamField(stream, Port, bWrite, 0);
    StreamField(stream, TCPPort, bWrite, 0);
    StreamField(stream, ExtraValue, bWrite, 0);
    StreamField(stream, SupportedConnectionType, bWrite, 0);
    StreamField(stream, WantedConnectionType, bWrite, 0);
    StreamField(stream, MulticastByGateway, bWrite, 0);
    return true;
}

const TFieldGroupLevel<TNetworkDeviceEntity>& TNetworkDeviceEntity::FieldGroups() {
    using E = TNetworkDeviceEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::DeviceNetwork, &E::DeviceNetworkTimestamp>(TFieldMask::kDeviceNetworkField),
        FieldGroup<E, &E::DecoderList, &E::DecoderListTimestamp>(TFieldMask::kDecoderListField),
        FieldGroup<E, &E::CurrentConnectionType, &E::CurrentConnectionTypeTimestamp>(
            TFieldMask::kCurrentConnectionTypeField),
    };
    // The indexes refer to the groups array above. For example, ValueStep(2) puts
    // CurrentConnectionType first in the stream even though it merges last.
    static const TFieldStep form[] = {ValueStep(2),     ValueStep(0),     ValueStep(1),    kFlagStep,
                                      TimestampStep(2), TimestampStep(0), TimestampStep(1)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TNetworkDeviceEntity::TNetworkDeviceEntity(const GUID& guid, uint32_t entityType)
    : TDeviceEntity(guid, entityType) {
    SetClassId(kClassId);
}

bool TNetworkDeviceEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TNetworkDeviceEntity, TDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TNetworkDeviceEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TNetworkDeviceEntity, TDeviceEntity>(*this, classId, out);
}

bool TNetworkDeviceEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TNetworkDeviceEntity, TDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TNetworkDeviceEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TNetworkDeviceEntity, TDeviceEntity>(*this, other, reply, FieldGroups());
}

void TNetworkDeviceEntity::SetDeviceNetwork(const TDeviceNetwork& network) {
    GetFieldMask().SetDeviceNetworkField(true);
    DeviceNetwork = network;
}

TGuidList& TNetworkDeviceEntity::SetDecoderList(const TGuidList& decoders) {
    GetFieldMask().SetDecoderListField(true);
    // Returns the stored list, so a caller can keep editing it after the presence bit is already
    // set.
    return DecoderList = decoders;
}

void TNetworkDeviceEntity::SetCurrentConnectionType(uint8_t type) {
    GetFieldMask().SetCurrentConnectionTypeField(true);
    CurrentConnectionType = type;
}
