/*
 * Checks TBackupRestoreEntity end to end: factory creation, the exact stream bytes and what a read
 * keeps, copies and AssignOwnFields, CopyFrom from a plain entity, TBackupInfo equality, and the
 * per-group merge behaviour. The suite registers the entity classes once, before any test, so that
 * the factory can build the class by id. Expected bytes are built from helper pieces (lower
 * levels, tags, GUID and value bytes, ticks) rather than written out whole.
 */
#include "entities/applications/backup_restore_entity.h"

#include <gtest/gtest.h>

#include "core/entity_factory.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace application_test;

namespace {

class BackupRestoreEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

TEST_F(BackupRestoreEntity, StreamCarriesTwoTimestampsNotThree) {
    const std::unique_ptr<TEntity> made = TEntityFactory::CreateEntity(kClassBackupRestoreEntity, kGuidA);
    EXPECT_EQ(made->GetEntityType(), 27u);
    EXPECT_TRUE(made->GetFieldMask().HasEntityType());
    // A fresh entity has no mask bits set from bit 16 up, matching the constructor's rule that
    // none of this level's groups is present.
    EXPECT_EQ(made->GetFieldMask().GetValue() >> 16, 0u);

    const TBackupRestoreEntity record = Full<TBackupRestoreEntity, FillBackupRestore>();
    // After the archiver GUID and the two info values come the with-timestamps flag (0C 01) and
    // two tagged timestamps, stamps 131 and 132; the archiver's stamp 130 never appears.
    const Bytes expected = Join({LevelsBelow<TEntity>(record, 1), Hex("08"), GuidBytes(kDeviceGuid),
                                 ValueBytes(FullBackupInfo()), ValueBytes(FullRestoreInfo()),
                                 Hex("0C 01  07"), Ticks(Stamp(131)), Hex("07"), Ticks(Stamp(132))});
    EXPECT_EQ(Streamed(record, 1), expected);
    TBackupRestoreEntity read(GUID_NULL);
    // A preset archiver timestamp of 5 must survive the read, because the stream carries none for
    // that group.
    read.SetArchiverGuidTimestamp(At(5));
    EXPECT_TRUE(ReadInto(read, expected));
    EXPECT_EQ(read.GetArchiverGuidTimestamp().ticks, 5);
    EXPECT_EQ(read.GetBackupInfoTimestamp().ticks, Stamp(131));
    EXPECT_EQ(read.GetRestoreInfo(), FullRestoreInfo());
    ExpectTravelsWhole(record);

    // The backup set's own form.
    EXPECT_EQ(ValueBytes(TBackupInfo()),
              Hex("06 00 00 00 00  06 00 00 00 00  0F 00 00 00 00  10 00 00 00 00 00 00 00 00"
                  "  07 00 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00 00"
                  "  06 00 00 00 00"));
}

TEST_F(BackupRestoreEntity, CopiesAndAssignments) {
    const TBackupRestoreEntity full = Full<TBackupRestoreEntity, FillBackupRestore>();
    const TBackupRestoreEntity copy = full;
    EXPECT_EQ(StateOf(copy), StateOf(full));
    // The copy keeps even the archiver timestamp, which never travels in a stream.
    EXPECT_EQ(copy.GetArchiverGuidTimestamp().ticks, Stamp(130));

    TBackupRestoreEntity own(kGuidB);
    // The values arrive, but the receiver's GUID kGuidB and its clear presence bits stay.
    own.AssignOwnFields(full);
    EXPECT_EQ(own.GetBackupInfo(), FullBackupInfo());
    EXPECT_EQ(own.GetFieldMask().GetValue() >> 16, 0u);
    EXPECT_EQ(own.GetGuid(), kGuidB);

    // CopyFrom answers true even from another class.
    TBackupRestoreEntity target(kGuidA);
    EXPECT_TRUE(target.CopyFrom(TEntity(kGuidA), false));

    TBackupInfo info = FullBackupInfo();
    // Emptying the name and assigning an empty literal compare equal; adding an encoder afterwards
    // shows that EncodersList takes part in equality.
    info.ArchiverName.Empty();
    TBackupInfo other = FullBackupInfo();
    other.ArchiverName = u"";
    EXPECT_EQ(info, other);
    other.EncodersList.Add(kGuidA);
    EXPECT_NE(info, other);
}

TEST_F(BackupRestoreEntity, MergeTable) {
    using E = TBackupRestoreEntity;
    // Each row gives a group's name and field bit, a setter and a checker for variant n, and that
    // group's timestamp setter and getter.
    static const TGroupCase<E> groups[] = {
        {"ArchiverGuid", TFieldMask::kArchiverGuidField,
         [](E& e, int n) { e.SetArchiverGuid(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetArchiverGuid() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetArchiverGuidTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetArchiverGuidTimestamp(); }},
        {"BackupInfo", TFieldMask::kBackupInfoField,
         [](E& e, int n) {
             TBackupInfo info = FullBackupInfo();
             // Variant n differs from the full info only in BackupSetVersion.
             info.BackupSetVersion = n;
             e.SetBackupInfo(info);
         },
         [](const E& e, int n) { return e.GetBackupInfo().BackupSetVersion == n; },
         [](E& e, TDateTime t) { e.SetBackupInfoTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetBackupInfoTimestamp(); }},
        {"RestoreInfo", TFieldMask::kRestoreInfoField,
         [](E& e, int n) {
             TRestoreInfo info = FullRestoreInfo();
             // Restore variants differ only in the first archive's encoder name, "zero" or "one".
             info.ArchiveInfoList[0].EncoderName = n ? u"one" : u"zero";
             e.SetRestoreInfo(info);
         },
         [](const E& e, int n) {
             return e.GetRestoreInfo().ArchiveInfoList[0].EncoderName.Equals(n ? u"one" : u"zero");
         },
         [](E& e, TDateTime t) { e.SetRestoreInfoTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetRestoreInfoTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
