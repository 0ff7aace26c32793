// The audio device's store, on top of the network device: the compression, silence detection, attribute
// and device values, "MuteState", each group with its companion timestamp. Every group is read into a new
// record (a missing value keeps the record's default) and set.
#include "entities/video/audio_device_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kNumChannelValue = u"NumChannel";
constexpr const WCHAR* kAudioFormatValue = u"AudioFormat";
constexpr const WCHAR* kSamplingRateValue = u"SamplingRate";
constexpr const WCHAR* kSampleBitsValue = u"SampleBits";
constexpr const WCHAR* kAudioCompTimestamp = u"AudioCompTimestamp";
constexpr const WCHAR* kSilenceDetectModeValue = u"SilenceDetectMode";
constexpr const WCHAR* kSilenceDetectThresholdValue = u"SilenceDetectThreshold";
constexpr const WCHAR* kNbFramesToWakeValue = u"NbFramesToWake";
constexpr const WCHAR* kNbFramesToSilenceValue = u"NbFramesToSilence";
constexpr const WCHAR* kNbFramesToAdaptValue = u"NbFramesToAdapt";
constexpr const WCHAR* kSilenceDetectTimestamp = u"SilenceDetectTimestamp";
constexpr const WCHAR* kVolumeValue = u"Volume";
constexpr const WCHAR* kGainValue = u"Gain";
constexpr const WCHAR* kAudioAttrTimestamp = u"AudioAttrTimestamp";
constexpr const WCHAR* kMuteStateValue = u"MuteState";
constexpr const WCHAR* kMuteStateTimestamp = u"MuteStateTimestamp";
constexpr const WCHAR* kDeviceIdValue = u"DeviceID";
constexpr const WCHAR* kCodecTypeValue = u"CodecType";
constexpr const WCHAR* kInputTypeValue = u"InputType";
constexpr const WCHAR* kSupportedFormatValue = u"SupportedFormat";
constexpr const WCHAR* kAudioDeviceTimestamp = u"AudioDeviceTimestamp";

}  // namespace

// Reads the network device part and then the five audio groups in a fixed order; every audio read
// ignores its own result, so none of the groups can change what is returned.
bool TEntityConfigSerializer::LoadAudioDevice(TConfigStore& store, TAudioDeviceEntity& entity) {
    // Only this result is returned, so a false here means the network device part failed; missing
    // audio values are never reported.
    const bool network = LoadNetworkDevice(store, entity);
    using A = TAudioDeviceEntity;

    TAudioCompression compression;
    (void)ReadDword(store, nullptr, kNumChannelValue, compression.NumChannel);  // each missing value: default
    (void)ReadDword(store, nullptr, kAudioFormatValue, compression.AudioFormat);
    (void)ReadDword(store, nullptr, kSamplingRateValue, compression.SamplingRate);
    (void)ReadDword(store, nullptr, kSampleBitsValue, compression.SampleBits);
    entity.SetAudioComp(compression);
    // ReadTimestamp takes the setter as a member pointer, so one helper serves every group's
    // timestamp.
    ReadTimestamp(store, kAudioCompTimestamp, entity, &A::SetAudioCompTimestamp);

    // Silence detection follows the same pattern: five dwords into a fresh record, the record set
    // on the entity, then the group's timestamp.
    TSilenceDetection silence;
    (void)ReadDword(store, nullptr, kSilenceDetectModeValue, silence.SilenceDetectMode);
    (void)ReadDword(store, nullptr, kSilenceDetectThresholdValue, silence.SilenceDetectThreshold);
    (void)ReadDword(store, nullptr, kNbFramesToWakeValue, silence.NbFramesToWake);
    (void)ReadDword(store, nullptr, kNbFramesToSilenceValue, silence.NbFramesToSilence);
    (void)ReadDword(store, nullptr, kNbFramesToAdaptValue, silence.NbFramesToAdapt);
    entity.SetSilenceDetect(silence);
    ReadTimestamp(store, kSilenceDetectTimestamp, entity, &A::SetSilenceDetectTimestamp);

    TAudioAttributes attributes;
    // The volume is read as 16 bits; when it is missing, attributes.Volume keeps the record's
    // default instead of being widened.
    uint16_t volume = 0;
    // A 16-bit volume fills both halves of the field, as peers expect it.
    if (ReadDword(store, nullptr, kVolumeValue, volume))
        attributes.Volume = (uint32_t{volume} << 16) | volume;
    (void)ReadDword(store, nullptr, kGainValue, attributes.Gain);
    entity.SetAudioAttr(attributes);
    ReadTimestamp(store, kAudioAttrTimestamp, entity, &A::SetAudioAttrTimestamp);

    bool muted = false;  // missing: not muted
    (void)ReadDword(store, nullptr, kMuteStateValue, muted);
    entity.SetMuteState(muted);
    ReadTimestamp(store, kMuteStateTimestamp, entity, &A::SetMuteStateTimestamp);

    TAudioDeviceInfo device;
    (void)ReadDword(store, nullptr, kDeviceIdValue, device.DeviceID);
    (void)ReadDword(store, nullptr, kCodecTypeValue, device.CodecType);
    (void)ReadDword(store, nullptr, kInputTypeValue, device.InputType);
    (void)ReadDword(store, nullptr, kSupportedFormatValue, device.SupportedFormat);
    entity.SetAudioDevice(device);
    ReadTimestamp(store, kAudioDeviceTimestamp, entity, &A::SetAudioDeviceTimestamp);
    return network;
}

// Saves the network device part, then each audio group whose field-mask bit is set, together with
// its timestamp; groups whose bit is clear keep whatever values the store already held.
bool TEntityConfigSerializer::SaveAudioDevice(TConfigStore& store, const TAudioDeviceEntity& entity) {
    // The network device result seeds the tally, so its failure makes this save return false too.
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasAudioCompField()) {
        const TAudioCompression& compression = entity.GetAudioComp();
        writes(store.SetDword(nullptr, kNumChannelValue, compression.NumChannel));
        writes(store.SetDword(nullptr, kAudioFormatValue, compression.AudioFormat));
        writes(store.SetDword(nullptr, kSamplingRateValue, compression.SamplingRate));
        writes(store.SetDword(nullptr, kSampleBitsValue, compression.SampleBits));
        writes(SetTimestamp(store, nullptr, kAudioCompTimestamp, entity.GetAudioCompTimestamp()));
    }
    if (mask.HasSilenceDetectField()) {
        const TSilenceDetection& silence = entity.GetSilenceDetect();
        writes(store.SetDword(nullptr, kSilenceDetectModeValue, silence.SilenceDetectMode));
        writes(store.SetDword(nullptr, kSilenceDetectThresholdValue, silence.SilenceDetectThreshold));
        writes(store.SetDword(nullptr, kNbFramesToWakeValue, silence.NbFramesToWake));
        writes(store.SetDword(nullptr, kNbFramesToSilenceValue, silence.NbFramesToSilence));
        writes(store.SetDword(nullptr, kNbFramesToAdaptValue, silence.NbFramesToAdapt));
        writes(SetTimestamp(store, nullptr, kSilenceDetectTimestamp, entity.GetSilenceDetectTimestamp()));
    }
    if (mask.HasAudioAttrField()) {
        // The stored volume is 16 bits wide.
        writes(store.SetDword(nullptr, kVolumeValue, entity.GetAudioAttr().Volume & 0xFFFF));
        writes(store.SetDword(nullptr, kGainValue, entity.GetAudioAttr().Gain));
        writes(SetTimestamp(store, nullptr, kAudioAttrTimestamp, entity.GetAudioAttrTimestamp()));
    }
    if (mask.HasMuteStateField()) {
        // The mute flag is stored as dword 1 or 0 and read back into a bool.
        writes(store.SetDword(nullptr, kMuteStateValue, entity.GetMuteState() ? 1 : 0));
        writes(SetTimestamp(store, nullptr, kMuteStateTimestamp, entity.GetMuteStateTimestamp()));
    }
    if (mask.HasAudioDeviceField()) {
        const TAudioDeviceInfo& device = entity.GetAudioDevice();
        // DeviceID is cast to an unsigned dword for storing.
        writes(store.SetDword(nullptr, kDeviceIdValue, static_cast<uint32_t>(device.DeviceID)));
        writes(store.SetDword(nullptr, kCodecTypeValue, device.CodecType));
        writes(store.SetDword(nullptr, kInputTypeValue, device.InputType));
        writes(store.SetDword(nullptr, kSupportedFormatValue, device.SupportedFormat));
        writes(SetTimestamp(store, nullptr, kAudioDeviceTimestamp, entity.GetAudioDeviceTimestamp()));
    }
    // One failed write does not stop the others; the result is false if any wrapped write failed.
    return writes.Ok();
}
