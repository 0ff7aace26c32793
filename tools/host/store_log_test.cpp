// The host's view of the local store: what the first scan and the later ones say.
#include "tools/host/store_log.h"

#include <gtest/gtest.h>

#include "entities/applications/site_entity.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace {

GUID Numbered(uint32_t n) {
    GUID guid = GUID_NULL;
    guid.Data1 = 0xA0000000 + n;
    return guid;
}

class StoreDiff : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
        m_store.SetDatabase(CreateConfigDatabase(&location));
    }
    void Save(uint32_t n, const WCHAR* name) {
        TSiteEntity site(Numbered(n));
        site.SetName(name);
        ASSERT_TRUE(m_store.SaveAllFields(site));
    }

    registry::TemporaryHiveFolder m_hives;
    TEntityConfigSerializer m_store;
};

TEST_F(StoreDiff, TheFirstScanCountsThenEachChangeIsNamedWithTotals) {
    Save(1, u"One");
    Save(2, u"Two");
    host::TStoreDiff diff;
    EXPECT_EQ(diff.Scan(), std::vector<std::string>{"local store: 2 entities"});
    EXPECT_TRUE(diff.Scan().empty());

    Save(3, u"Three");
    Save(1, u"One again");
    ASSERT_TRUE(m_store.DeleteEntity(Numbered(2)));
    EXPECT_EQ(diff.Scan(), (std::vector<std::string>{
                               "local store: changed {A0000001-0000-0000-0000-000000000000} \"One again\"",
                               "local store: added {A0000003-0000-0000-0000-000000000000} \"Three\"",
                               "local store: removed {A0000002-0000-0000-0000-000000000000} \"Two\"",
                               "local store: 2 entities (1 added, 1 changed, 1 removed)"}));
    EXPECT_TRUE(diff.Scan().empty());
}

TEST_F(StoreDiff, ASyncOfManyEntitiesNamesTheFirstAndCountsTheRest) {
    host::TStoreDiff diff;
    EXPECT_EQ(diff.Scan(), std::vector<std::string>{"local store: 0 entities"});
    const size_t count = host::TStoreDiff::kDetailLines + 5;
    for (uint32_t n = 1; n <= count; ++n) Save(n, u"Site");
    const std::vector<std::string> lines = diff.Scan();
    ASSERT_EQ(lines.size(), host::TStoreDiff::kDetailLines + 2);
    EXPECT_EQ(lines[0], "local store: added {A0000001-0000-0000-0000-000000000000} \"Site\"");
    EXPECT_EQ(lines[lines.size() - 2], "local store: ... and 5 more");
    EXPECT_EQ(lines.back(), "local store: 45 entities (45 added, 0 changed, 0 removed)");
}

// The statements a scan runs: a load is several (header, transaction, tree), a key of the listing one at
// most.
uint64_t StatementsOfScan(host::TStoreDiff& diff, std::vector<std::string>* lines = nullptr) {
    const uint64_t before = registry::StatementsRun();
    std::vector<std::string> scanned = diff.Scan();
    if (lines) *lines = std::move(scanned);
    return registry::StatementsRun() - before;
}

// A scan costs what changed: with nothing written it lists the keys and loads nothing, and one change
// costs the same few loads whatever the store holds.
TEST_F(StoreDiff, AScanLoadsOnlyTheEntitiesWrittenSinceTheLastOne) {
    uint64_t oneChangeCost = 0;
    for (const uint32_t count : {30u, 300u}) {
        SCOPED_TRACE(count);
        for (uint32_t n = 1; n <= count; ++n) Save(n, u"Site");
        host::TStoreDiff diff;
        ASSERT_EQ(diff.Scan(),
                  std::vector<std::string>{"local store: " + std::to_string(count) + " entities"});
        const uint64_t idle = StatementsOfScan(diff);
        // A few for the transaction and the store's key, then one a key at most; a load alone costs several.
        EXPECT_LE(idle, count + 10);

        Save(count / 2, u"Renamed");
        std::vector<std::string> lines;
        const uint64_t cost = StatementsOfScan(diff, &lines);
        EXPECT_EQ(lines.back(),
                  "local store: " + std::to_string(count) + " entities (0 added, 1 changed, 0 removed)");
        if (oneChangeCost == 0) oneChangeCost = cost - idle;
        // The same few, give or take what the registry's transaction happens to know of the path already.
        EXPECT_LE(cost - idle, oneChangeCost + 2) << "one change costs the same in a bigger store";
        EXPECT_TRUE(StatementsOfScan(diff) <= idle && diff.Scan().empty());
    }
}

// What only the entity's key shows: a save that writes the same image again is no change, and an entity
// whose key is there but cannot be loaded counts as removed until it can.
TEST_F(StoreDiff, ASaveOfTheSameImageIsNoChangeAndAnUnreadableEntityIsGoneUntilReadable) {
    Save(1, u"One");
    Save(2, u"Two");
    host::TStoreDiff diff;
    (void)diff.Scan();
    TSiteEntity same(Numbered(1));
    ASSERT_TRUE(m_store.Load(same));
    ASSERT_TRUE(m_store.Save(same));
    EXPECT_TRUE(diff.Scan().empty());

    // "Type" names the class: without it the entity's key is no stored entity.
    HKEY key = nullptr;
    const std::u16string path =
        std::u16string(TConfigMgrSettings::kStoreKey) + u"\\{A0000002-0000-0000-0000-000000000000}";
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = sizeof type;
    ASSERT_EQ(RegQueryValueExW(key, u"Type", nullptr, nullptr, reinterpret_cast<BYTE*>(&type), &size),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"Type"), ERROR_SUCCESS);
    EXPECT_EQ(diff.Scan(),
              (std::vector<std::string>{"local store: removed {A0000002-0000-0000-0000-000000000000} \"Two\"",
                                        "local store: 1 entity (0 added, 0 changed, 1 removed)"}));
    ASSERT_EQ(RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(diff.Scan(),
              (std::vector<std::string>{"local store: added {A0000002-0000-0000-0000-000000000000} \"Two\"",
                                        "local store: 2 entities (1 added, 0 changed, 0 removed)"}));
}

}  // namespace
