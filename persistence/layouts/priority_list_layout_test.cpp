/*
 * Checks how TEntityConfigSerializer stores a TPriorityListEntity: the exact dump of a full list
 * and a load back of it. It also checks how loads treat missing entry values, a ListVersion of the
 * wrong size, and stored priorities out of order. Saves must replace the stored entries whole and
 * leave the store unchanged when any single write fails. They must write only the header when the
 * list field is absent, and refuse entry names that cannot be one folder before writing anything,
 * in each of the registry, SQL and XML providers. A failed header read must leave the entity
 * untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streamable_test_support.h"
#include "entities/applications/priority_list_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/serializer_test_support.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_store.h"
#include "persistence/upgrade/upgrade_test_support.h"

using namespace serializer_test;
using streamable_test::At;

namespace {

constexpr GUID kListGuid = {0x5EC0DA7A, 0x0019, 0x4C1A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

// Holds one entry in UTF-8 with a defaulted ==, so whole lists compare in one EXPECT_EQ and
// std::count can find a single entry.
struct Entry {
    std::string name;
    std::string ip;
    uint32_t port;
    uint32_t connectionType;
    uint32_t priority;
    bool operator==(const Entry&) const = default;
};

// Keeps the entity's own order, so comparisons also check the order a load gives.
std::vector<Entry> EntriesOf(const TPriorityListEntity& list) {
    std::vector<Entry> out;
    for (const TPriorityEntry& e : list.GetPriorityList())
        out.push_back({Utf8(e.Name), Utf8(e.IP), e.Port, e.ConnectionType, e.Priority});
    return out;
}

// A list with its header name and three entries given out of priority order.
TPriorityListEntity FullList() {
    TPriorityListEntity list(kListGuid);
    list.SetName(u"Directory group");
    list.SetNameTimestamp(At(0x01D0000000000002));
    // The entries are added out of priority order (1, 5, 0), so the loaded order shows the sort by
    // priority.
    list.AddEntry(u"SYS-B", u"10.0.0.2", 8000, 1, 1);
    list.AddEntry(u"SYS-C", u"10.0.0.3", 7001, 2, 5);
    list.AddEntry(u"SYS-A", u"10.0.0.1", 7999, 0, 0);
    // The version is compared exactly on load, so all eight stored bytes must come back.
    list.SetListVersion(45000.5);
    return list;
}

// FullList's entries in ascending priority (0, 1, 5), the order a load gives.
const std::vector<Entry> kFullEntries = {
    {"SYS-A", "10.0.0.1", 7999, 0, 0},
    {"SYS-B", "10.0.0.2", 8000, 1, 1},
    {"SYS-C", "10.0.0.3", 7001, 2, 5},
};

// The ports are stored in hexadecimal: 0x1F3F is 7999, 0x1F40 is 8000 and 0x1B59 is 7001.
const char* const kFullLayout =
    "ListVersion = BINARY 00 00 00 00 10 F9 E5 40\n"
    "Name = SZ \"Directory group\"\n"
    "NameTimestamp = BINARY 02 00 00 00 00 00 D0 01\n"
    "Type = DWORD 0x00000013\n"
    "Version = DWORD 0x0002014F\n"
    "[SYS-A]\n"
    "  ConnectionType = DWORD 0x00000000\n"
    "  IP = SZ \"10.0.0.1\"\n"
    "  Port = DWORD 0x00001F3F\n"
    "  Priority = DWORD 0x00000000\n"
    "[SYS-B]\n"
    "  ConnectionType = DWORD 0x00000001\n"
    "  IP = SZ \"10.0.0.2\"\n"
    "  Port = DWORD 0x00001F40\n"
    "  Priority = DWORD 0x00000001\n"
    "[SYS-C]\n"
    "  ConnectionType = DWORD 0x00000002\n"
    "  IP = SZ \"10.0.0.3\"\n"
    "  Port = DWORD 0x00001B59\n"
    "  Priority = DWORD 0x00000005\n";

using PriorityListLayoutTest = SerializerFixture;

TEST_F(PriorityListLayoutTest, GoldenLayoutAndRoundTrip) {
    ASSERT_TRUE(serializer.Save(FullList()));
    EXPECT_EQ(Dump(kListGuid), kFullLayout);

    TPriorityListEntity loaded(kListGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(EntriesOf(loaded), kFullEntries);
    EXPECT_EQ(loaded.GetListVersion(), 45000.5);
    EXPECT_TRUE(loaded.HeaderEquals(FullList()));
    // The field masks match too, so the load marks the list present just as FullList does.
    EXPECT_EQ(loaded.GetFieldMask().GetValue(), FullList().GetFieldMask().GetValue());
}

TEST_F(PriorityListLayoutTest, EachMissingEntryValueLoadsItsDefault) {
    struct Case {
        const WCHAR* value;
        Entry expected;  // SYS-C as loaded without the value
    };
    const Case cases[] = {
        {u"IP", {"SYS-C", "", 7001, 2, 5}},
        {u"Port", {"SYS-C", "10.0.0.3", 7999, 2, 5}},
        {u"ConnectionType", {"SYS-C", "10.0.0.3", 7001, 0, 5}},
        {u"Priority", {"SYS-C", "10.0.0.3", 7001, 2, 0}},
    };
    // Each round saves the full list again, which restores the value deleted in the previous
    // round.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.value));
        ASSERT_TRUE(serializer.Save(FullList()));
        ASSERT_TRUE(registry.DeleteValue(kRootCode, FolderOf(kListGuid, u"SYS-C"), c.value));

        TPriorityListEntity loaded(kListGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        const std::vector<Entry> entries = EntriesOf(loaded);
        ASSERT_EQ(entries.size(), 3u);
        // Entries are counted instead of compared in order. Without Priority, SYS-C loads priority
        // 0, the same as SYS-A, so the order of the two is not pinned. Without Port, SYS-C takes
        // 7999.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), c.expected), 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), kFullEntries[0]), 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), kFullEntries[1]), 1);
    }
}

TEST_F(PriorityListLayoutTest, ListVersionIsUsedOnlyWhenItsEightBytesAreThere) {
    ASSERT_TRUE(serializer.Save(FullList()));
    const uint8_t shortVersion[4] = {1, 2, 3, 4};
    // The first eight bytes are those of kFullLayout's ListVersion, followed by one more byte.
    // Reading only a prefix would therefore load FullList's version and not keep 7.0.
    const uint8_t longVersion[9] = {0, 0, 0, 0, 0x10, 0xF9, 0xE5, 0x40, 9};
    struct Case {
        const char* name;
        const uint8_t* bytes;  // null: no value
        DWORD size;
    };
    const Case cases[] = {{"missing", nullptr, 0}, {"4 bytes", shortVersion, 4}, {"9 bytes", longVersion, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)registry.DeleteValue(kRootCode, KeyOf(kListGuid), u"ListVersion");  // gone, stored or not
        if (c.bytes) {
            EXPECT_TRUE(registry.WriteBinary(kRootCode, KeyOf(kListGuid), u"ListVersion", c.bytes, c.size));
        }

        // The list is still loaded and present; the version stays what the entity had.
        TPriorityListEntity loaded(kListGuid);
        // No stored bytes in these cases hold 7.0, so keeping it shows the stored value was
        // ignored.
        loaded.SetListVersion(7.0);
        // The list bit is cleared before the load, so the check below shows that the load itself
        // marked the list present.
        loaded.GetFieldMask().SetPriorityListField(false);
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_EQ(loaded.GetListVersion(), 7.0);
        EXPECT_TRUE(loaded.GetFieldMask().HasPriorityListField());
        EXPECT_EQ(EntriesOf(loaded), kFullEntries);
    }
}

TEST_F(PriorityListLayoutTest, SaveRewritesTheEntriesWhole) {
    TPriorityListEntity five(kListGuid);
    for (uint32_t i = 0; i < 5; ++i) {
        TStringEx name;
        TStringEx::Format(name, u"OLD-%u", i);
        five.AddEntry(name, u"10.1.1.1", 7999, 0, i);
    }
    // Five folders, OLD-0 to OLD-4, are stored first. The exact dump after saving FullList shows
    // every one was deleted, with none left beside SYS-A to SYS-C.
    ASSERT_TRUE(serializer.Save(five));
    ASSERT_TRUE(serializer.Save(FullList()));
    EXPECT_EQ(Dump(kListGuid), kFullLayout);
}

TEST_F(PriorityListLayoutTest, ASaveFailingAtAnyWriteFailsWholeAndKeepsTheStoredList) {
    TPriorityListEntity next(kListGuid);
    next.SetName(u"Other group");
    next.AddEntry(u"SYS-X", u"10.0.0.9", 7002, 1, 0);
    next.AddEntry(u"SYS-Y", u"10.0.0.8", 7003, 2, 1);
    next.SetListVersion(46000.25);
    ASSERT_TRUE(serializer.Save(next));
    // expected is the store as a lone save of next leaves it. before holds FullList's store, which
    // every failed attempt must leave untouched.
    const std::string expected = Dump(kListGuid);
    ASSERT_TRUE(serializer.Save(FullList()));
    const std::string before = Dump(kListGuid);

    // The count starts from the first write and moves one write later each round, until a save
    // needs fewer writes than that number and succeeds.
    unsigned failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE(testing::Message() << "write " << failing << " fails");
        registry::FailNthWrite(failing);
        const bool saved = serializer.Save(next);
        registry::FailNthWrite(0);
        if (saved) break;
        ASSERT_EQ(Dump(kListGuid), before);
    }
    // The save that succeeded had no write left to fail: none was skipped on the way.
    EXPECT_GT(failing, 12u);
    EXPECT_EQ(Dump(kListGuid), expected);
}

TEST_F(PriorityListLayoutTest, ListNotPresentSavesTheHeaderOnly) {
    ASSERT_TRUE(serializer.Save(FullList()));
    TPriorityListEntity renamed(kListGuid);
    renamed.SetName(u"Renamed group");
    renamed.SetNameTimestamp(At(0x01D0000000000002));
    // A new entity has no list field, so SavePriorityList returns after saving the header.
    ASSERT_FALSE(renamed.GetFieldMask().HasPriorityListField());
    ASSERT_TRUE(serializer.Save(renamed));

    std::string expected = kFullLayout;
    // 15 is the length of "Directory group". The entries and ListVersion saved from FullList stay
    // as they were.
    expected.replace(expected.find("Directory group"), 15, "Renamed group");
    EXPECT_EQ(Dump(kListGuid), expected);
}

TEST_F(PriorityListLayoutTest, EntriesEndSortedByPriority) {
    // Saving an empty list creates the entity's header. The folders written below hold only
    // Priority.
    ASSERT_TRUE(serializer.Save(TPriorityListEntity(kListGuid)));
    // Priorities compare as unsigned, so 0xFFFFFFFF sorts last and the order is C (0), D (1), A
    // (2), then B.
    const std::pair<const WCHAR*, DWORD> stored[] = {{u"A", 2}, {u"B", 0xFFFFFFFF}, {u"C", 0}, {u"D", 1}};
    for (const auto& [name, priority] : stored)
        EXPECT_TRUE(registry.WriteDword(kRootCode, FolderOf(kListGuid, name), u"Priority", priority));

    TPriorityListEntity loaded(kListGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    std::vector<std::string> order;
    for (const Entry& e : EntriesOf(loaded)) order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"C", "D", "A", "B"}));
    // No Port was written, so C loads the default port.
    EXPECT_EQ(loaded.GetPriorityList()[0].Port, TPriorityEntry::kDefaultPort);
}

// A name that is not one plain folder name, or that falls into another entry's folder, is refused before
// anything is written: the stored list stays as it was.
TEST_F(PriorityListLayoutTest, EntryNamesThatCannotBeTheirOwnFolderAreRefused) {
    // The cases are an empty name, "\" inside or leading, "." and "..", and two names equal except
    // for case. The trace shows the last name of each case, which is the one that breaks the list.
    const std::vector<std::vector<const WCHAR*>> cases = {
        {u""}, {u"SYS\\EVIL"}, {u"\\SYS"}, {u".."}, {u"."}, {u"SYS-A", u"sys-a"},
    };
    ASSERT_TRUE(serializer.Save(FullList()));
    for (const auto& names : cases) {
        SCOPED_TRACE(Utf8(names.back()));
        TPriorityListEntity list(kListGuid);
        // The header name is changed too, so a header written before the refusal would show in the
        // dump.
        list.SetName(u"changed");
        for (const WCHAR* name : names) list.AddEntry(name, u"10.9.9.9", 7999, 0, 0);
        EXPECT_FALSE(serializer.Save(list));
        EXPECT_EQ(Dump(kListGuid), kFullLayout);
    }
}

// In every provider alike: a name holding "/", which an XML file would split into two folders, is refused
// before anything is written, and the stored list loads as it was.
template <class Provider>
class PriorityListNames : public ::testing::Test {
protected:
    // Each fixture registers the entity classes and gives the serializer a fresh database from its
    // provider.
    PriorityListNames() {
        RegisterEntityClasses();
        serializer.SetDatabase(provider.Make());
    }

    Provider provider;
    TEntityConfigSerializer serializer;
};

using EveryProvider =
    ::testing::Types<upgrade_test::RegistryProvider, upgrade_test::SqlProvider, upgrade_test::XmlProvider>;
// Names each typed instance of the suite by the provider's kName.
struct ProviderNames {
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
TYPED_TEST_SUITE(PriorityListNames, EveryProvider, ProviderNames);

TYPED_TEST(PriorityListNames, ANameHoldingASlashIsRefusedBeforeAnythingIsWritten) {
    TEntityConfigSerializer& serializer = this->serializer;
    TPriorityListEntity stored(kListGuid);
    stored.SetName(u"Group");
    stored.AddEntry(u"SITE-A", u"10.0.0.1", 7001, 0, 0);
    stored.SetListVersion(1.0);
    ASSERT_TRUE(serializer.Save(stored));
    const std::string before = upgrade_test::DumpDatabase(*serializer.GetDatabase());

    // The slash appears in the middle, at the start and at the end. SITE-B is valid and added
    // first, so the refusal shows the whole list is checked before anything is written.
    for (const WCHAR* name : {u"SITE/A", u"/SITE", u"SITE/"}) {
        SCOPED_TRACE(Utf8(name));
        TPriorityListEntity slashed(kListGuid);
        slashed.SetName(u"changed");
        slashed.AddEntry(u"SITE-B", u"10.0.0.2", 7002, 0, 0);
        slashed.AddEntry(name, u"10.0.0.9", 7003, 0, 1);
        slashed.SetListVersion(2.0);
        EXPECT_FALSE(serializer.Save(slashed));
        // The whole database is compared, not only the list's store.
        EXPECT_EQ(upgrade_test::DumpDatabase(*serializer.GetDatabase()), before);
        TPriorityListEntity loaded(kListGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_EQ(EntriesOf(loaded), (std::vector<Entry>{{"SITE-A", "10.0.0.1", 7001, 0, 0}}));
    }
}

TEST_F(PriorityListLayoutTest, UnreadableHeaderLeavesTheListAsItWas) {
    TPriorityListEntity list(kListGuid);
    list.AddEntry(u"KEEP", u"10.0.0.9", 7999, 0, 0);
    list.SetListVersion(3.0);
    TConfigDatabase& database = *serializer.GetDatabase();
    TConfigStore* store = database.OpenEntityStore(kListGuid);
    ASSERT_NE(store, nullptr);
    // No header was saved under this GUID in this test, so LoadEntity fails and LoadPriorityList
    // returns before touching the entries or the version.
    EXPECT_FALSE(serializer.LoadPriorityList(*store, list));
    // The store is handed back through ReleaseStoreFailed because the load failed.
    database.ReleaseStoreFailed(store);
    EXPECT_EQ(EntriesOf(list), (std::vector<Entry>{{"KEEP", "10.0.0.9", 7999, 0, 0}}));
    EXPECT_EQ(list.GetListVersion(), 3.0);
}

}  // namespace
