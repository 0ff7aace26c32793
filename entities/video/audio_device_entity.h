// TAudioDeviceEntity (class id 9): an audio device, as a network device: its compression, gain and volume,
// the description of the device, the silence detection and the mute state. One class serves entity types
// 3, 4, 17 and 18; only 3 and 4 are replicated. Video devices refer to audio devices of types 3 and 4
// through their attached-entity lists. No events, no actions.
//
// Stream form of this level: AudioComp, AudioAttr, MuteState (four bytes, tag 6), AudioDevice,
// SilenceDetect (each when present), this level's with-timestamps flag, then their timestamps in that
// order. Merge order: AudioComp, AudioAttr, AudioDevice, MuteState, SilenceDetect.
#pragma once

#include <cstdint>

#include "entities/devices/network_device_entity.h"
#include "entities/video/audio_device_settings.h"

class TAudioDeviceEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassAudioDeviceEntity;

    // The settings at their defaults, not muted, zero timestamps; none of this level's groups present.
    explicit TAudioDeviceEntity(const GUID& guid, uint32_t entityType = kEntityTypeNone);
    ~TAudioDeviceEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Only entity types 3 and 4 are replicated.
    bool IsReplicated() const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TAudioCompression& GetAudioComp() const { return AudioComp; }
    const TAudioAttributes& GetAudioAttr() const { return AudioAttr; }
    const TAudioDeviceInfo& GetAudioDevice() const { return AudioDevice; }
    const TSilenceDetection& GetSilenceDetect() const { return SilenceDetect; }
    bool GetMuteState() const { return MuteState; }

    // Setters mark the group present and store the value; the timestamp is not touched.
    const TAudioCompression& SetAudioComp(const TAudioCompression& compression);
    const TAudioAttributes& SetAudioAttr(const TAudioAttributes& attributes);
    const TAudioDeviceInfo& SetAudioDevice(const TAudioDeviceInfo& device);
    const TSilenceDetection& SetSilenceDetect(const TSilenceDetection& detection);
    void SetMuteState(bool muted);

    const TDateTime& GetAudioCompTimestamp() const { return AudioCompTimestamp; }
    const TDateTime& GetAudioAttrTimestamp() const { return AudioAttrTimestamp; }
    const TDateTime& GetAudioDeviceTimestamp() const { return AudioDeviceTimestamp; }
    const TDateTime& GetSilenceDetectTimestamp() const { return SilenceDetectTimestamp; }
    const TDateTime& GetMuteStateTimestamp() const { return MuteStateTimestamp; }
    void SetAudioCompTimestamp(TDateTime t) { AudioCompTimestamp = t; }
    void SetAudioAttrTimestamp(TDateTime t) { AudioAttrTimestamp = t; }
    void SetAudioDeviceTimestamp(TDateTime t) { AudioDeviceTimestamp = t; }
    void SetSilenceDetectTimestamp(TDateTime t) { SilenceDetectTimestamp = t; }
    void SetMuteStateTimestamp(TDateTime t) { MuteStateTimestamp = t; }

protected:
    TAudioCompression AudioComp;
    TAudioAttributes AudioAttr;
    TAudioDeviceInfo AudioDevice;
    TSilenceDetection SilenceDetect;
    bool MuteState = false;
    TDateTime AudioCompTimestamp;
    TDateTime AudioAttrTimestamp;
    TDateTime AudioDeviceTimestamp;
    TDateTime SilenceDetectTimestamp;
    TDateTime MuteStateTimestamp;

private:
    static const TFieldGroupLevel<TAudioDeviceEntity>& FieldGroups();
};
