// A backup ends in step with the directory whatever comes between: changes of one site faster than the
// clock's milliseconds leave the last one stored, and what a full store could not take while the directory
// sent updates, bursts, puts and removals is stored once there is room again, with no reconnect and no new
// bulk list, and only then is the store told in step.
#include <algorithm>
#include <set>

#include "core/guid_list.h"
#include "platform/registry/hive.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/small_store_disk.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char16_t* kInStep =
    u"log: Replicator: the local store is written again and in step with the directory\r\n";
constexpr const char16_t* kCannotWrite = u"log: Replicator: the local store cannot be written";

std::string GuidText(uint32_t site) {
    return TDirectoryLog::Text(SeedGuid(site));
}

// The index of the first journal entry at `from` or later that starts with `head`; the size when none does.
size_t IndexOf(const failover_test::TRecordingHost& host, const std::u16string& head, size_t from) {
    for (size_t i = from; i < host.journal.size(); ++i)
        if (host.journal[i].rfind(head, 0) == 0) return i;
    return host.journal.size();
}

// Sends the lines in one write, as fast as the directory reads them, and waits for the last one's answer.
bool SendTogether(TDirectoryProcess& directory, const std::vector<std::string>& lines,
                  const std::string& lastAnswer) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    const size_t from = directory.Program().LineCount();
    return directory.Program().Send(text) &&
           directory.Program().WaitForLine(lastAnswer, from, 60s).has_value();
}

TEST_P(DirectoryProgramEndToEnd, TwentyChangesOfOneSiteWithinAMillisecondLeaveTheLastStored) {
    StartDirectory({3, Group()});
    StartReplicator(0);
    ExpectSynced(3);
    std::vector<std::string> puts;
    for (int k = 1; k <= 20; ++k) puts.push_back("put " + GuidText(2) + " Name " + std::to_string(k));
    ASSERT_TRUE(SendTogether(Standin(), puts, "\"Name 20\": changed"));
    ASSERT_TRUE(CaughtUp());
    const std::unique_ptr<TEntity> stored = Stored(SeedGuid(2));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::u16string(stored->GetName()), u"Name 20");
    EXPECT_TRUE(InStep(SeedGuid(2)));
}

// The store lies on a small file system that fills up once the backup is in step: every kind of change the
// directory sends meets the full store, then room comes back.
TEST_P(DirectoryProgramEndToEnd, WhatAFullStoreRefusedIsStoredOnceThereIsRoomAndThenToldInStepOnce) {
    constexpr uint32_t kSites = 200;
    constexpr uint32_t kNew = 40001;  // sites the directory adds with its update
    constexpr uint32_t kNewCount = 30;
    const std::unique_ptr<registry::SmallFileSystem> small = MountSmallStore(m_hives.Path());
    registry::SmallFileSystem& disk = *small;
    if (!disk.Mounted()) GTEST_SKIP() << SmallStoreSkip(disk);
    StartDirectory({kSites, Group()});
    StartReplicator(0);
    ExpectSynced(kSites);
    ASSERT_TRUE(Logged(kConnected));
    const size_t registrations = Directory().Registrations();

    ASSERT_TRUE(disk.Fill());
    TDirectoryProcess& directory = Standin();
    std::vector<std::string> changes = {
        "update 1 50 Full", "update " + std::to_string(kNew) + " " + std::to_string(kNewCount) + " New",
        "burst 51 50 Burst"};
    for (uint32_t site = 101; site <= 110; ++site) changes.push_back("put " + GuidText(site) + " Put");
    for (uint32_t site = 191; site <= 200; ++site) changes.push_back("remove " + GuidText(site));
    // A site the last update adds: the replicator asks for it once it has handled everything before it.
    constexpr uint32_t kMark = 0xF100;
    const GUID mark = SeedGuid(kMark);
    changes.push_back("update " + std::to_string(kMark) + " 1 Last");
    ASSERT_TRUE(SendTogether(directory, changes, "update " + std::to_string(kMark) + " 1: "));
    // Waited for serving this apartment: the replicator tells the host through it.
    ASSERT_TRUE(WaitUntil([&] {
        return directory.Program().WaitForLine("GetEntity " + TDirectoryLog::Text(mark), 0, 0ms).has_value();
    })) << directory.Journal();
    ASSERT_LT(IndexOf(Host(), kCannotWrite, 0), Host().journal.size()) << "the full store was told";

    disk.Free();
    const size_t freed = Host().journal.size();
    // The connection check comes every 10 s.
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(Host(), kInStep, freed) < Host().journal.size(); }));
    EXPECT_EQ(Host().Count(kInStep), 1u) << "told once, once room came back";
    EXPECT_EQ(Directory().Registrations(), registrations) << "no reconnect, no new bulk list";
    EXPECT_EQ(CountStarting(kLost), 0u);

    // The store holds the directory's set: every site but the removed ones, the new ones, the mark and the
    // group's list, each as the directory holds it.
    std::set<TGuid> expected;
    for (uint32_t site = 1; site <= 190; ++site) expected.insert(SeedGuid(site));
    for (uint32_t site = kNew; site < kNew + kNewCount; ++site) expected.insert(SeedGuid(site));
    expected.insert(mark);
    expected.insert(TConfigMgrSettings::kPriorityListGuid);
    TGuidList listed;
    ASSERT_TRUE(m_store.EnumEntities(listed));
    const std::set<TGuid> stored(listed.begin(), listed.end());
    EXPECT_TRUE(stored == expected) << stored.size() << " stored, " << expected.size() << " at the directory";
    for (const TGuid& guid : expected)
        EXPECT_TRUE(InStep(*guid.GetGuid())) << TDirectoryLog::Text(*guid.GetGuid());
    Pump();
    for (auto& replicator : m_replicators) replicator->Shutdown();
    m_replicators.clear();
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(m_hives.Path());
}

}  // namespace
}  // namespace e2e
