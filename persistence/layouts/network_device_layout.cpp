// The network device's store, on top of the device base: the six network values with
// "DeviceNetworkTimestamp", "CurrentConnectionType" with its timestamp, and the decoders as a GUID list in
// folder "DecoderList" with "DecoderListTimestamp". ExtraValue is not stored.
#include "entities/devices/network_device_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kLocalIpValue = u"LocalIP";
constexpr const WCHAR* kPortValue = u"Port";
constexpr const WCHAR* kTcpPortValue = u"TCPPort";
constexpr const WCHAR* kSupportedConnectionTypeValue = u"SupportedConnectionType";
constexpr const WCHAR* kWantedConnectionTypeValue = u"WantedConnectionType";
constexpr const WCHAR* kMulticastByGatewayValue = u"MulticastByGateway";
constexpr const WCHAR* kDeviceNetworkTimestamp = u"DeviceNetworkTimestamp";
constexpr const WCHAR* kCurrentConnectionTypeValue = u"CurrentConnectionType";
constexpr const WCHAR* kCurrentConnectionTypeTimestamp = u"CurrentConnectionTypeTimestamp";
constexpr const WCHAR* kDecoderListFolder = u"DecoderList";
constexpr const WCHAR* kDecoderListTimestamp = u"DecoderListTimestamp";

// A dword at the root cut to the field's width; a missing value leaves the field as it is.
template <class Field>
void ReadNarrowed(TConfigStore& store, const WCHAR* name, Field& field) {
    uint32_t value = 0;
    if (store.GetDword(nullptr, name, &value)) field = static_cast<Field>(value);
}

}  // namespace

bool TEntityConfigSerializer::LoadNetworkDevice(TConfigStore& store, TNetworkDeviceEntity& entity) {
    const bool device = LoadDevice(store, entity);

    // Read over the entity's current values, and set whatever was read.
    TDeviceNetwork network = entity.GetDeviceNetwork();
    ReadNarrowed(store, kLocalIpValue, network.LocalIP);
    ReadNarrowed(store, kPortValue, network.Port);
    ReadNarrowed(store, kTcpPortValue, network.TCPPort);
    ReadNarrowed(store, kSupportedConnectionTypeValue, network.SupportedConnectionType);
    ReadNarrowed(store, kWantedConnectionTypeValue, network.WantedConnectionType);
    uint8_t multicast = network.MulticastByGateway ? 1 : 0;
    ReadNarrowed(store, kMulticastByGatewayValue, multicast);
    network.MulticastByGateway = multicast != 0;
    entity.SetDeviceNetwork(network);
    ReadTimestamp(store, kDeviceNetworkTimestamp, entity, &TNetworkDeviceEntity::SetDeviceNetworkTimestamp);

    uint32_t connectionType = 0;
    if (store.GetDword(nullptr, kCurrentConnectionTypeValue, &connectionType))
        entity.SetCurrentConnectionType(static_cast<uint8_t>(connectionType));
    ReadTimestamp(store, kCurrentConnectionTypeTimestamp, entity,
                  &TNetworkDeviceEntity::SetCurrentConnectionTypeTimestamp);

    // What is stored replaces the list, which is empty when nothing is.
    TGuidList decoders;
    (void)LoadGuidList(decoders, store, kDecoderListFolder);  // a missing folder is an empty list
    entity.SetDecoderList(decoders);
    ReadTimestamp(store, kDecoderListTimestamp, entity, &TNetworkDeviceEntity::SetDecoderListTimestamp);
    return device;
}

bool TEntityConfigSerializer::SaveNetworkDevice(TConfigStore& store, const TNetworkDeviceEntity& entity) {
    TStoreWrites writes(SaveDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasDeviceNetworkField()) {
        const TDeviceNetwork& network = entity.GetDeviceNetwork();
        writes(store.SetDword(nullptr, kLocalIpValue, network.LocalIP));
        writes(store.SetDword(nullptr, kPortValue, network.Port));
        writes(store.SetDword(nullptr, kTcpPortValue, network.TCPPort));
        writes(store.SetDword(nullptr, kSupportedConnectionTypeValue, network.SupportedConnectionType));
        writes(store.SetDword(nullptr, kWantedConnectionTypeValue, network.WantedConnectionType));
        writes(store.SetDword(nullptr, kMulticastByGatewayValue, network.MulticastByGateway ? 1 : 0));
        writes(SetTimestamp(store, nullptr, kDeviceNetworkTimestamp, entity.GetDeviceNetworkTimestamp()));
    }
    if (mask.HasCurrentConnectionTypeField()) {
        writes(store.SetDword(nullptr, kCurrentConnectionTypeValue, entity.GetCurrentConnectionType()));
        writes(SetTimestamp(store, nullptr, kCurrentConnectionTypeTimestamp,
                            entity.GetCurrentConnectionTypeTimestamp()));
    }
    if (mask.HasDecoderListField()) {
        writes(SaveGuidList(entity.GetDecoderList(), store, kDecoderListFolder));
        writes(SetTimestamp(store, nullptr, kDecoderListTimestamp, entity.GetDecoderListTimestamp()));
    }
    return writes.Ok();
}
