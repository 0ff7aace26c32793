// The stored layouts of the user, the site and the backup and restore record.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/applications/password_hash.h"
#include "persistence/layouts/device_layout_test_support.h"

using namespace device_layout_test;
using namespace application_test;
using streamable_test::Hex;
using streamable_test::Ticks;

namespace {

using AccountLayoutTest = DeviceLayoutFixture;

// The user's own values, which Layout merges with the device values into one dump. Each
// timestamp's stamp number is the one this golden dump expects for that group, and TypeValue(8) is
// the user's stored type.
std::vector<std::string> UserValues() {
    return {
        "Email = SZ \"op@example.invalid\"",
        Binary("EmailTimestamp", Ticks(Stamp(113))),
        Dword("Password", PasswordHash(u"secret")),
        Binary("PasswordTimestamp", Ticks(Stamp(110))),
        // A stream message: the header {length 20, tag 0}, the bit count 12 and the two bytes of bits 0
        // and 11.
        "Privileges = BINARY 14 00 00 00 00 00 00 00 03 0C 00 00 00 0B 02 00 00 00 80 10",
        Binary("PrivilegesTimestamp", Ticks(Stamp(114))),
        "PTZPriorityLevel = DWORD 0x00000009",
        Binary("PTZPriorityTimestamp", Ticks(Stamp(115))),
        "Right = DWORD 0x00000048",
        Binary("RightTimestamp", Ticks(Stamp(111))),
        "UserLevel = DWORD 0x00000003",
        Binary("UserLevelTimestamp", Ticks(Stamp(112))),
        TypeValue(8),
    };
}

}  // namespace

TEST_F(AccountLayoutTest, UserGoldenLayoutAndRoundTrip) {
    const TUserEntity full = Full<TUserEntity, FillUser>();
    ASSERT_TRUE(serializer.Save(full));
    // The user is stored on top of the device layout: device values and folders plus the user's
    // values.
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, UserValues()}, {kDeviceFolders}));

    TUserEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));
    // The factory picks the user class from stored type 8.
    EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), kClassUserEntity);
}

TEST_F(AccountLayoutTest, UserLoadWithEachValueMissing) {
    using E = TUserEntity;
    // Every group is set whatever was read: a missing value keeps the new user's own.
    const std::vector<TMissingCase<E>> cases = {
        {"Password", nullptr, u"Password", [](E& e) { e.SetPasswordHash(PasswordHash(nullptr)); }},
        {"PasswordTimestamp", nullptr, u"PasswordTimestamp", [](E& e) { e.SetPasswordTimestamp({}); }},
        {"Right", nullptr, u"Right", [](E& e) { e.SetRight(0); }},
        {"RightTimestamp", nullptr, u"RightTimestamp", [](E& e) { e.SetRightTimestamp({}); }},
        {"UserLevel", nullptr, u"UserLevel", [](E& e) { e.SetUserLevel(1); }},
        {"UserLevelTimestamp", nullptr, u"UserLevelTimestamp", [](E& e) { e.SetUserLevelTimestamp({}); }},
        {"Email", nullptr, u"Email", [](E& e) { e.SetEmail(u""); }},
        {"EmailTimestamp", nullptr, u"EmailTimestamp", [](E& e) { e.SetEmailTimestamp({}); }},
        {"PTZPriorityLevel", nullptr, u"PTZPriorityLevel", [](E& e) { e.SetPTZPriorityLevel(1); }},
        {"PTZPriorityTimestamp", nullptr, u"PTZPriorityTimestamp",
         [](E& e) { e.SetPTZPriorityTimestamp({}); }},
        // No privileges stored is an empty mask, not the new user's 28 bits.
        {"Privileges", nullptr, u"Privileges", [](E& e) { e.SetPrivileges(TUserPrivileges()); }},
        {"PrivilegesTimestamp", nullptr, u"PrivilegesTimestamp", [](E& e) { e.SetPrivilegesTimestamp({}); }},
    };
    // Every case starts again from the fully filled user.
    ExpectEachValueMissing(Full<E, FillUser>(), cases);
}

// A store without "Right" gives all rights to a user of level 5 and keeps the rights otherwise; the level,
// read after "Right" as the merge takes them, leaves a level-5 user's Right at 7.
TEST_F(AccountLayoutTest, UserRightsAndLevelFive) {
    // Saved with level 3 and Right 0x48, then both values are deleted, so a load keeps whatever
    // the target entity held for them.
    TUserEntity stored(kDeviceGuid);
    stored.SetUserLevel(3);
    stored.SetRight(0x48);
    ASSERT_TRUE(serializer.Save(stored));
    ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), u"Right"));
    ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), u"UserLevel"));

    // The level is preset to 5 before the load. With "UserLevel" deleted it stays 5, which is the
    // case the comment above describes.
    TUserEntity levelFive(kDeviceGuid);
    levelFive.SetUserLevel(5);
    levelFive.SetPTZPriorityLevel(4);
    ASSERT_TRUE(serializer.Load(levelFive));
    EXPECT_EQ(levelFive.GetRight(), 7u);
    // Any right number, including ones above the low bits, answers true for this user.
    for (uint8_t right : {2, 4, 15, 99}) EXPECT_TRUE(levelFive.HasRight(right));
    EXPECT_EQ(levelFive.GetPTZPriorityLevel(), 0u);
    // With the level not 5 and "Right" missing, the preset rights 0x20 stay and the group is still
    // marked present.
    TUserEntity other(kDeviceGuid);
    other.SetRight(0x20);
    ASSERT_TRUE(serializer.Load(other));
    EXPECT_EQ(other.GetRight(), 0x20u);
    EXPECT_TRUE(other.GetFieldMask().HasRightField());

    // Now both values are stored: Right 0x48 with level 5 still loads as 7, because the level is
    // applied after "Right".
    ASSERT_TRUE(registry.WriteDword(kRootCode, KeyOf(kDeviceGuid), u"Right", 0x48));
    ASSERT_TRUE(registry.WriteDword(kRootCode, KeyOf(kDeviceGuid), u"UserLevel", 5));
    TUserEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetUserLevel(), 5);
    EXPECT_EQ(loaded.GetRight(), 7u);
}

// Privileges that cannot be read load as an empty mask; the rest of the user loads all the same.
TEST_F(AccountLayoutTest, HostilePrivilegesLoadEmpty) {
    // bits is the bit count the loaded privileges must have once the bad value is read.
    struct Case {
        const char* name;
        Bytes value;
        uint32_t bits;
    };
    // Message wraps a body in the stream header, while the two raw byte cases skip it. Only the
    // case with more bytes than its count keeps its 8 bits, and every other case loads an empty
    // mask.
    const Case cases[] = {
        {"bit count 0xFFFFFFFF", Message(Hex("03 FF FF FF FF  0B 02 00 00 00 80 10")), 0},
        {"bit count past its buffer", Message(Hex("03 20 00 00 00  0B 02 00 00 00 80 10")), 0},
        {"bit count past its buffer, bytes after it",
         Message(Hex("03 20 00 00 00  0B 02 00 00 00 80 10 00 00 00")), 0},
        {"buffer length past the message", Message(Hex("03 0C 00 00 00  0B FF FF FF 7F 80 10")), 0},
        {"a cut message", Hex("14 00 00 00 00 00 00 00 03 0C"), 0},
        {"no header", Hex("03 0C"), 0},
        {"another tag", Message(Hex("06 0C 00 00 00  0B 02 00 00 00 80 10")), 0},
        {"more bytes than the count needs", Message(Hex("03 08 00 00 00  0B 02 00 00 00 80 10")), 8},
        {"no bits", Message(Hex("03 00 00 00 00")), 0},
    };
    const TUserEntity full = Full<TUserEntity, FillUser>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pass starts from a freshly saved full user, and only Privileges is then
        // overwritten with the case's bytes.
        ASSERT_TRUE(serializer.Save(full));
        ASSERT_TRUE(registry.WriteBinary(kRootCode, KeyOf(kDeviceGuid), u"Privileges", c.value.data(),
                                         static_cast<DWORD>(c.value.size())));
        TUserEntity loaded(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_EQ(loaded.GetPrivileges().GetBitCount(), c.bits);
        // Even an unreadable value leaves the privileges group marked present.
        EXPECT_TRUE(loaded.GetFieldMask().HasPrivilegesField());
        // The rest of the user, and the privileges timestamp, load as saved.
        EXPECT_EQ(loaded.GetPasswordHash(), full.GetPasswordHash());
        EXPECT_EQ(loaded.GetPrivilegesTimestamp().ticks, Stamp(114));
    }
}

TEST_F(AccountLayoutTest, UserEveryFailedWriteRollsBack) {
    // after differs from the full user in Email alone, so saving it over the full user has a
    // change to write.
    TUserEntity after = Full<TUserEntity, FillUser>();
    after.SetEmail(u"other@example.invalid");
    ExpectEveryFailedWriteRollsBack(Full<TUserEntity, FillUser>(), after);
}

TEST_F(AccountLayoutTest, SiteGoldenLayoutRoundTripAndMissingValues) {
    const TSiteEntity full = Full<TSiteEntity, FillSite>();
    ASSERT_TRUE(serializer.Save(full));
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({{"Name = SZ \"Site\"", Binary("NameTimestamp", Ticks(Stamp(1))),
                 "SiteURL = SZ \"https://site.invalid/\"", Binary("SiteURLTimestamp", Ticks(Stamp(121))),
                 Binary("UserTimestamp", Ticks(Stamp(120))), TypeValue(7), "Version = DWORD 0x0002014F"}},
               {{"[User]\n  [{05E40000-0006-4000-8000-000000000006}]\n"}}));
    TSiteEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));

    using E = TSiteEntity;
    const std::vector<TMissingCase<E>> cases = {
        {"SiteURL", nullptr, u"SiteURL",
         [](E& e) {
             // Unlike the user's values, a missing SiteURL also clears its group from the mask.
             e.SetSiteURL(u"");
             e.GetFieldMask().SetSiteURLField(false);
         }},
        {"SiteURLTimestamp", nullptr, u"SiteURLTimestamp", [](E& e) { e.SetSiteURLTimestamp({}); }},
        // Without its folder the user list is empty, and set.
        {"User", u"User", nullptr, [](E& e) { e.SetUsers(TGuidList()); }},
        {"UserTimestamp", nullptr, u"UserTimestamp", [](E& e) { e.SetUserTimestamp({}); }},
    };
    ExpectEachValueMissing(full, cases);
}

TEST_F(AccountLayoutTest, BackupRecordGoldenLayoutAndRoundTrip) {
    const TBackupRestoreEntity full = Full<TBackupRestoreEntity, FillBackupRestore>();
    ASSERT_TRUE(serializer.Save(full));
    // Backup and restore data are stored as sub-folders. Each encoder in a list is a folder named
    // by its GUID, and a restore entry's folder holds its own values.
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({{GuidValue("ArchiverGuid", kDeviceGuid), Binary("ArchiverGuidTimestamp", Ticks(Stamp(130))),
                 Binary("BackupInfoTimestamp", Ticks(Stamp(131))), "Name = SZ \"Backup\"",
                 Binary("NameTimestamp", Ticks(Stamp(1))), Binary("RestoreInfoTimestamp", Ticks(Stamp(132))),
                 TypeValue(27), "Version = DWORD 0x0002014F"}},
               {{"[BackupInfo]\n"
                 "  ArchiverName = SZ \"Archiver\"\n  " +
                     Binary("BackupRangeEnd", Ticks(Stamp(242))) + "\n  " +
                     Binary("BackupRangeStart", Ticks(Stamp(241))) +
                     "\n"
                     "  BackupSetType = DWORD 0x00000002\n"
                     "  BackupSetVersion = DWORD 0x00000003\n"
                     "  BackupSize = BINARY 00 00 01 00 00 00 00 00\n  " +
                     Binary("BackupStart", Ticks(Stamp(240))) +
                     "\n"
                     "  [EncodersList]\n"
                     "    [{E7C0DE00-0003-4000-8000-000000000003}]\n",
                 "[RestoreInfo]\n  " + Binary("RestoreEnd", Ticks(Stamp(251))) +
                     "\n"
                     "  RestoreSize = BINARY 00 00 02 00 00 00 00 00\n  " +
                     Binary("RestoreStart", Ticks(Stamp(250))) +
                     "\n"
                     "  [ArchiveInfoList]\n"
                     "    [{E7C0DE00-0003-4000-8000-000000000003}]\n"
                     "      EncoderName = SZ \"Cam 1\"\n"
                     "      EndDatetime = BINARY 14 00 00 00 00 00 00 00\n"
                     "      StartDatetime = BINARY 0A 00 00 00 00 00 00 00\n"}}));

    TBackupRestoreEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));
    // The archiver GUID is checked on its own, besides the state compare, together with its
    // timestamp.
    EXPECT_EQ(loaded.GetArchiverGuid(), kDeviceGuid);
    EXPECT_EQ(loaded.GetArchiverGuidTimestamp().ticks, Stamp(130));
}

TEST_F(AccountLayoutTest, BackupRecordLoadWithEachValueMissing) {
    using E = TBackupRestoreEntity;
    // Builds a case's adjuster: it copies the backup information, applies one reset and sets it
    // back. Each case then states only the field it clears. restore does the same for the restore
    // information.
    const auto backup = [](void (*reset)(TBackupInfo&)) {
        return [reset](E& e) {
            TBackupInfo info = e.GetBackupInfo();
            reset(info);
            e.SetBackupInfo(info);
        };
    };
    const auto restore = [](void (*reset)(TRestoreInfo&)) {
        return [reset](E& e) {
            TRestoreInfo info = e.GetRestoreInfo();
            reset(info);
            e.SetRestoreInfo(info);
        };
    };
    const std::vector<TMissingCase<E>> cases = {
        {"ArchiverGuid", nullptr, u"ArchiverGuid",
         [](E& e) {
             // A missing archiver GUID is null and its group is unset.
             e.SetArchiverGuid(GUID_NULL);
             e.GetFieldMask().SetArchiverGuidField(false);
         }},
        // The information loads whatever could be read: a missing folder gives a default one, set.
        {"BackupInfo", u"BackupInfo", nullptr, backup([](TBackupInfo& i) { i = TBackupInfo(); })},
        {"BackupSetVersion", u"BackupInfo", u"BackupSetVersion",
         backup([](TBackupInfo& i) { i.BackupSetVersion = 0; })},
        {"ArchiverName", u"BackupInfo", u"ArchiverName",
         backup([](TBackupInfo& i) { i.ArchiverName = u""; })},
        {"BackupSize", u"BackupInfo", u"BackupSize", backup([](TBackupInfo& i) { i.BackupSize = 0; })},
        {"EncodersList", u"BackupInfo\\EncodersList", nullptr,
         backup([](TBackupInfo& i) { i.EncodersList.Clear(); })},
        {"RestoreInfo", u"RestoreInfo", nullptr, restore([](TRestoreInfo& i) { i = TRestoreInfo(); })},
        {"RestoreEnd", u"RestoreInfo", u"RestoreEnd",
         restore([](TRestoreInfo& i) { i.RestoreEnd = TDateTime(); })},
        {"EncoderName", u"RestoreInfo\\ArchiveInfoList\\{E7C0DE00-0003-4000-8000-000000000003}",
         u"EncoderName", restore([](TRestoreInfo& i) { i.ArchiveInfoList[0].EncoderName = u""; })},
        {"RestoreInfoTimestamp", nullptr, u"RestoreInfoTimestamp",
         [](E& e) { e.SetRestoreInfoTimestamp({}); }},
    };
    ExpectEachValueMissing(Full<E, FillBackupRestore>(), cases);
}

// One folder per encoder: of entries of one encoder the last is stored, an entry of the null GUID is left
// out, and the record's other groups are stored with them; every failed write, the sub-saves' included,
// rolls the save back.
TEST_F(AccountLayoutTest, BackupRecordSavesOneEntryPerEncoderAndRollBack) {
    const TBackupRestoreEntity full = Full<TBackupRestoreEntity, FillBackupRestore>();
    // One pass appends a second entry for the same encoder, and the other appends an entry with
    // the null GUID.
    for (const GUID& second : {kEncoderGuid, GUID_NULL}) {
        SCOPED_TRACE(second == GUID_NULL ? "null GUID" : "one encoder twice");
        TBackupRestoreEntity twice = full;
        TRestoreInfo info = twice.GetRestoreInfo();
        // The appended entry comes last, so for a repeated encoder its values are the ones stored.
        info.ArchiveInfoList.Append(std::make_unique<TArchiveInfo>(Archive(second, u"again", 30, 40)));
        twice.SetRestoreInfo(info);
        twice.SetName(u"Twice");
        ASSERT_TRUE(serializer.Save(twice));
        TBackupRestoreEntity loaded(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_TRUE(loaded.GetName().Equals(u"Twice"));
        const TArchiveInfoList& archives = loaded.GetRestoreInfo().ArchiveInfoList;
        // Either way one entry loads. A repeated encoder keeps the last entry's name, "again", and
        // a null-GUID entry is dropped, leaving "Cam 1".
        ASSERT_EQ(archives.GetCount(), 1u);
        EXPECT_EQ(archives[0].EncoderGuid, kEncoderGuid);
        EXPECT_TRUE(archives[0].EncoderName.Equals(second == GUID_NULL ? u"Cam 1" : u"again"));
    }

    TBackupRestoreEntity after = full;
    TRestoreInfo info = after.GetRestoreInfo();
    // A second encoder adds one more entry folder, so the rollback check also covers the nested
    // folder writes.
    info.ArchiveInfoList.Append(std::make_unique<TArchiveInfo>(Archive(kDeviceGuid, u"Cam 2", 30, 40)));
    after.SetRestoreInfo(info);
    ExpectEveryFailedWriteRollsBack(full, after);
}
