// TPtzMotorEntity (class id 13, entity type 5): a pan-tilt-zoom motor, as a network device: its camera
// number, its PTZ type, its preset, pattern and auxiliary name tables and the application that holds its
// lock (AppLockGuid). A video encoder refers to its motor through its attached-entity list. It raises four
// events and supports no action.
//
// Stream form of this level: CameraNumber (tag 6), the preset, pattern and auxiliary maps, PtzType (tag
// 1), AppLockGuid (tag 8) (each when present), this level's with-timestamps flag, then their timestamps
// in that order; the merge order is the same.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"
#include "entities/devices/network_device_entity.h"
#include "entities/video/ptz_map.h"

// TPtzType (class id 81): the kind of PTZ protocol, one byte (tag 1). It travels only inside its motor (no
// factory builds it).
class TPtzType : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassPtzType;

    TPtzType() : TStreamable(kClassId) {}
    explicit TPtzType(uint8_t type) : TStreamable(kClassId), PtzType(type) {}
    TPtzType(const TPtzType& other) = default;
    TPtzType& operator=(const TPtzType& other) = default;
    ~TPtzType() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    uint8_t PtzType = 0;
};

class TPtzMotorEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassPtzMotorEntity;
    static constexpr uint32_t kEntityType = 5;
    // Its events, 0x400001F5 to 0x400001F8.
    static constexpr uint32_t kFirstEvent = 0x400001F5;
    static constexpr uint32_t kLastEvent = 0x400001F8;

    // Empty maps, type 0, camera 0, the null lock holder, zero timestamps; none of this level's groups
    // present.
    explicit TPtzMotorEntity(const GUID& guid);
    ~TPtzMotorEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool IsEventSupported(uint32_t eventId) const override {
        return eventId >= kFirstEvent && eventId <= kLastEvent;
    }
    // Adds the four events in ascending order (value 0, no notes); true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    uint32_t GetCameraNumber() const { return CameraNumber; }
    const TPtzPresetMap& GetPtzPresetMap() const { return PtzPresetMap; }
    const TPtzPatternMap& GetPtzPatternMap() const { return PtzPatternMap; }
    const TPtzAuxMap& GetPtzAuxMap() const { return PtzAuxMap; }
    const TPtzType& GetPtzType() const { return PtzType; }
    GUID GetAppLockGuid() const { return AppLockGuid; }

    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetCameraNumber(uint32_t camera);
    void SetPtzPresetMap(const TPtzPresetMap& map);
    void SetPtzPatternMap(const TPtzPatternMap& map);
    void SetPtzAuxMap(const TPtzAuxMap& map);
    void SetPtzType(const TPtzType& type);
    void SetAppLockGuid(const GUID& application);

    const TDateTime& GetCameraNumberTimestamp() const { return CameraNumberTimestamp; }
    const TDateTime& GetPtzPresetMapTimestamp() const { return PtzPresetMapTimestamp; }
    const TDateTime& GetPtzPatternMapTimestamp() const { return PtzPatternMapTimestamp; }
    const TDateTime& GetPtzAuxMapTimestamp() const { return PtzAuxMapTimestamp; }
    const TDateTime& GetPtzTypeTimestamp() const { return PtzTypeTimestamp; }
    const TDateTime& GetAppLockTimestamp() const { return AppLockTimestamp; }
    void SetCameraNumberTimestamp(TDateTime t) { CameraNumberTimestamp = t; }
    void SetPtzPresetMapTimestamp(TDateTime t) { PtzPresetMapTimestamp = t; }
    void SetPtzPatternMapTimestamp(TDateTime t) { PtzPatternMapTimestamp = t; }
    void SetPtzAuxMapTimestamp(TDateTime t) { PtzAuxMapTimestamp = t; }
    void SetPtzTypeTimestamp(TDateTime t) { PtzTypeTimestamp = t; }
    void SetAppLockTimestamp(TDateTime t) { AppLockTimestamp = t; }

protected:
    uint32_t CameraNumber = 0;
    TPtzPresetMap PtzPresetMap;
    TPtzPatternMap PtzPatternMap;
    TPtzAuxMap PtzAuxMap;
    TPtzType PtzType;
    GUID AppLockGuid = GUID_NULL;
    TDateTime CameraNumberTimestamp;
    TDateTime PtzPresetMapTimestamp;
    TDateTime PtzPatternMapTimestamp;
    TDateTime PtzAuxMapTimestamp;
    TDateTime PtzTypeTimestamp;
    TDateTime AppLockTimestamp;

private:
    static const TFieldGroupLevel<TPtzMotorEntity>& FieldGroups();
};
