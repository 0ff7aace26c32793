// TVRUVTUEntity (class id 33, entity type 28): two references, VRUGuid and VTUGuid, as a network device.
// The replicator leaves it alone.
//
// Stream form of this level: VRUGuid, VTUGuid (tag 8 each, when present), this level's with-timestamps
// flag, then their timestamps.
#pragma once

#include <cstdint>

#include "entities/devices/network_device_entity.h"

class TVRUVTUEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassVRUVTUEntity;
    static constexpr uint32_t kEntityType = 28;

    // Two null references, zero timestamps; none of this level's groups present.
    explicit TVRUVTUEntity(const GUID& guid);
    ~TVRUVTUEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool IsReplicated() const override { return false; }
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const GUID& GetVRUGuid() const { return VRUGuid; }
    const GUID& GetVTUGuid() const { return VTUGuid; }
    // Setters mark their group present; the timestamp is not touched.
    void SetVRUGuid(const GUID& guid);
    void SetVTUGuid(const GUID& guid);

    const TDateTime& GetVRUGuidTimestamp() const { return VRUGuidTimestamp; }
    const TDateTime& GetVTUGuidTimestamp() const { return VTUGuidTimestamp; }
    void SetVRUGuidTimestamp(TDateTime t) { VRUGuidTimestamp = t; }
    void SetVTUGuidTimestamp(TDateTime t) { VTUGuidTimestamp = t; }

protected:
    GUID VRUGuid = GUID_NULL;
    GUID VTUGuid = GUID_NULL;
    TDateTime VRUGuidTimestamp;
    TDateTime VTUGuidTimestamp;

private:
    static const TFieldGroupLevel<TVRUVTUEntity>& FieldGroups();
};
