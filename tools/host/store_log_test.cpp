// The host's view of the local store: what the first scan and the later ones say.
#include "tools/host/store_log.h"

#include <gtest/gtest.h>

#include "entities/applications/site_entity.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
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

}  // namespace
