// The audio device entity and its settings records.
#include "entities/video/audio_device_entity.h"

#include <gtest/gtest.h>

#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "entities/video/video_entities_test_support.h"

using namespace streamable_test;
using namespace device_test;

namespace {

// Tests TAudioDeviceEntity against golden byte streams, its type and cast rules, the value rules
// of its settings records and its per-group merge table. The fixture registers the entity classes
// once per suite, before any test builds or reads an entity. Every expected stream starts with the
// prefix NetworkLevels builds, followed by the audio entity's own bytes.
class AudioDeviceEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Streams a TNetworkDeviceEntity that has the audio entity's guid, copied values and field mask,
// using the same flags; Streamed(audio, flags) is expected to begin with exactly these bytes.
Bytes NetworkLevels(const TAudioDeviceEntity& entity, uint32_t flags) {
    TNetworkDeviceEntity lower(entity.GetGuid());
    lower.CopyFrom(entity, false);
    // Assigned after CopyFrom, so the prefix is written under the audio entity's mask whatever
    // CopyFrom leaves there.
    lower.GetFieldMask() = entity.GetFieldMask();
    return Streamed(lower, flags);
}

}  // namespace

TEST_F(AudioDeviceEntity, FullGoldenStreamWithTheFourByteMuteState) {
    TAudioDeviceEntity audio(kDeviceGuid, 3);
    FillAudioDevice(audio);
    // Compression, attributes, mute state (tag 6) before the device description, silence detection.
    const Bytes expected =
        Join({NetworkLevels(audio, 1), Hex("01 02  01 05  01 02  03 08 00 00 00"),
              Hex("03 BC 02 00 00  03 40 9C 40 9C"), Hex("06 01 00 00 00"),
              Hex("06 03 00 00 00  01 04  03 0F 00 00 00  01 01"),
              Hex("03 14 00 00 00  03 06 00 00 00  03 78 00 00 00  03 EE 02 00 00  01 01"), Hex("0C 01  07"),
              Ticks(Stamp(110)), Hex("07"), Ticks(Stamp(111)), Hex("07"), Ticks(Stamp(114)), Hex("07"),
              Ticks(Stamp(112)), Hex("07"), Ticks(Stamp(113))});
    EXPECT_EQ(Streamed(audio, 1), expected);
    ExpectTravelsWhole(audio);

    // Any value other than 0 reads as muted; a bool where the four bytes belong is a malformed stream.
    TAudioDeviceEntity muteOnly(kGuidA, 4);
    muteOnly.SetMuteState(false);
    Bytes written = Streamed(muteOnly, 0);
    const Bytes tail = Hex("06 00 00 00 00  0C 00");
    // Pins the layout before patching: the stream ends with these seven bytes, so written.size() -
    // 7 is where the tail starts.
    ASSERT_EQ(Bytes(written.end() - 7, written.end()), tail);
    // The byte after the tail's first byte is the first of the mute state's four value bytes; 7
    // makes the value nonzero without changing its length.
    written[written.size() - 6] = 0x07;
    TAudioDeviceEntity read(GUID_NULL);
    ASSERT_TRUE(ReadInto(read, written));
    EXPECT_TRUE(read.GetMuteState());
    // Drops the seven-byte tail and appends four other bytes, so the mute state loses its
    // four-byte form and ReadInto must throw rather than return false.
    Bytes asBool(written.begin(), written.end() - 7);
    asBool.insert(asBool.end(), {0x0C, 0x01, 0x0C, 0x00});
    TAudioDeviceEntity wrong(GUID_NULL);
    EXPECT_THROW(ReadInto(wrong, asBool), TVexaException);
}

TEST_F(AudioDeviceEntity, TypesAndReplication) {
    // Only 3 and 4 replicate; 17, 18 and kEntityTypeNone still build with the same class id.
    for (uint32_t type : {3u, 4u, 17u, 18u, kEntityTypeNone}) {
        const TAudioDeviceEntity audio(kGuidA, type);
        EXPECT_EQ(audio.GetClassId(), kClassAudioDeviceEntity);
        EXPECT_EQ(audio.GetEntityType(), type);
        EXPECT_EQ(audio.IsReplicated(), type == 3 || type == 4) << type;
        EXPECT_FALSE(audio.IsEventSupported(0));
        EXPECT_FALSE(audio.IsActionSupported(0));
    }
    TAudioDeviceEntity audio(kGuidA, 3);
    for (uint32_t id : {9u, 5u, 24u, 2u}) {
        void* out = nullptr;
        EXPECT_TRUE(audio.CastTo(id, &out)) << id;
    }
    void* out = nullptr;
    EXPECT_FALSE(audio.CastTo(kClassVideoDeviceEntity, &out));
    // With flags 0 and default values, the audio entity adds two bytes after the network-level
    // prefix.
    EXPECT_EQ(Streamed(audio, 0), Join({NetworkLevels(audio, 0), Hex("0C 00")}));
}

TEST_F(AudioDeviceEntity, SettingsRecords) {
    TAudioDeviceInfo device;
    // A fresh record has input type 2 and codec type 0; the rejected setters below leave these
    // values.
    EXPECT_EQ(device.GetInputType(), 2);
    EXPECT_FALSE(device.SetCodecType(0));
    EXPECT_FALSE(device.SetCodecType(8));
    EXPECT_EQ(device.GetCodecType(), 0);
    EXPECT_TRUE(device.SetCodecType(7));
    EXPECT_EQ(device.GetCodecType(), 7);
    EXPECT_FALSE(device.SetInputType(3));
    EXPECT_FALSE(device.SetInputType(0));
    EXPECT_TRUE(device.SetInputType(1));
    EXPECT_EQ(device.GetInputType(), 1);
    // The value is stored through a cast to int32_t, so 0xFFFFFFFF reads back as -1; the setter
    // returns 0 regardless.
    EXPECT_EQ(device.SetDeviceID(0xFFFFFFFF), 0u);
    EXPECT_EQ(device.GetDeviceID(), -1);
    device.SetSupportedFormat(0x0A);
    // 0x0A & 0x02 is 0x02, so true; 0x0A & 0x05 is 0, so false.
    EXPECT_TRUE(device.IsFormatSupported(0x02));
    EXPECT_FALSE(device.IsFormatSupported(0x05));

    TAudioCompression compression;
    EXPECT_EQ(compression.GetSamplingRateHz(), 8000u);
    EXPECT_EQ(compression.GetByteRate(), 16000u);  // 8000 Hz, one channel, 16 bits
    // Codes 0 to 5 index the rate table; 6 and 7 fall past it and give 0 Hz.
    const uint32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 0, 0};
    for (uint8_t code = 0; code < 8; ++code) {
        compression.SamplingRate = code;
        EXPECT_EQ(compression.GetSamplingRateHz(), rates[code]) << int(code);
    }
    compression.SamplingRate = 5;
    compression.NumChannel = 2;
    // Code 5 is 44100 Hz: 44100 x 2 channels x 16 bits / 8 = 176400 bytes per second.
    EXPECT_EQ(compression.GetByteRate(), 176400u);

    struct Format {
        uint8_t code;
        uint32_t number;
    };
    for (const Format& f : {Format{1, 115}, {2, 116}, {3, 121}, {4, 117}, {7, 118}, {8, 120}, {9, 119}}) {
        EXPECT_EQ(TAudioCompression::ToFormatNumber(f.code), f.number);
        EXPECT_EQ(TAudioCompression::FromFormatNumber(f.number), f.code);
    }
    // Codes outside the table all map to 114, but 114 maps back to 0, so these codes do not
    // round-trip.
    for (uint8_t other : {0, 5, 6, 10, 255}) EXPECT_EQ(TAudioCompression::ToFormatNumber(other), 114u);
    for (uint32_t other : {0u, 114u, 122u}) EXPECT_EQ(TAudioCompression::FromFormatNumber(other), 0);

    TSilenceDetection silence;
    // 750 differs from the default 500, so a copy that kept defaults would fail.
    silence.SetNbFramesToAdapt(750);
    TAudioDeviceEntity source(kGuidA, 3);
    source.SetSilenceDetect(silence);
    TAudioDeviceEntity copy(kGuidA, 3);
    copy.CopyFrom(source, false);
    EXPECT_EQ(copy.GetSilenceDetect().NbFramesToAdapt, 750u);
    EXPECT_EQ(copy.GetSilenceDetect(), silence);
}

TEST_F(AudioDeviceEntity, MergeTable) {
    using E = TAudioDeviceEntity;
    // Each row gives a group's name, its mask bit, a writer and a checker keyed by n, and the
    // group's timestamp setter and getter.
    static const TGroupCase<E> groups[] = {
        {"AudioComp", TFieldMask::kAudioCompField,
         [](E& e, int n) {
             e.SetAudioComp({1, uint8_t(n), 1, 16});
         },
         [](const E& e, int n) { return e.GetAudioComp().SamplingRate == n; },
         [](E& e, TDateTime t) { e.SetAudioCompTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAudioCompTimestamp(); }},
        {"AudioAttr", TFieldMask::kAudioAttrField,
         [](E& e, int n) {
             e.SetAudioAttr({uint32_t(n), 1});
         },
         [](const E& e, int n) { return e.GetAudioAttr().Gain == uint32_t(n); },
         [](E& e, TDateTime t) { e.SetAudioAttrTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAudioAttrTimestamp(); }},
        {"AudioDevice", TFieldMask::kAudioDeviceField,
         [](E& e, int n) {
             e.SetAudioDevice({0, n, 1, 2});
         },
         [](const E& e, int n) { return e.GetAudioDevice().DeviceID == n; },
         [](E& e, TDateTime t) { e.SetAudioDeviceTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAudioDeviceTimestamp(); }},
        {"MuteState", TFieldMask::kMuteStateField, [](E& e, int n) { e.SetMuteState(n != 0); },
         [](const E& e, int n) { return e.GetMuteState() == (n != 0); },
         [](E& e, TDateTime t) { e.SetMuteStateTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetMuteStateTimestamp(); }},
        {"SilenceDetect", TFieldMask::kSilenceDetectField,
         [](E& e, int n) {
             e.SetSilenceDetect({1, 2, 3, 4, uint8_t(n)});
         },
         [](const E& e, int n) { return e.GetSilenceDetect().SilenceDetectMode == n; },
         [](E& e, TDateTime t) { e.SetSilenceDetectTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSilenceDetectTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
