// The stored layout of the application and of the backup schedule.
#include <gtest/gtest.h>

#include "core/entity_list.h"
#include "core/entity_map.h"
#include "entities/applications/application_entities_test_support.h"
#include "persistence/layouts/device_layout_test_support.h"

using namespace device_layout_test;
using namespace application_test;

namespace {

using E = TApplicationEntity;

// The full application as its store keeps it: the script and keyboard status' LastUpdate is not stored.
E StoredFull() {
    // Full fills every group, but the stored form drops VMStats' LastUpdate, so a loaded entity
    // can only equal this copy with LastUpdate cleared.
    E app = Full<E, FillApplication>();
    TVMStats stats = app.GetVMStats();
    stats.SetLastUpdate(TDateTime());
    app.SetVMStats(stats);
    return app;
}

// Builds one timestamp line whose first byte is n in hex, with the remaining bytes fixed. For
// example, ("X", 101) gives "X = BINARY 65 00 00 00 00 00 D5 01", so each group's stamp differs
// only in n.
std::string Stamped(const char* name, int n) {
    char line[96];
    std::snprintf(line, sizeof line, "%s = BINARY %02X 00 00 00 00 00 D5 01", name, n);
    return line;
}

// The values the application adds to the entity's key, in the order the expected dump lists them.
// Each Stamped number matches one group's timestamp, from 100 for Interface to 108 for VMStats.
const std::vector<std::string> kApplicationValues = {
    "AppInterface = DWORD 0x00000005",
    Stamped("AppInterfaceTimestamp", 101),
    "ApplicationType = DWORD 0x00000008",
    Stamped("ApplicationTypeTimestamp", 102),
    Stamped("AppNetworkTimestamp", 107),
    Stamped("ArchiverStatsTimestamp", 105),
    Stamped("BackupStatusTimestamp", 106),
    Stamped("BackupTimestamp", 103),
    "Capabilities = BINARY 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00"
    " 00 80",
    Stamped("CapabilitiesTimestamp", 104),
    "Interface = BINARY C0 FF EE",
    Stamped("InterfaceTimestamp", 100),
    "LocalIp = DWORD 0x0100007F",
    "LocalPort = DWORD 0x0000138D",
    Stamped("VMStatsTimestamp", 108),
};

// Shared with GlobalBackupSchedule, so the global schedule and the application's Backup group must
// keep the same layout.
const std::string kBackupFolder =
    "[Backup]\n"
    "  ArchivePlayer = DWORD 0x00000001\n"
    "  Days = DWORD 0x0000007F\n"
    "  LogType = DWORD 0x00000004\n"
    "  Occurence = DWORD 0x00000003\n"
    "  Restrict = DWORD 0x00000001\n"
    "  Time = BINARY C9 00 00 00 00 00 D5 01\n"
    "  Type = DWORD 0x00000002\n"
    "  VerifyData = DWORD 0x00000001\n"
    "  [EncoderList]\n"
    "    [{E7C0DE00-0003-4000-8000-000000000003}]\n";

// The application's sub-folders, each string one folder's full dump. List items sit in folders
// named by number: VMStats items count from 0, disks from 1.
const std::vector<std::string> kApplicationFolders = {
    "[ArchiverStats]\n"
    "  ArchivedEncoders = DWORD 0x00000002\n"
    "  ArchivingEncoders = DWORD 0x00000003\n"
    "  BandwidthEstimation = DWORD 0x12345678\n"
    "  DurationStart = BINARY D3 00 00 00 00 00 D5 01\n"
    "  DurationStop = BINARY D4 00 00 00 00 00 D5 01\n"
    "  LastUpdate = BINARY D2 00 00 00 00 00 D5 01\n"
    "  LiveDecoders = DWORD 0x00000001\n"
    "  LiveEncoders = DWORD 0x00000004\n"
    "  TotalDuration = BINARY 00 68 C4 61 08 00 00 00\n"
    "  [DiskStatsList]\n"
    "    [1]\n"
    "      Current = DWORD 0x00000000\n"
    "      FreeDiskSpace = BINARY 32 00 00 00 00 00 00 00\n"
    "      Local = DWORD 0x00000001\n"
    "      MinFreeDiskSpace = BINARY 50 00 00 00 00 00 00 00\n"
    "      Name = SZ \"D:\"\n"
    "      UsedDiskSpace = BINARY 64 00 00 00 00 00 00 00\n"
    "      Writable = DWORD 0x00000001\n"
    "    [2]\n"
    "      Current = DWORD 0x00000001\n"
    "      FreeDiskSpace = BINARY 03 00 00 00 00 00 00 00\n"
    "      Local = DWORD 0x00000000\n"
    "      MinFreeDiskSpace = BINARY 01 00 00 00 00 00 00 00\n"
    "      Name = SZ \"E:\"\n"
    "      UsedDiskSpace = BINARY 00 00 00 00 01 00 00 00\n"
    "      Writable = DWORD 0x00000000\n",
    kBackupFolder,
    "[BackupStatus]\n"
    "  BackupInProgress = DWORD 0x00000001\n"
    "  CurrentBackupStart = BINARY DF 00 00 00 00 00 D5 01\n"
    "  LastBackupEnd = BINARY DE 00 00 00 00 00 D5 01\n"
    "  LastBackupEventType = DWORD 0x00000006\n"
    "  LastBackupEventValue = DWORD 0xFFFFFFFE\n"
    "  LastBackupSize = BINARY 89 67 45 23 01 00 00 00\n"
    "  LastBackupStart = BINARY DD 00 00 00 00 00 D5 01\n"
    "  LastUpdate = BINARY DC 00 00 00 00 00 D5 01\n"
    "  NextBackupDate = BINARY E0 00 00 00 00 00 D5 01\n",
    "[MonitorScreenPattern]\n"
    "  MonitorCurrentDecoder = SZ \"{DEC0DE00-0002-4000-8000-000000000002}\"\n"
    "  MonitorCurrentEncoder = SZ \"{E7C0DE00-0003-4000-8000-000000000003}\"\n"
    "  MonitorCurrentTile = DWORD 0x00000003\n"
    "  MonitorTileTimeStamp = BINARY 6D 00 00 00 00 00 D5 01\n"
    "  [Screen - 0]\n"
    "    MonitorCurrentPattern = DWORD 0x00000011\n"
    "  [Screen - 1]\n"
    "    MonitorCurrentPattern = DWORD 0x00000022\n",
    "[VMStats]\n"
    "  [KeyboardStatus]\n"
    "    [0]\n"
    "      BytesReceived = DWORD 0x00000200\n"
    "      Connected = DWORD 0x00000001\n"
    "      Guid = SZ \"{4EB0A4D0-0004-4000-8000-000000000004}\"\n"
    "    [1]\n"
    "      BytesReceived = DWORD 0x00000007\n"
    "      Connected = DWORD 0x00000000\n"
    "      Guid = SZ \"{E7C0DE00-0003-4000-8000-000000000003}\"\n"
    "  [ScriptStatus]\n"
    "    [0]\n"
    "      CurrentStep = DWORD 0x0000000A\n"
    "      InstanceID = DWORD 0x000003E8\n"
    "      ScriptID = DWORD 0x00000064\n"
    "      StartTime = BINARY E7 00 00 00 00 00 D5 01\n"
    "    [1]\n"
    "      CurrentStep = DWORD 0x0000000B\n"
    "      InstanceID = DWORD 0x000003E9\n"
    "      ScriptID = DWORD 0x00000065\n"
    "      StartTime = BINARY E8 00 00 00 00 00 D5 01\n",
};

using ApplicationLayoutTest = DeviceLayoutFixture;

// Returns an edit that clears one field-mask bit, modelling a group the load should leave unset.
std::function<void(E&)> Absent(uint32_t bit) {
    return [bit](E& e) { e.GetFieldMask().SetField(bit, false); };
}

}  // namespace

// Checks the exact stored layout of a full application, then that loading it reproduces everything
// the store keeps.
TEST_F(ApplicationLayoutTest, GoldenLayoutAndRoundTrip) {
    const E full = Full<E, FillApplication>();
    ASSERT_TRUE(serializer.Save(full));
    // The layout is the device base values, the application values and the type value 9, plus the
    // device and application folders.
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, kApplicationValues, {TypeValue(9)}},
                                        {kDeviceFolders, kApplicationFolders}));

    E loaded(kDeviceGuid);
    // Set beforehand so the check below shows the stored stamp replacing it. 109 is the 6D byte of
    // MonitorTileTimeStamp.
    loaded.SetMonitorTileTimeStamp(At(1));
    ASSERT_TRUE(serializer.Load(loaded));
    // Compared with StoredFull rather than the saved entity, because VMStats' LastUpdate does not
    // round-trip.
    EXPECT_EQ(StateOf(loaded), StateOf(StoredFull()));
    EXPECT_EQ(loaded.GetMonitorTileTimeStamp().ticks, Stamp(109));
    EXPECT_EQ(loaded.GetVMStats().GetLastUpdate(), TDateTime());
    // The class read back from the store is the application class, not the plain entity.
    EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), kClassApplicationEntity);

    // Only the groups present are written.
    ASSERT_TRUE(registry.DeleteKey(kRootCode, kRootPath));
    // An entity built with only an application type has just that field-mask bit set. Its dump
    // shows 13 as 0x0D, a zero timestamp and the device base's type and version values.
    ASSERT_TRUE(serializer.Save(E(kDeviceGuid, uint8_t{13})));
    EXPECT_EQ(Dump(kDeviceGuid), Layout({{TypeValue(9), "ApplicationType = DWORD 0x0000000D",
                                          "ApplicationTypeTimestamp = BINARY 00 00 00 00 00 00 00 00",
                                          "Version = DWORD 0x0002014F"}}));
}

// Twelve of each: the store lists "10" and "11" before "2", the load follows the numbers.
TEST_F(ApplicationLayoutTest, StatusListsLoadInTheirNumbersOrder) {
    E app(kDeviceGuid);
    TVMStats stats = FullVMStats(12);
    stats.SetLastUpdate(TDateTime());
    // Adds ten keyboards, i = 2 to 11, after those FullVMStats gives, to reach twelve.
    for (uint32_t i = 2; i < 12; ++i) stats.AddKeyboardStatus({kUserGuid, int32_t(i), i});
    app.SetVMStats(stats);
    TArchiverStats archiver;
    for (uint32_t i = 1; i <= 12; ++i)
        archiver.DiskStatsList.Append(std::make_unique<TDiskStats>(Disk(u"X", i, 0, 0, true)));
    app.SetArchiverStats(archiver);
    ASSERT_TRUE(serializer.Save(app));
    EXPECT_NE(Dump(kDeviceGuid).find("    [10]\n"), std::string::npos);
    EXPECT_NE(Dump(kDeviceGuid).find("    [12]\n"), std::string::npos);

    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    // Equality with the saved lists shows the load sorts by the folder number, not by the store's
    // text order.
    EXPECT_EQ(loaded.GetVMStats(), stats);
    EXPECT_EQ(loaded.GetArchiverStats(), archiver);

    // Saving fewer removes the items that are no longer there.
    app.SetVMStats(FullVMStats(1));
    // The archiver stats are saved again unchanged, so only VMStats shrinks; the counts below show
    // that the stale script and keyboard folders were deleted.
    ASSERT_TRUE(serializer.Save(app));
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetVMStats().GetScriptStatus().size(), 1u);
    // FullVMStats(1) yields one script but two keyboards, so two keyboards remain.
    EXPECT_EQ(loaded.GetVMStats().GetKeyboardStatus().size(), 2u);

    // Folders that are no number are left out.
    ASSERT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"VMStats\\ScriptStatus\\first"),
                                    u"ScriptID", 9));
    ASSERT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"ArchiverStats\\DiskStatsList\\x1"),
                                    u"Writable", 1));
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetVMStats().GetScriptStatus().size(), 1u);
    EXPECT_EQ(loaded.GetArchiverStats().DiskStatsList.GetCount(), 12u);
}

// Each case removes one value, or a whole folder when the value is null, and edits the expected
// entity to what the load must then give. A missing group value usually leaves the whole group
// unset, while a missing timestamp only zeroes that stamp.
TEST_F(ApplicationLayoutTest, LoadWithEachValueMissing) {
    // The cases cover every group's values; missing timestamps leave the groups set, with zero
    // stamps.
    std::vector<TMissingCase<E>> cases = {
        {"Interface", nullptr, u"Interface", Absent(TFieldMask::kInterfaceField)},
        {"InterfaceTimestamp", nullptr, u"InterfaceTimestamp", [](E& e) { e.SetInterfaceTimestamp({}); }},
        {"AppInterface", nullptr, u"AppInterface", Absent(TFieldMask::kAppInterfaceField)},
        {"AppInterfaceTimestamp", nullptr, u"AppInterfaceTimestamp",
         [](E& e) { e.SetAppInterfaceTimestamp({}); }},
        {"ApplicationType", nullptr, u"ApplicationType", Absent(TFieldMask::kApplicationTypeField)},
        {"ApplicationTypeTimestamp", nullptr, u"ApplicationTypeTimestamp",
         [](E& e) { e.SetApplicationTypeTimestamp({}); }},
        {"BackupTimestamp", nullptr, u"BackupTimestamp", [](E& e) { e.SetBackupTimestamp({}); }},
        {"Capabilities", nullptr, u"Capabilities", Absent(TFieldMask::kCapabilitiesField)},
        {"CapabilitiesTimestamp", nullptr, u"CapabilitiesTimestamp",
         [](E& e) { e.SetCapabilitiesTimestamp({}); }},
        {"ArchiverStatsTimestamp", nullptr, u"ArchiverStatsTimestamp",
         [](E& e) { e.SetArchiverStatsTimestamp({}); }},
        {"BackupStatusTimestamp", nullptr, u"BackupStatusTimestamp",
         [](E& e) { e.SetBackupStatusTimestamp({}); }},
        {"LocalIp", nullptr, u"LocalIp", Absent(TFieldMask::kAppNetworkField)},
        {"LocalPort", nullptr, u"LocalPort", Absent(TFieldMask::kAppNetworkField)},
        {"AppNetworkTimestamp", nullptr, u"AppNetworkTimestamp", [](E& e) { e.SetAppNetworkTimestamp({}); }},
        {"VMStatsTimestamp", nullptr, u"VMStatsTimestamp", [](E& e) { e.SetVMStatsTimestamp({}); }},
        // A schedule without its encoder list is whole all the same, with no encoders.
        {"Backup\\EncoderList", u"Backup\\EncoderList", nullptr,
         [](E& e) {
             TBackupSchedule backup = e.GetBackup();
             backup.EncoderList.Clear();
             e.SetBackup(backup);
         }},
        {"ArchiverStats\\DiskStatsList", u"ArchiverStats\\DiskStatsList", nullptr,
         Absent(TFieldMask::kArchiverStatsField)},
        {"ArchiverStats\\DiskStatsList\\1 Name", u"ArchiverStats\\DiskStatsList\\1", u"Name",
         Absent(TFieldMask::kArchiverStatsField)},
        // Without the folder the lists are empty, and the group is read.
        {"VMStats", u"VMStats", nullptr, [](E& e) { e.SetVMStats(TVMStats()); }},
        {"VMStats\\KeyboardStatus\\0 Connected", u"VMStats\\KeyboardStatus\\0", u"Connected",
         Absent(TFieldMask::kVMStatsField)},
        {"VMStats\\ScriptStatus\\1 ScriptID", u"VMStats\\ScriptStatus\\1", u"ScriptID",
         [](E& e) {
             TVMStats stats = e.GetVMStats();
             TVMStats::ScriptList scripts = stats.GetScriptStatus();
             scripts[1].ScriptID = 0;
             stats.SetScriptStatus(scripts);
             e.SetVMStats(stats);
         }},
        {"VMStats\\KeyboardStatus\\1 Guid", u"VMStats\\KeyboardStatus\\1", u"Guid",
         [](E& e) {
             TVMStats stats = e.GetVMStats();
             TVMStats::KeyboardList keyboards = stats.GetKeyboardStatus();
             keyboards[1].Guid = GUID_NULL;
             stats.SetKeyboardStatus(keyboards);
             e.SetVMStats(stats);
         }},
        // The monitor screen pattern is always set, with what could be read.
        {"MonitorScreenPattern", u"MonitorScreenPattern", nullptr,
         [](E& e) { e.SetMonitorScreenPattern(TMonitorScreenPattern()); }},
        {"MonitorCurrentTile", u"MonitorScreenPattern", u"MonitorCurrentTile",
         [](E& e) {
             TMonitorScreenPattern pattern = e.GetMonitorScreenPattern();
             pattern.MonitorCurrentTile = 0;
             e.SetMonitorScreenPattern(pattern);
         }},
        {"MonitorCurrentEncoder", u"MonitorScreenPattern", u"MonitorCurrentEncoder",
         [](E& e) {
             TMonitorScreenPattern pattern = e.GetMonitorScreenPattern();
             pattern.MonitorCurrentEncoder = GUID_NULL;
             e.SetMonitorScreenPattern(pattern);
         }},
        {"MonitorScreenPattern\\Screen - 0", u"MonitorScreenPattern\\Screen - 0", nullptr,
         [](E& e) {
             // The remaining folder is read as the first screen.
             TMonitorScreenPattern pattern = e.GetMonitorScreenPattern();
             pattern.MonitorCurrentPattern[0] = pattern.MonitorCurrentPattern[1];
             pattern.MonitorCurrentPattern[1] = 0;
             e.SetMonitorScreenPattern(pattern);
         }},
    };
    // Every value of the backup schedule is required: removing any one leaves the Backup group
    // unset.
    for (const WCHAR* name :
         {u"Type", u"Occurence", u"Days", u"Time", u"LogType", u"VerifyData", u"Restrict", u"ArchivePlayer"})
        cases.push_back({"Backup " + Utf8(name), u"Backup", name, Absent(TFieldMask::kBackupField)});
    // The same holds for each ArchiverStats value.
    for (const WCHAR* name :
         {u"LastUpdate", u"DurationStart", u"DurationStop", u"TotalDuration", u"LiveEncoders",
          u"ArchivingEncoders", u"ArchivedEncoders", u"LiveDecoders", u"BandwidthEstimation"})
        cases.push_back(
            {"ArchiverStats " + Utf8(name), u"ArchiverStats", name, Absent(TFieldMask::kArchiverStatsField)});
    // The same holds for each BackupStatus value.
    for (const WCHAR* name :
         {u"LastUpdate", u"LastBackupStart", u"LastBackupEnd", u"LastBackupSize", u"LastBackupEventType",
          u"LastBackupEventValue", u"BackupInProgress", u"CurrentBackupStart", u"NextBackupDate"})
        cases.push_back(
            {"BackupStatus " + Utf8(name), u"BackupStatus", name, Absent(TFieldMask::kBackupStatusField)});
    ExpectEachValueMissing(StoredFull(), cases);
}

// Writes non-standard values straight into the registry over a full save and checks how the load
// reads them.
TEST_F(ApplicationLayoutTest, StoredEdgeCases) {
    const E full = StoredFull();
    ASSERT_TRUE(serializer.Save(full));
    const TStringEx key = KeyOf(kDeviceGuid);

    // A flag of 2 is false; a third screen is ignored; the first two screens are taken in the store's order.
    ASSERT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"Backup"), u"VerifyData", 2));
    // A third screen folder, beyond the two slots LoadPattern fills.
    ASSERT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"MonitorScreenPattern\\Screen - 2"),
                                    u"MonitorCurrentPattern", 0x33));
    // The store lists "A screen" before "Screen - 0", so it lands in slot 0 and "Screen - 0"
    // (0x11) in slot 1, while "Screen - 1" and "Screen - 2" are dropped.
    ASSERT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"MonitorScreenPattern\\A screen"),
                                    u"MonitorCurrentPattern", 0x44));
    // An empty Interface is no Interface.
    ASSERT_TRUE(registry.WriteBinary(kRootCode, key, u"Interface", nullptr, 0));
    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_FALSE(loaded.GetBackup().VerifyData);
    EXPECT_TRUE(loaded.GetFieldMask().HasBackupField());
    EXPECT_EQ(loaded.GetMonitorScreenPattern().MonitorCurrentPattern[0], 0x44u);
    EXPECT_EQ(loaded.GetMonitorScreenPattern().MonitorCurrentPattern[1], 0x11u);
    EXPECT_FALSE(loaded.GetFieldMask().HasInterfaceField());

    // A save that leaves every status group out writes none of them and keeps what is stored.
    E header(kDeviceGuid);
    header.SetName(u"Renamed");
    ASSERT_TRUE(serializer.Save(header));
    E reloaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(reloaded));
    EXPECT_TRUE(reloaded.GetName().Equals(u"Renamed"));
    EXPECT_EQ(reloaded.GetArchiverStats(), full.GetArchiverStats());
}

// An Interface present but empty stores an empty value, on a store that had none and over one that had
// bytes; it loads back as no Interface, with its timestamp, and the other groups load as saved.
TEST_F(ApplicationLayoutTest, EmptyInterfaceStoresAnEmptyValue) {
    // ClearInterface empties the bytes but keeps the field bit, so the save still writes the
    // value, with no bytes.
    E cleared = Full<E, FillApplication>();
    cleared.ClearInterface();
    ASSERT_TRUE(cleared.GetFieldMask().HasInterfaceField());
    // As the replicator saves it, a clone: its Interface holds no buffer at all.
    const std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(cleared);
    ASSERT_TRUE(clone);
    const E& empty = *EntityCast<E>(*clone);
    // The expected layout is the golden one with Interface reduced to a name and type with no
    // bytes.
    std::vector<std::string> values = kApplicationValues;
    for (std::string& line : values)
        if (line.rfind("Interface =", 0) == 0) line = "Interface = BINARY";
    // Runs once on a store holding no Interface and once over stored bytes, to show that the empty
    // value replaces them.
    for (const bool bytesStoredBefore : {false, true}) {
        SCOPED_TRACE(bytesStoredBefore);
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        if (bytesStoredBefore) {
            ASSERT_TRUE(serializer.Save(Full<E, FillApplication>()));
        }
        ASSERT_TRUE(serializer.Save(empty));
        EXPECT_EQ(Dump(kDeviceGuid),
                  Layout({kDeviceValues, values, {TypeValue(9)}}, {kDeviceFolders, kApplicationFolders}));
        E loaded(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_FALSE(loaded.GetFieldMask().HasInterfaceField());
        // On load the zero size is skipped, so the Interface stays unset, yet its timestamp (100)
        // still loads.
        EXPECT_TRUE(loaded.GetInterface().empty());
        EXPECT_EQ(loaded.GetInterfaceTimestamp().ticks, Stamp(100));
        E expected = StoredFull();
        expected.ClearInterface();
        expected.GetFieldMask().SetInterfaceField(false);
        EXPECT_EQ(StateOf(loaded), StateOf(expected));
    }
}

// The after state differs in name, script count and an emptied disk list. Saving it over the full
// state must delete folders, and the helper checks that these deletes, like every other write, are
// rolled back on failure.
TEST_F(ApplicationLayoutTest, EveryFailedWriteRollsBack) {
    // Every folder the save deletes is there, so that each delete is a real write.
    E after = Full<E, FillApplication>();
    after.SetName(u"After");
    after.SetVMStats(FullVMStats(3));
    TArchiverStats stats = after.GetArchiverStats();
    stats.DiskStatsList.Clear();
    after.SetArchiverStats(stats);
    ExpectEveryFailedWriteRollsBack(Full<E, FillApplication>(), after);
}

// Saves and loads a schedule outside any entity, directly under the root's Backup folder.
TEST_F(ApplicationLayoutTest, GlobalBackupSchedule) {
    ASSERT_TRUE(serializer.SaveGlobalBackupSchedule(u"Backup", FullSchedule()));
    // The global schedule's dump is exactly the application's Backup folder, so both use one
    // layout.
    EXPECT_EQ(DumpKey(registry, TStringEx(kRootPath)), kBackupFolder);
    TBackupSchedule loaded;
    ASSERT_TRUE(serializer.LoadGlobalBackupSchedule(u"Backup", loaded));
    EXPECT_EQ(loaded, FullSchedule());
    // The global store holds no entity.
    TGuidList guids;
    // A Backup folder under the root is not counted as an entity.
    ASSERT_TRUE(serializer.EnumEntities(guids));
    EXPECT_EQ(guids.GetCount(), 0u);

    // Missing values fail the load and leave the fields as they were.
    TStringEx backup;
    TStringEx::Format(backup, u"%s\\Backup", kRootPath);
    // Removes Days, so the schedule is no longer whole.
    ASSERT_TRUE(registry.DeleteValue(kRootCode, backup, u"Days"));
    TBackupSchedule partial;
    // The load fails, and Days keeps its default of 1; the load does not set fields one by one.
    EXPECT_FALSE(serializer.LoadGlobalBackupSchedule(u"Backup", partial));
    EXPECT_EQ(partial.Days, 1);
    EXPECT_EQ(partial.Occurence, 3);

    // A failed write fails the save, and the unit of work keeps nothing of it.
    const std::string stored = DumpKey(registry, TStringEx(kRootPath));
    TBackupSchedule other = FullSchedule();
    other.Days = 2;
    // Makes the third write of the next save fail; 0 is set again right after it.
    registry::FailNthWrite(3);
    EXPECT_FALSE(serializer.SaveGlobalBackupSchedule(u"Backup", other));
    registry::FailNthWrite(0);
    // The store is byte-for-byte what it was before the failed save.
    EXPECT_EQ(DumpKey(registry, TStringEx(kRootPath)), stored);

    // A serializer built without a store fails both calls instead of touching anything.
    TEntityConfigSerializer none;
    EXPECT_FALSE(none.SaveGlobalBackupSchedule(u"Backup", other));
    EXPECT_FALSE(none.LoadGlobalBackupSchedule(u"Backup", partial));
}

// Bulk reads must build the application class with all its groups, just as a single Load does.
TEST_F(ApplicationLayoutTest, BulkReadsTakeTheApplicationInFull) {
    const E full = StoredFull();
    ASSERT_TRUE(serializer.Save(full));
    // A plain entity of another class is stored alongside, so the list holds two and the
    // application is found by GUID.
    TEntity other(streamable_test::kGuidB, 6);
    other.SetName(u"Other");
    ASSERT_TRUE(serializer.Save(other));

    TEntityList list;
    ASSERT_TRUE(serializer.LoadEntityList(list));
    ASSERT_EQ(list.GetCount(), 2u);
    const TEntity* app = nullptr;
    for (const auto& entity : list)
        if (entity->GetGuid() == kDeviceGuid) app = entity.get();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetClassId(), kClassApplicationEntity);
    // Compared with StoredFull, since VMStats' LastUpdate is not stored.
    EXPECT_EQ(StateOf(*app), StateOf(full));

    TEntityMap map;
    ASSERT_TRUE(serializer.LoadAllEntities(map));
    ASSERT_NE(map.Find(kDeviceGuid), nullptr);
    // The map lookup gives the same full application state as the list.
    EXPECT_EQ(StateOf(*map.Find(kDeviceGuid)), StateOf(full));
}
