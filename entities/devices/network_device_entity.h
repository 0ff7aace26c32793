// TNetworkDeviceEntity (class id 5): a device reached over the network. It adds to the device base the
// device's network settings (TDeviceNetwork), the decoders it feeds (DecoderList) and the connection type
// in use. Serial ports, joysticks, video, PTZ and audio devices, I/O pins, scripts and sequences derive
// from it; the class-id factory makes a plain one with entity type 254 (none).
//
// Stream form of this level: CurrentConnectionType (tag 1), DeviceNetwork, DecoderList (each when
// present), this level's with-timestamps flag, then the timestamps in that same order. Merge order:
// DeviceNetwork, DecoderList, CurrentConnectionType.
#pragma once

#include <cstdint>

#include "core/guid_list.h"
#include "entities/devices/device_entity.h"

class TTypedStream;

// The network settings of a device: a value member without class id.
struct TDeviceNetwork {
    // Bit set of the connection types the device supports.
    uint8_t SupportedConnectionType = 0;
    uint8_t WantedConnectionType = 0xFF;
    // IPv4 address.
    uint32_t LocalIP = 0;
    uint16_t Port = 0;
    uint16_t TCPPort = 0;
    // Carried by copy and stream only; it has no stored value.
    uint32_t ExtraValue = 0;
    // Multicast is relayed by a gateway.
    bool MulticastByGateway = false;

    // LocalIP (tag 3), Port and TCPPort (tag 2), ExtraValue (tag 3), SupportedConnectionType and
    // WantedConnectionType (tag 1), MulticastByGateway (tag 12): not the declaration order. True.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TDeviceNetwork&) const = default;
};

class TNetworkDeviceEntity : public TDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassNetworkDeviceEntity;

    // Default network settings, no decoders, connection type 0, zero timestamps; none of this level's
    // groups present.
    explicit TNetworkDeviceEntity(const GUID& guid, uint32_t entityType = kEntityTypeNone);
    ~TNetworkDeviceEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TDeviceNetwork& GetDeviceNetwork() const { return DeviceNetwork; }
    const TGuidList& GetDecoderList() const { return DecoderList; }
    uint8_t GetCurrentConnectionType() const { return CurrentConnectionType; }
    // True when SupportedConnectionType and mask have a bit in common.
    bool IsConnectionTypeSupported(uint8_t mask) const {
        return (DeviceNetwork.SupportedConnectionType & mask) != 0;
    }

    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetDeviceNetwork(const TDeviceNetwork& network);
    TGuidList& SetDecoderList(const TGuidList& decoders);
    void SetCurrentConnectionType(uint8_t type);

    const TDateTime& GetDeviceNetworkTimestamp() const { return DeviceNetworkTimestamp; }
    const TDateTime& GetDecoderListTimestamp() const { return DecoderListTimestamp; }
    const TDateTime& GetCurrentConnectionTypeTimestamp() const { return CurrentConnectionTypeTimestamp; }
    void SetDeviceNetworkTimestamp(TDateTime t) { DeviceNetworkTimestamp = t; }
    void SetDecoderListTimestamp(TDateTime t) { DecoderListTimestamp = t; }
    void SetCurrentConnectionTypeTimestamp(TDateTime t) { CurrentConnectionTypeTimestamp = t; }

protected:
    TDeviceNetwork DeviceNetwork;
    TGuidList DecoderList;
    uint8_t CurrentConnectionType = 0;
    TDateTime DeviceNetworkTimestamp;
    TDateTime DecoderListTimestamp;
    TDateTime CurrentConnectionTypeTimestamp;

private:
    static const TFieldGroupLevel<TNetworkDeviceEntity>& FieldGroups();
};
