// The substitute host as a backup: killed with SIGKILL while it stores the directory's bulk list, then
// started again, it ends with every entity stored whole and in step with the directory.
#include <signal.h>

#include "failover/config_mgr_settings.h"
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

}  // namespace
}  // namespace e2e
