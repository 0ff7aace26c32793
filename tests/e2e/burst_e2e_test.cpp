// Bursts of changes reach a backup whole and in the order the directory sent them: one update of thousands of
// sites that are new here or changed, and thousands of single changes sent as fast as the directory can, also
// while the backup is still storing a long first bulk list. Where the backup cannot keep up, its connection
// holds the directory back; nothing is dropped.
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBurst = 2000;
// Long enough that the backup is still storing it (seconds, under the sanitizers) when a burst sent right
// after it arrives: the burst then waits in every queue between the socket and the store.
constexpr uint32_t kLongFirstList = 6000;
// Sites nobody holds before an update names them.
constexpr uint32_t kFreshSites = 100001;
// A burst is stored within this, the long first list included.
constexpr auto kBurstWait = 180s;

bool StoredAs(TEntityConfigSerializer& store, uint32_t site, const std::string& name) {
    const std::unique_ptr<TEntity> entity = store.CreateEntityByGuid(SeedGuid(site));
    return entity && store.Load(*entity) && std::u16string(entity->GetName()) == SiteName(name, site);
}

// Called once the last site of a burst is stored: the backup applies the changes in the order sent, so every
// earlier one must be stored by then. Looked at from the last to the first, as later ones may still come.
::testing::AssertionResult AllStoredInOrder(TEntityConfigSerializer& store, uint32_t first, uint32_t count,
                                            const std::string& name) {
    uint32_t missing = 0;
    uint32_t lowest = 0;
    for (uint32_t site = first + count; site-- > first;) {
        if (StoredAs(store, site, name)) continue;
        ++missing;
        lowest = site;
    }
    if (missing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << missing << " of " << count << " sites not stored as \"" << name
                                         << " i\" (the first is site " << lowest << ")";
}

TEST_P(DirectoryProgramEndToEnd, OneUpdateOfTwoThousandNewSitesIsFetchedAndStoredWhole) {
    StartDirectory({1, Group()});
    StartReplicator(0);
    ExpectSynced(1);

    ASSERT_TRUE(Standin().Sites("update", kFreshSites, kBurst, "New"));
    const uint32_t last = kFreshSites + kBurst - 1;
    ASSERT_TRUE(WaitUntil([&] { return StoredAs(m_store, last, "New"); }, kBurstWait));
    EXPECT_TRUE(AllStoredInOrder(m_store, kFreshSites, kBurst, "New"));
    EXPECT_TRUE(InStep(SeedGuid(kFreshSites)));
    EXPECT_TRUE(InStep(SeedGuid(last)));
}

TEST_P(DirectoryProgramEndToEnd, OneUpdateOfTwoThousandChangedSitesIsStoredWhole) {
    StartDirectory({kBurst, Group()});
    StartReplicator(0);
    ASSERT_TRUE(WaitUntil([&] { return StoredAs(m_store, kBurst, "Site"); }, kBurstWait));
    ASSERT_TRUE(AllStoredInOrder(m_store, 1, kBurst, "Site"));

    ASSERT_TRUE(Standin().Sites("update", 1, kBurst, "Changed"));
    ASSERT_TRUE(WaitUntil([&] { return StoredAs(m_store, kBurst, "Changed"); }, kBurstWait));
    EXPECT_TRUE(AllStoredInOrder(m_store, 1, kBurst, "Changed"));
    EXPECT_TRUE(InStep(SeedGuid(1)));
    EXPECT_TRUE(InStep(SeedGuid(kBurst)));
}

TEST_P(DirectoryProgramEndToEnd, TwoThousandSingleChangesSentAsFastAsTheDirectoryCanAreAllStoredInOrder) {
    struct Case {
        const char* name;
        uint32_t sites;
        bool whileStoringTheFirstList;  // sent right after the first list, which the backup then still stores
        const char* burst;              // the names the burst gives: the store stays from case to case
    };
    for (const Case c : {Case{"once in step", kBurst, false, "Burst"},
                         Case{"during the first list", kLongFirstList, true, "During"}}) {
        SCOPED_TRACE(c.name);
        NextCase();
        StartDirectory({c.sites, Group()});
        StartReplicator(0);
        if (c.whileStoringTheFirstList) {
            // The directory logs the registration once the whole first list went out.
            ASSERT_TRUE(WaitUntil([&] { return Directory().Registrations() == 1; }));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return StoredAs(m_store, c.sites, "Site"); }, kBurstWait));
        }
        ASSERT_TRUE(Standin().Sites("burst", 1, kBurst, c.burst));
        // Sent after the first list, the burst is stored after it.
        ASSERT_TRUE(WaitUntil([&] { return StoredAs(m_store, kBurst, c.burst); }, kBurstWait));
        EXPECT_TRUE(AllStoredInOrder(m_store, 1, kBurst, c.burst));
        EXPECT_TRUE(StoredAs(m_store, c.sites, c.sites > kBurst ? "Site" : c.burst));
        TGuidList stored;
        ASSERT_TRUE(m_store.EnumEntities(stored));
        EXPECT_EQ(stored.GetCount(), c.sites + 1) << "the sites and the group's list";
    }
}

}  // namespace
}  // namespace e2e
