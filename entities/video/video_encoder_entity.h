// TVideoEncoderEntity (class id 7, entity type 1): a video input of an encoder, as a video device: its
// picture adjustments (VidAttribut), its compression (VidCompression) and whether it runs a second encoder
// (DualEncoder). It refers to its PTZ motor through its attached-entity list.
//
// Stream form of this level: VidCompression, VidAttribut, DualEncoder (tag 12; each when present), this
// level's with-timestamps flag, then their timestamps in that order; the merge order is the same.
#pragma once

#include <cstdint>

#include "entities/video/video_attributes.h"
#include "entities/video/video_compression.h"
#include "entities/video/video_device_entity.h"

class TVideoEncoderEntity : public TVideoDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassVideoEncoderEntity;
    static constexpr uint32_t kEntityType = 1;
    // The entity type of the PTZ motor an encoder refers to.
    static constexpr uint32_t kPtzMotorType = 5;

    // Default attributes and compression, no second encoder, zero timestamps; none of this level's groups
    // present.
    explicit TVideoEncoderEntity(const GUID& guid);
    ~TVideoEncoderEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Actions 4, 7, 8, 13, 14, 0x502, 0x503, 0x601 and 0x602.
    bool IsActionSupported(uint32_t actionId) const override;
    // Events 0x40000008 to 0x40000010.
    bool IsEventSupported(uint32_t eventId) const override;
    // Adds 7, 8, 13, 14, 4, 0x502, 0x503, 0x601, 0x602 in that order (value 0, no notes); true.
    bool EnumSupportedActions(TSupportedActionList& actions) const override;
    // Adds the nine events in ascending order (value 0, no notes); true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TVideoAttributes& GetVidAttribut() const { return VidAttribut; }
    const TVideoCompression& GetVidCompression() const { return VidCompression; }
    bool GetDualEncoder() const { return DualEncoder; }

    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetVidAttribut(const TVideoAttributes& attributes);
    void SetVidCompression(const TVideoCompression& compression);
    void SetDualEncoder(bool dual);

    // Attaches the PTZ motor in place of any other (the null GUID only removes it) and marks the
    // attached-entity list present.
    void SetPtzMotor(const GUID& guid) { SetAttachedOfType(kPtzMotorType, guid); }
    // The first attached PTZ motor; the null GUID when there is none.
    GUID GetPtzMotor() const { return AttachedOfType(kPtzMotorType); }

    const TDateTime& GetVidAttributTimestamp() const { return VidAttributTimestamp; }
    const TDateTime& GetVidCompressionTimestamp() const { return VidCompressionTimestamp; }
    const TDateTime& GetDualEncoderTimestamp() const { return DualEncoderTimestamp; }
    void SetVidAttributTimestamp(TDateTime t) { VidAttributTimestamp = t; }
    void SetVidCompressionTimestamp(TDateTime t) { VidCompressionTimestamp = t; }
    void SetDualEncoderTimestamp(TDateTime t) { DualEncoderTimestamp = t; }

protected:
    TVideoAttributes VidAttribut;
    TVideoCompression VidCompression;
    bool DualEncoder = false;
    TDateTime VidAttributTimestamp;
    TDateTime VidCompressionTimestamp;
    TDateTime DualEncoderTimestamp;

private:
    static const TFieldGroupLevel<TVideoEncoderEntity>& FieldGroups();
};
