// Test helpers for the video, PTZ, audio, unit and archive-schedule entities: entities with every group of
// every level present (distinct values and timestamps), on the builders of device_entities_test_support.h.
#pragma once

#include <cstdint>

#include "entities/devices/device_entities_test_support.h"
#include "entities/video/archive_schedule_entity.h"
#include "entities/video/audio_device_entity.h"
#include "entities/video/ptz_motor_entity.h"
#include "entities/video/unit_entity.h"
#include "entities/video/video_device_entity.h"
#include "entities/video/video_encoder_entity.h"

namespace device_test {

// Fixed GUIDs: the default schedule item's, and the encoder that FillArchiveSchedule lists.
inline constexpr GUID kItemGuid = {0x17E30000, 0x0077, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x77}};
inline constexpr GUID kEncoderGuid = {0xE4C0DE00, 0x0007, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x07}};

// The date-time of 1601-01-01 at that time of day, as schedule items keep their times.
inline TDateTime TimeOfDay(int hour, int minute) {
    return TDateTime(1601, 1, 1, hour, minute);
}

// A 4 x 2 grid with cells (0, 0) and (3, 1) set: the one byte 0x81.
inline TMotionMask SmallMask() {
    TMotionMask mask;
    mask.SetGridSize(4, 2);
    mask.SetBit(0, 1);
    mask.SetBit(7, 1);
    return mask;
}

// Every field differs from its default.
inline TVideoCompression FullCompression() {
    // Serves both as the archiving motion compression and as the encoder's VidCompression, so both
    // golden streams carry these bytes.
    TVideoCompression c(6, 2000, 25, 10);
    c.SetBlockRefresh(1000);
    c.SetOverlayRate(100);
    c.SetBitrateControl(true);
    c.SetInputFilter(1);
    return c;
}

// Weekly, Monday to Friday, 22:00 to 02:00.
inline TScheduleItem FullItem(const GUID& guid = kItemGuid) {
    TScheduleItem item;
    item.Guid = guid;
    item.StartTime = TimeOfDay(22, 0);
    // The stop time is earlier than the start time, so the item spans midnight.
    item.StopTime = TimeOfDay(2, 0);
    item.PeriodType = TScheduleItem::kWeekly;
    item.Weekly = 0x3E;
    item.PonctualDate = TDateTime(2024, 6, 1);
    item.ArchiveMode = 1;
    item.Compression = CompressionPreset(3);
    return item;
}

inline TMotionDetection FullMotion() {
    // Each field is moved off the defaults that the video-device test shows (20000, 264, mode 1,
    // empty mask), and BeginAlert is negative so a signed field is covered.
    TMotionDetection motion;
    motion.RecPrecision = 15000;
    motion.BeginRecord = 300;
    motion.StopRecord = 150;
    motion.BeginAlert = -5;
    motion.StopAlert = 100;
    motion.ConseFrame = 3;
    motion.MotionMask = SmallMask();
    // kFullMotion is the stream of exactly these values; changing any of them changes the golden
    // bytes in the video-device tests.
    motion.MotionMode = 2;
    return motion;
}

inline TArchivingSettings FullArchiving() {
    TArchivingSettings archiving;
    archiving.VideoFileLen = 600;
    archiving.KeepFileFor = 7;
    archiving.MinFreeSpace = 1000;
    archiving.BeginArchiveBuffer = 2000;
    archiving.EndArchiveBuffer = 5000;
    // The flags mix false and true, so a swapped or dropped flag changes the stream.
    archiving.EnableLifeTime = false;
    archiving.SameAsViewing = false;
    archiving.RecordAudio = true;
    archiving.ManualCompression = true;
    archiving.MotionCompression = true;
    // Two different compressions, so a swap of the manual and motion configs shows in the stream.
    archiving.ManualCompressionConfig = CompressionPreset(1);
    archiving.MotionCompressionConfig = FullCompression();
    archiving.ScheduleList.AddItem(FullItem());
    return archiving;
}

inline TBoardType FullBoard() {
    TBoardType board;
    board.SetBoardNb(2);
    board.SetVideoCodecType(4);
    board.SetAnalogFormat(TBoardType::kPal);
    board.SetFileName(u"cam.avi");
    board.SetSupportedFormatAndOption({0x21, 0x02});
    return board;
}

// Fills every lower level first, then each group with its own timestamp. Stamps 80, 81 and 82
// follow the stream order Motion, Archiving, VidDevice.
inline void FillVideoDevice(TVideoDeviceEntity& e) {
    FillNetworkDevice(e);
    e.SetMotion(FullMotion());
    e.SetMotionTimestamp(At(Stamp(80)));
    e.SetArchiving(FullArchiving());
    e.SetArchivingTimestamp(At(Stamp(81)));
    e.SetVidDevice(FullBoard());
    e.SetVidDeviceTimestamp(At(Stamp(82)));
}

inline TVideoAttributes FullAttributes() {
    TVideoAttributes a;
    a.Brigthness = -10;
    a.Contrast = 20;
    a.GainU = 200;
    a.GainV = 150;
    a.Hue = 5;
    a.Saturation = 7;
    return a;
}

// The attributes get Stamp(90) and the compression Stamp(91). The golden stream puts compression
// first, so the stamps appear out of numeric order there, and a swapped timestamp shows.
inline void FillVideoEncoder(TVideoEncoderEntity& e) {
    FillVideoDevice(e);
    e.SetVidAttribut(FullAttributes());
    e.SetVidAttributTimestamp(At(Stamp(90)));
    e.SetVidCompression(FullCompression());
    e.SetVidCompressionTimestamp(At(Stamp(91)));
    e.SetDualEncoder(true);
    e.SetDualEncoderTimestamp(At(Stamp(92)));
}

// Each group gets its own stamp, from 100 to 105 in the order set.
inline void FillPtzMotor(TPtzMotorEntity& e) {
    FillNetworkDevice(e);
    e.SetCameraNumber(7);
    e.SetCameraNumberTimestamp(At(Stamp(100)));
    TPtzPresetMap presets;
    presets.SetName(3, u"Door");
    presets.SetName(97, u"Gate");
    e.SetPtzPresetMap(presets);
    e.SetPtzPresetMapTimestamp(At(Stamp(101)));
    TPtzPatternMap patterns;
    patterns.SetName(0, u"Tour");
    e.SetPtzPatternMap(patterns);
    e.SetPtzPatternMapTimestamp(At(Stamp(102)));
    TPtzAuxMap aux;
    aux.SetName(9, u"Wiper");
    e.SetPtzAuxMap(aux);
    e.SetPtzAuxMapTimestamp(At(Stamp(103)));
    e.SetPtzType(TPtzType(3));
    e.SetPtzTypeTimestamp(At(Stamp(104)));
    e.SetAppLockGuid(kHandlerGuid);
    e.SetAppLockTimestamp(At(Stamp(105)));
}

inline void FillAudioDevice(TAudioDeviceEntity& e) {
    // The audio groups are stamped 110 to 114, one per group in the order set.
    FillNetworkDevice(e);
    e.SetAudioComp({2, 5, 2, 8});
    e.SetAudioCompTimestamp(At(Stamp(110)));
    // Both halves of the volume alike, as a load makes them.
    e.SetAudioAttr({700, 0x9C409C40});
    e.SetAudioAttrTimestamp(At(Stamp(111)));
    e.SetAudioDevice({0x0F, 3, 4, 1});
    e.SetAudioDeviceTimestamp(At(Stamp(112)));
    e.SetSilenceDetect({20, 6, 120, 750, 1});
    e.SetSilenceDetectTimestamp(At(Stamp(113)));
    e.SetMuteState(true);
    e.SetMuteStateTimestamp(At(Stamp(114)));
}

inline TUnitRF FullRF() {
    TUnitRF rf;
    rf.RFChannel = 6;
    rf.RFBitRate = 11;
    rf.RFSSID = u"vexa-net";
    rf.RFWEPKey = {0xDE, 0xAD, 0xBE, 0xEF};
    rf.RFWEPEnable = true;
    return rf;
}

inline void FillUnit(TUnitEntity& e) {
    // Starts from FillDevice, unlike the video, PTZ and audio helpers, which start from
    // FillNetworkDevice.
    FillDevice(e);
    TUnitInfo unit;
    unit.UnitLANIpAddress = 0x0101A8C0;
    unit.UnitIpAddress = 0x0201A8C0;
    unit.UnitPort = 8000;
    unit.UnitConnectionType = 2;
    unit.UnitFabricant = 3;
    unit.UnitVersion = 0x0102;
    e.SetUnit(unit);
    e.SetUnitTimestamp(At(Stamp(120)));
    e.SetNetwork({true, 0x0A01A8C0, 5000, 0xFFFF0000, 0x0101A8C0});
    e.SetNetworkTimestamp(At(Stamp(121)));
    e.SetRF(true, FullRF());
    e.SetRFTimestamp(At(Stamp(122)));
    e.SetFirmwareVersion(u"1.2.3");
    e.SetFirmwareVersionTimestamp(At(Stamp(123)));
    e.SetProductType(u"VU-4");
    e.SetProductTypeTimestamp(At(Stamp(124)));
    e.SetAudio(true, 2);
    e.SetAudioTimestamp(At(Stamp(125)));
    e.SetSerialMode(3);
    e.SetSerialModeTimestamp(At(Stamp(126)));
    e.SetUnitVideo({1, 128, 64, 32, 16});
    e.SetSaturationTimestamp(At(Stamp(127)));
    e.SetSecurity({true, false, true, false, 2121});
    e.SetSecurityTimestamp(At(Stamp(128)));
}

inline void FillArchiveSchedule(TArchiveScheduleEntity& e) {
    // The name is stamped with Stamp(1); this level's own groups are stamped from Stamp(130) on.
    e.SetName(u"Schedule");
    e.SetNameTimestamp(At(Stamp(1)));
    TScheduleItem item = FullItem();
    // Derived from the weekly item: only the period and the times change, to a single date from
    // 08:00 to 18:30.
    item.PeriodType = TScheduleItem::kOneDate;
    item.StartTime = TimeOfDay(8, 0);
    item.StopTime = TimeOfDay(18, 30);
    e.SetScheduleList(item);
    e.SetScheduleListTimestamp(At(Stamp(130)));
    TGuidList encoders;  // in the order a store lists them
    encoders.Add(kDecoderGuid);
    encoders.Add(kEncoderGuid);
    e.SetEncoderList(encoders);
    e.SetEncoderListTimestamp(At(Stamp(131)));
}

}  // namespace device_test
