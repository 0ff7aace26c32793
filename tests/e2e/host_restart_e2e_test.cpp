// The substitute host as a backup: killed with SIGKILL while it stores the directory's bulk list, then
// started again, it ends with every entity stored whole and in step with the directory; stopped with SIGTERM
// while it applies the first list, into an empty store or a large one, it ends within 5 s.
#include <signal.h>

#include "entities/applications/site_entity.h"
#include "failover/config_mgr_settings.h"
#include "platform/registry/registry_transaction.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kSites = 3000;

TEST_P(DirectoryProgramEndToEnd, AHostKilledDuringTheBulkListEndsInStepAfterItsRestart) {
    StartDirectory({kSites, Group()});
    // The local system is the group's backup: the host starts its replicator as one.
    const std::vector<std::string> arguments = HostAsBackup();

    {
        TChildProcess host;
        ASSERT_TRUE(host.Start(VEXA_HOST_PATH, arguments));
        ASSERT_TRUE(host.WaitForLine("replicator started as backup", 0, 20s))
            << ::testing::PrintToString(host.Lines());
        // A tenth of the list is stored: the host is in the middle of it.
        ASSERT_TRUE(WaitUntil([&] { return Stored(SeedGuid(kSites / 10)) != nullptr; }));
        host.Signal(SIGKILL);
        EXPECT_EQ(host.Finish(10s), 128 + SIGKILL);
    }
    EXPECT_FALSE(Stored(SeedGuid(kSites))) << "the kill came too late to interrupt the bulk list";

    TChildProcess host;
    ASSERT_TRUE(host.Start(VEXA_HOST_PATH, arguments));
    ASSERT_TRUE(WaitUntil([&] { return Stored(SeedGuid(kSites)) != nullptr; }, 90s));
    for (uint32_t i = 1; i <= kSites; ++i) ASSERT_TRUE(InStep(SeedGuid(i))) << i;
    EXPECT_TRUE(InStep(TConfigMgrSettings::kPriorityListGuid));
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Finish(20s), 0) << ::testing::PrintToString(host.Lines());
}

// Large enough that the rest of a list after a fifth of it takes the host well over 5 s.
constexpr uint32_t kLargeStore = 20000;

TEST_P(DirectoryProgramEndToEnd, AHostStoppedWhileItAppliesTheFirstListEndsWithinFiveSeconds) {
    StartDirectory({kLargeStore, Group()});
    const std::vector<std::string> arguments = HostAsBackup();
    const auto named = [&](uint32_t site, const std::u16string& name) {
        const std::unique_ptr<TEntity> stored = Stored(SeedGuid(site));
        return stored && std::u16string(stored->GetName()) == name;
    };
    const auto siteName = [](uint32_t site) { return SiteName("Site", site); };

    {
        SCOPED_TRACE("the first start, on an empty store");
        TChildProcess host;
        ASSERT_TRUE(host.Start(VEXA_HOST_PATH, arguments));
        ASSERT_TRUE(WaitUntil([&] { return named(kLargeStore / 5, siteName(kLargeStore / 5)); }, 120s))
            << ::testing::PrintToString(host.Lines());
        EXPECT_TRUE(StopsWithin(host, 5s)) << "the list held the stop";
        EXPECT_FALSE(Stored(SeedGuid(kLargeStore))) << "the stop came after the list";
    }

    // Every site stored as a host left it long before: each the list names is older here.
    ASSERT_EQ(registry::BeginTransaction(), ERROR_SUCCESS);  // one commit for them all
    for (uint32_t i = 1; i <= kLargeStore; ++i) {
        TSiteEntity site(SeedGuid(i));
        site.SetName(u"Before");
        site.SetNameTimestamp(TDateTime(2001, 1, 1, 0, 0, 0));
        Store(site);
    }
    ASSERT_EQ(registry::CommitTransaction(), ERROR_SUCCESS);
    {
        SCOPED_TRACE("a restart on a large store");
        TChildProcess host;
        ASSERT_TRUE(host.Start(VEXA_HOST_PATH, arguments));
        ASSERT_TRUE(WaitUntil([&] { return named(kLargeStore / 5, siteName(kLargeStore / 5)); }, 120s))
            << ::testing::PrintToString(host.Lines());
        EXPECT_TRUE(StopsWithin(host, 5s)) << "the list held the stop";
        EXPECT_TRUE(named(kLargeStore, u"Before")) << "the stop came after the list";
    }
}

}  // namespace
}  // namespace e2e
