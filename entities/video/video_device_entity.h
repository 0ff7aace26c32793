// The video device entities: network devices that deliver video. TVideoDeviceEntity (class id 6) adds to
// the network device its motion-detection settings (Motion), its archiving settings (Archiving) and the
// board or codec that produces its picture (VidDevice). TPlainVideoDeviceEntity (class id 8) adds nothing;
// TVideoDeviceType0Entity (class id 23, entity type 0) supports one event and TVideoDeviceType16Entity
// (class id 22, entity type 16) is left alone by the replicator. The video encoder (class id 7) derives
// from TVideoDeviceEntity too. All four share one stored layout.
//
// Stream form of the TVideoDeviceEntity level: Motion, Archiving, VidDevice (each when present), this
// level's with-timestamps flag, then their timestamps in that order; the merge order is the same. The
// other three classes add no groups.
#pragma once

#include <cstdint>

#include "entities/devices/network_device_entity.h"
#include "entities/video/archiving_settings.h"
#include "entities/video/board_type.h"
#include "entities/video/motion_detection.h"

class TVideoDeviceEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassVideoDeviceEntity;
    // The entity types of the audio devices a video device refers to.
    static constexpr uint32_t kAudioDeviceType3 = 3;
    static constexpr uint32_t kAudioDeviceType4 = 4;

    // The three members at their defaults, zero timestamps; none of this level's groups present.
    explicit TVideoDeviceEntity(const GUID& guid, uint32_t entityType = kEntityTypeNone);
    ~TVideoDeviceEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TMotionDetection& GetMotion() const { return Motion; }
    const TArchivingSettings& GetArchiving() const { return Archiving; }
    const TBoardType& GetVidDevice() const { return VidDevice; }

    // Setters mark the group present and store the value; the timestamp is not touched.
    const TMotionDetection& SetMotion(const TMotionDetection& motion);
    const TArchivingSettings& SetArchiving(const TArchivingSettings& archiving);
    const TBoardType& SetVidDevice(const TBoardType& board);

    // Attaches the audio device of that type in place of any other of its type (the null GUID only
    // removes them) and marks the attached-entity list present.
    void SetAudioDeviceType3(const GUID& guid) { SetAttachedOfType(kAudioDeviceType3, guid); }
    void SetAudioDeviceType4(const GUID& guid) { SetAttachedOfType(kAudioDeviceType4, guid); }
    // The first attached audio device of that type; the null GUID when there is none.
    GUID GetAudioDeviceType3() const { return AttachedOfType(kAudioDeviceType3); }
    GUID GetAudioDeviceType4() const { return AttachedOfType(kAudioDeviceType4); }

    const TDateTime& GetMotionTimestamp() const { return MotionTimestamp; }
    const TDateTime& GetArchivingTimestamp() const { return ArchivingTimestamp; }
    const TDateTime& GetVidDeviceTimestamp() const { return VidDeviceTimestamp; }
    void SetMotionTimestamp(TDateTime t) { MotionTimestamp = t; }
    void SetArchivingTimestamp(TDateTime t) { ArchivingTimestamp = t; }
    void SetVidDeviceTimestamp(TDateTime t) { VidDeviceTimestamp = t; }

protected:
    // Replaces the attached references of that type by guid (none for the null GUID); the list becomes
    // present.
    void SetAttachedOfType(uint32_t type, const GUID& guid);
    GUID AttachedOfType(uint32_t type) const;

    TMotionDetection Motion;
    TArchivingSettings Archiving;
    TBoardType VidDevice;
    TDateTime MotionTimestamp;
    TDateTime ArchivingTimestamp;
    TDateTime VidDeviceTimestamp;

private:
    static const TFieldGroupLevel<TVideoDeviceEntity>& FieldGroups();
};

class TPlainVideoDeviceEntity : public TVideoDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassPlainVideoDeviceEntity;

    explicit TPlainVideoDeviceEntity(const GUID& guid, uint32_t entityType = kEntityTypeNone);
    ~TPlainVideoDeviceEntity() override = default;

    bool CastTo(uint32_t classId, void** out) override;
};

class TVideoDeviceType0Entity : public TPlainVideoDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassVideoDeviceType0Entity;
    static constexpr uint32_t kEntityType = 0;
    // The one event it raises.
    static constexpr uint32_t kEventId = 0x4000012D;

    explicit TVideoDeviceType0Entity(const GUID& guid);
    ~TVideoDeviceType0Entity() override = default;

    bool IsEventSupported(uint32_t eventId) const override { return eventId == kEventId; }
    // Adds kEventId (value 0, no notes); true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
};

class TVideoDeviceType16Entity : public TPlainVideoDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassVideoDeviceType16Entity;
    static constexpr uint32_t kEntityType = 16;

    explicit TVideoDeviceType16Entity(const GUID& guid);
    ~TVideoDeviceType16Entity() override = default;

    bool IsReplicated() const override { return false; }
    bool CastTo(uint32_t classId, void** out) override;
};
