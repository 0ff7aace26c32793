/*
 * Exercises TEntityConfigSerializer over the registry-backed store that SerializerFixture
 * provides. The areas covered are the header's stored layout, merging on save, schema-version
 * upgrades, failure with no database, GUID-list folders, creation by stored type, and the four
 * bulk reads. Tests often build a store the serializer never wrote by writing raw values through
 * `registry`. They then check what landed with Dump, which gives the whole key as text, or with
 * ReadDword. Header() builds the reference entity with every header group set, and kHeaderLayout
 * is the exact dump its save must produce.
 */
#include "persistence/entity_config_serializer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_list.h"
#include "core/entity_map.h"
#include "core/guid_list.h"
#include "core/streamable_test_support.h"
#include "entities/applications/priority_list_entity.h"
#include "persistence/serializer_test_support.h"
#include "persistence/store/config_store.h"

using namespace serializer_test;
using streamable_test::At;

namespace {

// Fixed GUIDs make every dump and folder name predictable. kEntityGuid is the key most tests store
// under, kParent, kRemote and kApplication fill the header's GUID groups, and kSecond to kFifth
// are extra entities for the bulk reads.
constexpr GUID kEntityGuid = {0x0C0FFEE0, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04}};
constexpr GUID kParent = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr GUID kRemote = {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
constexpr GUID kApplication = {0x00000001, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kSecond = {0x22222222, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kThird = {0x33333333, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kFourth = {0x44444444, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kFifth = {0x55555555, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Entity type 6 is stored as a plain TEntity.
constexpr uint32_t kPlainEntityType = 6;

// Each group gets its own tick count, so a timestamp stored under the wrong name shows in the
// dump. The dump writes the eight bytes little-endian: Stamp(5) = 0x01D0000000000005 appears as
// "05 00 00 00 00 00 D0 01" on ApplicationTimestamp.
constexpr int64_t Stamp(int n) {
    return 0x01D0000000000000 + n;
}

// Every header group present with its own value and timestamp, leaving out the groups of the named
// stored value ("Name", "NameTimestamp", ...).
TEntity Header(const std::u16string& without = u"") {
    // Each `without` name is the stored value name that HeaderLoadWithEachValueMissing deletes. So
    // Header(x) is the entity a load should give with only value x gone. The default empty name
    // matches none, and every group is set.
    TEntity e(kEntityGuid);
    if (without != u"Type") e.SetEntityType(kPlainEntityType);
    if (without != u"IsRunning") e.SetIsRunning(1);
    if (without != u"IsRunningTimestamp") e.SetIsRunningTimestamp(At(Stamp(1)));
    if (without != u"Name") e.SetName(u"Camera hall");
    if (without != u"NameTimestamp") e.SetNameTimestamp(At(Stamp(2)));
    if (without != u"Remote") e.SetRemoteGuid(kRemote);
    if (without != u"RemoteTimestamp") e.SetRemoteGuidTimestamp(At(Stamp(3)));
    if (without != u"Parent") e.SetParentGuid(kParent);
    if (without != u"ParentTimestamp") e.SetParentGuidTimestamp(At(Stamp(4)));
    if (without != u"Application") e.SetApplicationGuid(kApplication);
    if (without != u"ApplicationTimestamp") e.SetApplicationGuidTimestamp(At(Stamp(5)));
    if (without != u"Description") e.SetDescription(u"North entrance");
    if (without != u"DescriptionTimestamp") e.SetDescriptionTimestamp(At(Stamp(6)));
    return e;
}

// Values appear in the order Dump lists them, here by name. Save adds "Version" although Header()
// sets none, and "Type" holds kPlainEntityType.
const char* const kHeaderLayout =
    "Application = SZ \"{00000001-0000-0000-0000-000000000001}\"\n"
    "ApplicationTimestamp = BINARY 05 00 00 00 00 00 D0 01\n"
    "Description = SZ \"North entrance\"\n"
    "DescriptionTimestamp = BINARY 06 00 00 00 00 00 D0 01\n"
    "IsRunning = DWORD 0x00000001\n"
    "IsRunningTimestamp = BINARY 01 00 00 00 00 00 D0 01\n"
    "Name = SZ \"Camera hall\"\n"
    "NameTimestamp = BINARY 02 00 00 00 00 00 D0 01\n"
    "Parent = SZ \"{11111111-2222-3333-4444-555555555555}\"\n"
    "ParentTimestamp = BINARY 04 00 00 00 00 00 D0 01\n"
    "Remote = SZ \"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}\"\n"
    "RemoteTimestamp = BINARY 03 00 00 00 00 00 D0 01\n"
    "Type = DWORD 0x00000006\n"
    "Version = DWORD 0x0002014F\n";

// An entity of a class id that has no stored layout.
class TUnstoredEntity : public TEntity {
public:
    // The type stays plain, but the class id is replaced, so a lookup by class id finds no layout
    // for it.
    TUnstoredEntity(const GUID& guid, uint32_t classId) : TEntity(guid, kPlainEntityType) {
        SetClassId(classId);
    }
};

// Adds raw-store helpers to the shared fixture, so a test can build keys the serializer did not
// write.
class EntityConfigSerializerTest : public SerializerFixture {
protected:
    // Writes only Type and Name and no Version, giving a header-only entity. The upgrade table and
    // the bulk reads build stores this way.
    void StoreHeader(const GUID& guid, uint32_t type, const WCHAR* name) {
        EXPECT_TRUE(registry.WriteDword(kRootCode, KeyOf(guid), u"Type", type));
        EXPECT_TRUE(registry.WriteString(kRootCode, KeyOf(guid), u"Name", name));
    }
    void StoreVersion(const GUID& guid, uint32_t version) {
        EXPECT_TRUE(registry.WriteDword(kRootCode, KeyOf(guid), u"Version", version));
    }
    // nullopt for an absent "Version", so an absent value is never confused with a stored 0.
    std::optional<uint32_t> StoredVersion(const GUID& guid) {
        DWORD version = 0;
        if (!registry.ReadDword(kRootCode, KeyOf(guid), u"Version", version)) return std::nullopt;
        return version;
    }
};

TEST_F(EntityConfigSerializerTest, HeaderLayoutGoldenAndRoundTrip) {
    ASSERT_TRUE(serializer.Save(Header()));
    // The whole key must match, so an extra, renamed or reformatted value fails here.
    EXPECT_EQ(Dump(kEntityGuid), kHeaderLayout);

    TEntity loaded(kEntityGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    // Besides equal values, the loaded entity must mark the same groups present as the saved one.
    EXPECT_TRUE(loaded.HeaderEquals(Header()));
    EXPECT_EQ(loaded.GetFieldMask().GetValue(), Header().GetFieldMask().GetValue());
}

TEST_F(EntityConfigSerializerTest, HeaderLoadWithEachValueMissing) {
    const std::u16string values[] = {u"Type",
                                     u"IsRunning",
                                     u"IsRunningTimestamp",
                                     u"Name",
                                     u"NameTimestamp",
                                     u"Remote",
                                     u"RemoteTimestamp",
                                     u"Parent",
                                     u"ParentTimestamp",
                                     u"Application",
                                     u"ApplicationTimestamp",
                                     u"Description",
                                     u"DescriptionTimestamp"};
    // The full header is saved again on each pass, so exactly one value is missing at a time.
    for (const std::u16string& missing : values) {
        SCOPED_TRACE(Utf8(missing.c_str()));
        ASSERT_TRUE(serializer.Save(Header()));
        ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kEntityGuid), missing.c_str()));

        TEntity loaded(kEntityGuid);
        // Without its type the store does not hold the entity, but what is there is still read.
        EXPECT_EQ(serializer.Load(loaded), missing != u"Type");
        // The expected entity lacks the same group, in both its value and its field mask.
        const TEntity expected = Header(missing);
        EXPECT_TRUE(loaded.HeaderEquals(expected));
        EXPECT_EQ(loaded.GetFieldMask().GetValue(), expected.GetFieldMask().GetValue());
    }
}

TEST_F(EntityConfigSerializerTest, SaveEntityMergesIntoTheStoredHeader) {
    ASSERT_TRUE(serializer.Save(Header()));

    // Only the name group is set, so the save touches Name and NameTimestamp alone.
    TEntity nameOnly(kEntityGuid);
    nameOnly.SetName(u"Renamed");
    nameOnly.SetNameTimestamp(At(Stamp(9)));
    // SaveEntity first loads the stored header and copies in only the groups this entity marks
    // present. Every other value checked below comes from the first save.
    ASSERT_TRUE(serializer.Save(nameOnly));
    TEntity loaded(kEntityGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_STREQ(Utf8(loaded.GetName()).c_str(), "Renamed");
    EXPECT_EQ(loaded.GetNameTimestamp().ticks, Stamp(9));
    EXPECT_STREQ(Utf8(loaded.GetDescription()).c_str(), "North entrance");
    EXPECT_EQ(loaded.GetParentGuid(), kParent);
    EXPECT_EQ(loaded.GetRemoteGuid(), kRemote);
    EXPECT_EQ(loaded.GetApplicationGuid(), kApplication);
    EXPECT_EQ(loaded.GetIsRunning(), 1u);
    EXPECT_EQ(loaded.GetEntityType(), kPlainEntityType);

    // Every group marked present, the type among them, yet the type is "none": the stored type stays.
    TEntity untyped(kEntityGuid);
    untyped.GetFieldMask().SetAll(true);
    ASSERT_TRUE(serializer.Save(untyped));
    // The header is stored as the type, as written by the first save, not as kEntityTypeNone.
    DWORD type = 0;
    ASSERT_TRUE(registry.ReadDword(kRootCode, KeyOf(kEntityGuid), u"Type", type));
    EXPECT_EQ(type, kPlainEntityType);
}

// Stored version (none: no "Version" value) -> what UpgradeStore answers and the version afterwards. A
// plain entity has nothing the steps convert, so every older version upgrades; a load reads it either way.
TEST_F(EntityConfigSerializerTest, UpgradeVersionTable) {
    // stored is the "Version" written before the check (nullopt: none written), upgraded is what
    // UpgradeStore answers, and after is the version left in the store (nullopt: still none).
    struct Case {
        std::optional<uint32_t> stored;
        bool upgraded;
        std::optional<uint32_t> after;
    };
    // The current version 0x0002014F and a newer one are left alone and answer false, as is a
    // store without a version. Each older value, 0 included, upgrades to 0x0002014F.
    const Case cases[] = {
        {std::nullopt, false, std::nullopt}, {0x0002014F, false, 0x0002014F}, {0x00030000, false, 0x00030000},
        {0x0002014E, true, 0x0002014F},      {0x000200D5, true, 0x0002014F},  {0x00020096, true, 0x0002014F},
        {0x00000000, true, 0x0002014F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? static_cast<int>(*c.stored) : -1);
        // The first pass calls UpgradeStore directly, and the second reaches the store only
        // through Load. Both must leave the same version.
        for (bool throughLoad : {false, true}) {
            (void)registry.DeleteKey(kRootCode, kRootPath);  // a clean start, whether or not a key was left
            StoreHeader(kEntityGuid, kPlainEntityType, u"stored");
            if (c.stored) StoreVersion(kEntityGuid, *c.stored);

            if (!throughLoad) {
                // A store opened this way is released by hand, and ReleaseStoreOk's nonzero answer
                // means the release succeeded.
                TConfigStore* store = serializer.GetDatabase()->OpenEntityStore(kEntityGuid);
                ASSERT_NE(store, nullptr);
                EXPECT_EQ(serializer.UpgradeStore(*store), c.upgraded);
                EXPECT_NE(serializer.GetDatabase()->ReleaseStoreOk(store), 0u);
                EXPECT_EQ(StoredVersion(kEntityGuid), c.after);
            }
            TEntity loaded(kEntityGuid);
            EXPECT_TRUE(serializer.Load(loaded));
            EXPECT_STREQ(Utf8(loaded.GetName()).c_str(), "stored");
            // In the direct pass the store is already upgraded before Load. In the Load pass the
            // version checked here is what Load left.
            EXPECT_EQ(StoredVersion(kEntityGuid), c.after);
        }
    }
}

TEST_F(EntityConfigSerializerTest, SaveStampsTheVersionButNeverOverUnconvertedValues) {
    ASSERT_TRUE(serializer.Save(Header()));
    // Every save stamps the current schema version.
    EXPECT_EQ(StoredVersion(kEntityGuid), kConfigSchemaVersion);

    // An older store whose upgrade cannot write its one conversion: nothing of the save lands either.
    StoreVersion(kEntityGuid, 0x000200D5);
    // An older version with a value that its upgrade rewrites; the dump is taken before the save
    // attempt.
    EXPECT_TRUE(registry.WriteDword(kRootCode, KeyOf(kEntityGuid), u"RecPrecision", 5000));
    const std::string before = Dump(kEntityGuid);
    TEntity renamed(kEntityGuid);
    renamed.SetName(u"Renamed");
    // Fails the first store write, which is the upgrade's one conversion. The save must return
    // false, and the dump compare shows that its rename was not written either.
    registry::FailNthWrite(1);
    EXPECT_FALSE(serializer.Save(renamed));
    // Injection is cleared, so the next save runs with every write succeeding.
    registry::FailNthWrite(0);
    EXPECT_EQ(Dump(kEntityGuid), before);

    // Once it converts, the save lands on the converted store.
    EXPECT_TRUE(serializer.Save(renamed));
    EXPECT_EQ(StoredVersion(kEntityGuid), kConfigSchemaVersion);
    DWORD precision = 0;
    EXPECT_TRUE(registry.ReadDword(kRootCode, KeyOf(kEntityGuid), u"RecPrecision", precision));
    // The stored 5000 now reads as the converted value, so the upgrade ran before the rename
    // landed.
    EXPECT_EQ(precision, 20000u);

    // A store without a version has nothing to convert.
    EXPECT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kEntityGuid), u"Version"));
    EXPECT_TRUE(serializer.Save(renamed));
    EXPECT_EQ(StoredVersion(kEntityGuid), kConfigSchemaVersion);
}

TEST_F(EntityConfigSerializerTest, ClassesWithoutStoredLayoutFailAndKeepNothing) {
    // None of these class ids has a stored layout. Both save paths fail for each, and the key
    // stays empty.
    for (uint32_t classId : {10u, 11u, 36u, 99u}) {
        SCOPED_TRACE(classId);
        TUnstoredEntity entity(kEntityGuid, classId);
        entity.SetName(u"x");
        EXPECT_FALSE(serializer.Save(entity));
        EXPECT_FALSE(serializer.SaveAllFields(entity));  // the save's result: a failure is not a success
        EXPECT_EQ(Dump(kEntityGuid), "");
    }
    // A stored header does not help: loading into an entity of an unstored class still fails.
    ASSERT_TRUE(serializer.Save(Header()));
    TUnstoredEntity stored(kEntityGuid, 10);
    EXPECT_FALSE(serializer.Load(stored));
}

// SaveAllFields answers the save's result, not true whatever it was: a failed save must not pass for a
// stored entity.
TEST_F(EntityConfigSerializerTest, SaveAllFieldsMarksEveryGroupAndReportsTheSave) {
    TEntity entity(kEntityGuid, kPlainEntityType);
    entity.SetName(u"all");
    EXPECT_TRUE(serializer.SaveAllFields(entity));
    // SaveAllFields sets every mask bit before saving, so each header group is written.
    EXPECT_EQ(entity.GetFieldMask().GetValue(), ~0u);
    const std::string dump = Dump(kEntityGuid);
    // Each header value name must appear in the dump once all groups are marked present.
    for (const char* value :
         {"Application =", "Description =", "IsRunning =", "Parent =", "Remote =", "Type ="})
        EXPECT_NE(dump.find(value), std::string::npos) << value;
}

TEST_F(EntityConfigSerializerTest, WithoutDatabaseEveryOperationFails) {
    // Default-constructed, with no database: every call below must fail or return null.
    TEntityConfigSerializer bare;
    TEntity entity(kEntityGuid, kPlainEntityType);
    TGuidList guids;
    TEntityMap map;
    // The pre-filled map shows that a failing bulk read leaves it alone. LoadAllEntities returns
    // at EnumEntities before adding anything.
    map.Add(entity);
    TEntityList list;
    EXPECT_FALSE(bare.Load(entity));
    EXPECT_FALSE(bare.Save(entity));
    EXPECT_FALSE(bare.SaveAllFields(entity));
    EXPECT_FALSE(bare.DeleteEntity(kEntityGuid));
    EXPECT_EQ(bare.CreateEntityByGuid(kEntityGuid), nullptr);
    EXPECT_FALSE(bare.EnumEntities(guids));
    EXPECT_FALSE(bare.LoadAllEntities(map));
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_FALSE(bare.LoadEntityMap(map));
    EXPECT_FALSE(bare.LoadEntityList(list));
    // A copy of a serializer without a database has none either.
    TEntityConfigSerializer copy(bare);
    EXPECT_EQ(copy.GetDatabase(), nullptr);
}

TEST_F(EntityConfigSerializerTest, GuidListsAreFoldersNamedByGuid) {
    TConfigStore* store = serializer.GetDatabase()->OpenEntityStore(kEntityGuid);
    ASSERT_NE(store, nullptr);
    TGuidList guids;
    guids.Add(kSecond);
    guids.Add(kParent);
    EXPECT_TRUE(serializer.SaveGuidList(guids, *store, u"Links"));
    // A folder whose name is not a GUID, which LoadGuidList skips because its TGuid is null.
    store->CreateFolder(u"Links", u"NotAGuid");

    TGuidList loaded;
    // The pre-filled kThird checks that LoadGuidList clears the list before reading.
    loaded.Add(kThird);
    EXPECT_TRUE(serializer.LoadGuidList(loaded, *store, u"Links"));
    ASSERT_EQ(loaded.GetCount(), 2u);
    // The order is kParent then kSecond: the store's folder listing, not the order of the save.
    EXPECT_EQ(loaded[0], kParent);
    EXPECT_EQ(loaded[1], kSecond);

    // Saving an empty list deletes the whole folder, NotAGuid included. The load then fails to
    // list it and returns false with an empty list.
    EXPECT_TRUE(serializer.SaveGuidList(TGuidList(), *store, u"Links"));
    EXPECT_FALSE(serializer.LoadGuidList(loaded, *store, u"Links"));
    EXPECT_EQ(loaded.GetCount(), 0u);
    EXPECT_NE(serializer.GetDatabase()->ReleaseStoreOk(store), 0u);
    // Nothing is left in the key once the list's folder is gone.
    EXPECT_EQ(Dump(kEntityGuid), "");
}

TEST_F(EntityConfigSerializerTest, GuidListSavedInFull) {
    TConfigStore* store = serializer.GetDatabase()->OpenEntityStore(kEntityGuid);
    ASSERT_NE(store, nullptr);
    // A folder left from earlier must not survive: SaveGuidList deletes the folder before
    // recreating one sub-folder per GUID.
    store->CreateFolder(u"Links", u"Stale");
    TGuidList guids;
    guids.Add(kSecond);
    EXPECT_TRUE(serializer.SaveGuidList(guids, *store, u"Links"));
    EXPECT_NE(serializer.GetDatabase()->ReleaseStoreOk(store), 0u);
    EXPECT_EQ(Dump(kEntityGuid), "[Links]\n  [{22222222-0001-0002-0102-030405060708}]\n");
}

TEST_F(EntityConfigSerializerTest, CreateEntityByGuidReadsTheHeaderOnly) {
    TPriorityListEntity list(kEntityGuid);
    list.AddEntry(u"SYS-A", u"10.0.0.1", 7999, 0, 0);
    // The priority list has an entry, so an empty result below proves CreateEntityByGuid does not
    // load the body.
    ASSERT_TRUE(serializer.Save(list));
    StoreHeader(kSecond, 9, u"application");
    // Type 20 has a stored header but no class the factory can make.
    StoreHeader(kThird, 20, u"no class for this type");

    std::unique_ptr<TEntity> created = serializer.CreateEntityByGuid(kEntityGuid);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetClassId(), kClassPriorityListEntity);
    EXPECT_EQ(created->GetGuid(), kEntityGuid);
    EXPECT_EQ(created->GetName().GetLength(), 0u);
    EXPECT_TRUE(EntityCast<TPriorityListEntity>(*created)->GetPriorityList().empty());
    // An entity of the stored type, empty: the application's name is not read.
    std::unique_ptr<TEntity> application = serializer.CreateEntityByGuid(kSecond);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->GetClassId(), kClassApplicationEntity);
    EXPECT_EQ(application->GetName().GetLength(), 0u);
    // A type with no class yields null, as does a GUID that has no store at all.
    EXPECT_EQ(serializer.CreateEntityByGuid(kThird), nullptr);
    EXPECT_EQ(serializer.CreateEntityByGuid(kFifth), nullptr);
}

TEST_F(EntityConfigSerializerTest, DeleteEntityAndStoreVersion) {
    ASSERT_TRUE(serializer.Save(Header()));
    TConfigDatabase& database = *serializer.GetDatabase();
    // GetStoreVersion reads "Version" from an open store: the saved entity has the current one.
    EXPECT_EQ(serializer.GetStoreVersion(database.OpenEntityStore(kEntityGuid)), kConfigSchemaVersion);
    // A GUID never saved reports 0, as does a null store below.
    EXPECT_EQ(serializer.GetStoreVersion(database.OpenEntityStore(kSecond)), 0u);
    EXPECT_EQ(serializer.GetStoreVersion(nullptr), 0u);

    // After the delete the key is empty and a load finds nothing.
    EXPECT_TRUE(serializer.DeleteEntity(kEntityGuid));
    EXPECT_EQ(Dump(kEntityGuid), "");
    TEntity gone(kEntityGuid);
    EXPECT_FALSE(serializer.Load(gone));
}

TEST_F(EntityConfigSerializerTest, CopyWorksOnItsOwnProviderOverTheSameDatabase) {
    // The copy gets its own database object, yet both reach the same stored data: what the copy
    // saves, the original reads.
    TEntityConfigSerializer copy(serializer);
    ASSERT_NE(copy.GetDatabase(), nullptr);
    EXPECT_NE(copy.GetDatabase(), serializer.GetDatabase());
    ASSERT_TRUE(copy.Save(Header()));
    TEntity loaded(kEntityGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_TRUE(loaded.HeaderEquals(Header()));
}

// The replicator's bulk read over a store holding several entities.
TEST_F(EntityConfigSerializerTest, LoadAllEntitiesBuildsTheReplicatedSet) {
    TPriorityListEntity list(kEntityGuid);
    list.SetName(u"group");
    list.AddEntry(u"SYS-A", u"10.0.0.1", 7999, 0, 0);
    list.SetListVersion(45000.5);
    // Saved in full with a name, an entry and a list version; the replicated set should keep only
    // its header.
    ASSERT_TRUE(serializer.Save(list));
    TEntity plain(kSecond, kPlainEntityType);
    plain.SetName(u"plain");
    plain.SetDescription(u"kept");
    ASSERT_TRUE(serializer.Save(plain));
    // The type is kEntityTypeNone, so AddToEntitySet leaves this one out.
    StoreHeader(kThird, kEntityTypeNone, u"no type");
    // Type 9 is the application type, one of the types loaded in full.
    StoreHeader(kFourth, 9, u"application");
    StoreHeader(kFifth, 20, u"no class for this type");
    // A key that is no entity's GUID.
    EXPECT_TRUE(registry.CreateKey(kRootCode, TStringEx(u"SOFTWARE\\VexaSerializerTest\\NotAnEntity")));

    TEntityMap map;
    ASSERT_TRUE(serializer.LoadAllEntities(map));
    // Five GUID keys are stored; kThird's untyped header is left out and the non-GUID key is not
    // counted, leaving four.
    ASSERT_EQ(map.GetCount(), 4u);

    // A priority list is neither a network device nor one of the types kept in full: its header alone.
    const TEntity* header = map.Find(kEntityGuid);
    ASSERT_NE(header, nullptr);
    // kClassEntity shows that the header entity was added, not the factory's priority list.
    EXPECT_EQ(header->GetClassId(), kClassEntity);
    EXPECT_EQ(header->GetEntityType(), TPriorityListEntity::kEntityType);
    EXPECT_STREQ(Utf8(header->GetName()).c_str(), "group");

    const TEntity* second = map.Find(kSecond);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(Utf8(second->GetDescription()).c_str(), "kept");
    // The plain entity's description is kept, and its group is marked present.
    EXPECT_TRUE(second->GetFieldMask().HasDescription());

    // An application is loaded in full (here, a header alone).
    const TEntity* application = map.Find(kFourth);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->GetClassId(), kClassApplicationEntity);
    EXPECT_STREQ(Utf8(application->GetName()).c_str(), "application");

    // A type the factory cannot make: its header, so that it still reaches the directory.
    const TEntity* unknown = map.Find(kFifth);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetClassId(), kClassEntity);
    EXPECT_EQ(unknown->GetEntityType(), 20u);
    EXPECT_STREQ(Utf8(unknown->GetName()).c_str(), "no class for this type");
    EXPECT_EQ(map.Find(kThird), nullptr) << "no type: nothing to replicate";

    // A part of the store, taken by GUID, is what the whole read holds of it; a GUID not stored is left out.
    const GUID notStored = {0x66666666, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
    // kThird has no type and notStored has no key, so both headers come back untyped and are
    // skipped.
    const TGuid part[] = {TGuid(kSecond), TGuid(kThird), TGuid(kFifth), TGuid(notStored)};
    TEntityMap partMap;
    serializer.LoadEntitySet(part, partMap);
    ASSERT_EQ(partMap.GetCount(), 2u);
    for (const GUID& guid : {kSecond, kFifth}) {
        const TEntity* taken = partMap.Find(guid);
        ASSERT_NE(taken, nullptr);
        // The partial read gives each GUID the same class and header as the whole read.
        EXPECT_EQ(taken->GetClassId(), map.Find(guid)->GetClassId());
        EXPECT_TRUE(taken->HeaderEquals(*map.Find(guid)));
    }
}

TEST_F(EntityConfigSerializerTest, LoadEntityMapLoadsEveryEntityInFull) {
    TPriorityListEntity list(kEntityGuid);
    list.AddEntry(u"SYS-A", u"10.0.0.1", 7999, 0, 0);
    list.SetListVersion(45000.5);
    ASSERT_TRUE(serializer.Save(list));
    // Plain entity with no name, loaded through the factory like any other.
    ASSERT_TRUE(serializer.Save(TEntity(kSecond, kPlainEntityType)));

    TEntityMap map;
    ASSERT_TRUE(serializer.LoadEntityMap(map));
    ASSERT_EQ(map.GetCount(), 2u);
    const auto* loaded = EntityCast<TPriorityListEntity>(*map.Find(kEntityGuid));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetPriorityList().size(), 1u);
    // LoadEntityMap loads each entity's full layout, so the list body and its version survive.
    EXPECT_EQ(loaded->GetListVersion(), 45000.5);

    // A type that cannot be built ends the walk with false.
    StoreHeader(kFifth, 20, u"no class for this type");
    TEntityMap partial;
    EXPECT_FALSE(serializer.LoadEntityMap(partial));
}

TEST_F(EntityConfigSerializerTest, LoadEntityListReadsEveryHeader) {
    TPriorityListEntity list(kEntityGuid);
    list.SetName(u"group");
    list.AddEntry(u"SYS-A", u"10.0.0.1", 7999, 0, 0);
    ASSERT_TRUE(serializer.Save(list));
    StoreHeader(kSecond, 9, u"application header");

    TEntityList entities;
    // A stale entry that LoadEntityList's Clear must remove.
    entities.Add(TEntity(kThird));
    ASSERT_TRUE(serializer.LoadEntityList(entities));
    ASSERT_EQ(entities.GetCount(), 2u);
    EXPECT_EQ(entities[0].GetGuid(), kEntityGuid);
    // The priority list is not an application, so only its header is added, as a plain entity.
    EXPECT_EQ(entities[0].GetClassId(), kClassEntity);
    EXPECT_STREQ(Utf8(entities[0].GetName()).c_str(), "group");
    // A type-9 header goes down the application path; only its type is checked.
    EXPECT_EQ(entities[1].GetEntityType(), 9u);

    // A stored entity whose header cannot be read stops the walk.
    EXPECT_TRUE(registry.WriteString(kRootCode, KeyOf(kThird), u"Name", u"no type"));
    EXPECT_FALSE(serializer.LoadEntityList(entities));
}

}  // namespace
