// Test helpers for the application, site, user and backup-record entities: status values and entities
// with every group of every level present (distinct values and timestamps), for the entity and layout
// tests. Timestamps follow device_test::Stamp numbering: 100 and up.
#pragma once

#include <cstdint>

#include "entities/applications/application_entity.h"
#include "entities/applications/backup_restore_entity.h"
#include "entities/applications/site_entity.h"
#include "entities/applications/user_entity.h"
#include "entities/devices/device_entities_test_support.h"

namespace application_test {

using namespace device_test;

// These fixed test identities reappear in several helpers. kEncoderGuid is in the schedule's
// encoder list, a keyboard status, the monitor pattern, the backup info and the archive info.
// kKeyboardGuid is in a keyboard status, and kUserGuid is in the site's user list, so read-back
// values can be compared exactly.
inline constexpr GUID kEncoderGuid = {0xE7C0DE00, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr GUID kKeyboardGuid = {0x4EB0A4D0, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
inline constexpr GUID kUserGuid = {0x05E40000, 0x0006, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x06}};

// What a value member (no class id) streams, and a read of it; true when every byte was consumed.
template <class V>
Bytes ValueBytes(const V& value) {
    // Stream is a non-const member that serves both directions, so the const value is cast to call
    // it with bWrite true and flags 0. The 512 is only the memory stream's starting size.
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    const_cast<V&>(value).Stream(stream, true, 0);
    return streamable_test::PayloadOf(bytes);
}
template <class V>
bool ReadValue(V& value, const Bytes& payload) {
    // The return value of Stream is ignored. Success means the read position reached the end of
    // the payload: a read that consumes 10 of 12 bytes gives false, so leftover bytes count as a
    // mismatch.
    auto bytes = streamable_test::StreamOf(payload);
    TTypedStream stream(*bytes);
    value.Stream(stream, false, 0);
    return bytes->GetReadPosition() == bytes->GetSize();
}

// The levels below an entity's own, as class Base writes them with the entity's mask.
template <class Base>
Bytes LevelsBelow(const TEntity& entity, uint32_t flags) {
    // Copying without stamping and then overwriting the mask makes the base write only the groups
    // present in the entity. The result is the prefix that the tests join in front of the entity's
    // own level.
    Base base(entity.GetGuid());
    base.CopyFrom(entity, false);
    base.GetFieldMask() = entity.GetFieldMask();
    return streamable_test::Streamed(base, flags);
}

// Every member gets a distinct, nonzero value, so a member dropped or swapped in a round trip
// shows up as a mismatch. Days 0x7F sets the low seven bits.
inline TBackupSchedule FullSchedule() {
    TBackupSchedule schedule;
    schedule.Type = 2;
    schedule.Occurence = 3;
    schedule.Days = 0x7F;
    schedule.Time = At(Stamp(201));
    schedule.EncoderList.Add(kEncoderGuid);
    schedule.LogType = 4;
    schedule.VerifyData = true;
    schedule.Restrict = true;
    schedule.ArchivePlayer = true;
    return schedule;
}

inline TDiskStats Disk(const WCHAR* name, uint64_t used, uint64_t free, uint64_t minFree, bool writable) {
    TDiskStats disk;
    disk.Name = name;
    disk.UsedDiskSpace = used;
    disk.FreeDiskSpace = free;
    disk.MinFreeDiskSpace = minFree;
    disk.Writable = writable;
    return disk;
}

inline TArchiverStats FullArchiverStats() {
    TArchiverStats stats;
    stats.LastUpdate = At(Stamp(210));
    stats.DiskStatsList.Append(std::make_unique<TDiskStats>(Disk(u"D:", 100, 50, 80, true)));
    // UsedDiskSpace 0x1'0000'0000 is 2^32 and needs more than 32 bits. Local and Current are set
    // explicitly on this second disk only.
    TDiskStats second = Disk(u"E:", 0x1'0000'0000, 3, 1, false);
    second.Local = false;
    second.Current = true;
    stats.DiskStatsList.Append(std::make_unique<TDiskStats>(second));
    stats.DurationStart = At(Stamp(211));
    stats.DurationStop = At(Stamp(212));
    stats.TotalDuration.ticks = 36'000'000'000;
    stats.LiveEncoders = 4;
    stats.ArchivingEncoders = 3;
    stats.ArchivedEncoders = 2;
    stats.LiveDecoders = 1;
    stats.BandwidthEstimation = 0x12345678;
    return stats;
}

inline TBackupStatus FullBackupStatus() {
    TBackupStatus status;
    status.LastUpdate = At(Stamp(220));
    status.LastBackupStart = At(Stamp(221));
    status.LastBackupEnd = At(Stamp(222));
    // A size above 32 bits and a negative event value (-2) make width and sign handling visible in
    // a round trip.
    status.LastBackupSize = 0x1'2345'6789;
    status.LastBackupEventType = 6;
    status.LastBackupEventValue = -2;
    status.BackupInProgress = true;
    status.CurrentBackupStart = At(Stamp(223));
    status.NextBackupDate = At(Stamp(224));
    return status;
}

// count script statuses numbered from 0 and two keyboards.
inline TVMStats FullVMStats(uint32_t scripts = 2) {
    // Script i gets 100+i, Stamp(231)+i, 10+i and 1000+i. With the default of 2 that gives ids 100
    // and 101. The merge table passes 1+n to vary the count.
    TVMStats stats;
    stats.SetLastUpdate(At(Stamp(230)));
    for (uint32_t i = 0; i < scripts; ++i)
        stats.AddScriptStatus({100 + i, At(Stamp(231) + i), 10 + i, 1000 + i});
    stats.AddKeyboardStatus({kKeyboardGuid, 1, 512});
    stats.AddKeyboardStatus({kEncoderGuid, 0, 7});
    return stats;
}

inline TMonitorScreenPattern FullPattern() {
    TMonitorScreenPattern pattern;
    pattern.MonitorCurrentDecoder = kDecoderGuid;
    pattern.MonitorCurrentEncoder = kEncoderGuid;
    pattern.MonitorCurrentTile = 3;
    pattern.MonitorCurrentPattern[0] = 0x11;
    pattern.MonitorCurrentPattern[1] = 0x22;
    return pattern;
}

inline TCapabilities FullCapabilities() {
    // Bit 0 of word 0 is the condition TApplicationEntity checks before listing its capability
    // actions. Word 7's top bit is set as well.
    TCapabilities capabilities(false);
    capabilities.SetWord(0, 0x00000001);
    capabilities.SetWord(7, 0x80000000);
    return capabilities;
}

// FillDevice fills the levels below first. Then each of this level's ten groups gets a value and a
// timestamp, Stamp(100) to Stamp(109) in group order. Timestamp 109 belongs to the monitor
// pattern, which does not travel, so golden streams stop at 108.
inline void FillApplication(TApplicationEntity& e) {
    FillDevice(e);
    // The golden test expects these after a four-byte length: 03 00 00 00 C0 FF EE.
    const uint8_t bytes[] = {0xC0, 0xFF, 0xEE};
    e.SetInterface(bytes, sizeof bytes);
    e.SetInterfaceTimestamp(At(Stamp(100)));
    e.SetAppInterface(0x05);
    e.SetAppInterfaceTimestamp(At(Stamp(101)));
    e.SetApplicationType(8);
    e.SetApplicationTypeTimestamp(At(Stamp(102)));
    e.SetBackup(FullSchedule());
    e.SetBackupTimestamp(At(Stamp(103)));
    e.SetCapabilities(FullCapabilities());
    e.SetCapabilitiesTimestamp(At(Stamp(104)));
    e.SetArchiverStats(FullArchiverStats());
    e.SetArchiverStatsTimestamp(At(Stamp(105)));
    e.SetBackupStatus(FullBackupStatus());
    e.SetBackupStatusTimestamp(At(Stamp(106)));
    e.SetAppNetwork({0x0100007F, 5005});
    e.SetAppNetworkTimestamp(At(Stamp(107)));
    e.SetVMStats(FullVMStats());
    e.SetVMStatsTimestamp(At(Stamp(108)));
    e.SetMonitorScreenPattern(FullPattern());
    e.SetMonitorTileTimeStamp(At(Stamp(109)));
}

// This fills the user level on top of the device levels, with timestamps Stamp(110) to Stamp(115).
inline void FillUser(TUserEntity& e) {
    FillDevice(e);
    e.SetPassword(u"secret");
    e.SetPasswordTimestamp(At(Stamp(110)));
    e.SetRight(0x48);
    e.SetRightTimestamp(At(Stamp(111)));
    e.SetUserLevel(3);
    e.SetUserLevelTimestamp(At(Stamp(112)));
    e.SetEmail(u"op@example.invalid");
    e.SetEmailTimestamp(At(Stamp(113)));
    TUserPrivileges privileges;
    // Twelve privilege bits, with the first (0) and the last (11) set.
    privileges.Allocate(12);
    privileges.SetBit(0, 1);
    privileges.SetBit(11, 1);
    e.SetPrivileges(privileges);
    e.SetPrivilegesTimestamp(At(Stamp(114)));
    e.SetPTZPriorityLevel(9);
    e.SetPTZPriorityTimestamp(At(Stamp(115)));
}

// FillSite does not call FillDevice. Only the name, one user and the URL are set.
inline void FillSite(TSiteEntity& e) {
    e.SetName(u"Site");
    e.SetNameTimestamp(At(Stamp(1)));
    e.AddUser(kUserGuid);
    e.SetUserTimestamp(At(Stamp(120)));
    e.SetSiteURL(u"https://site.invalid/");
    e.SetSiteURLTimestamp(At(Stamp(121)));
}

inline TBackupInfo FullBackupInfo() {
    TBackupInfo info;
    info.BackupSetType = 2;
    info.BackupSetVersion = 3;
    info.ArchiverName = u"Archiver";
    info.BackupStart = At(Stamp(240));
    info.BackupRangeStart = At(Stamp(241));
    info.BackupRangeEnd = At(Stamp(242));
    info.BackupSize = 0x10000;
    info.EncodersList.Add(kEncoderGuid);
    return info;
}

// start and end are raw tick counts passed to At, not Stamp numbers; FullRestoreInfo uses 10 and
// 20.
inline TArchiveInfo Archive(const GUID& encoder, const WCHAR* name, int64_t start, int64_t end) {
    TArchiveInfo info;
    info.EncoderGuid = encoder;
    info.EncoderName = name;
    info.StartDatetime = At(start);
    info.EndDatetime = At(end);
    return info;
}

inline TRestoreInfo FullRestoreInfo() {
    TRestoreInfo info;
    info.RestoreStart = At(Stamp(250));
    info.RestoreEnd = At(Stamp(251));
    info.RestoreSize = 0x20000;
    info.ArchiveInfoList.Append(std::make_unique<TArchiveInfo>(Archive(kEncoderGuid, u"Cam 1", 10, 20)));
    return info;
}

// The archiver GUID is device_test's kDeviceGuid, and the timestamps are Stamp(130) to Stamp(132).
inline void FillBackupRestore(TBackupRestoreEntity& e) {
    e.SetName(u"Backup");
    e.SetNameTimestamp(At(Stamp(1)));
    e.SetArchiverGuid(kDeviceGuid);
    e.SetArchiverGuidTimestamp(At(Stamp(130)));
    e.SetBackupInfo(FullBackupInfo());
    e.SetBackupInfoTimestamp(At(Stamp(131)));
    e.SetRestoreInfo(FullRestoreInfo());
    e.SetRestoreInfoTimestamp(At(Stamp(132)));
}

}  // namespace application_test
