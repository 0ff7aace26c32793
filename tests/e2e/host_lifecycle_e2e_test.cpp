// The substitute host as a process over a directory's lifetime: its demo list never replaces the
// directory's priority list, a primary is watched again after each outage of its directory (the host makes
// its replicator anew once the soft-broken state is cleared), and a local store on a full disk is told once,
// with its file and cause, and brought in step by the next full list once there is room again.
#include <signal.h>

#include <filesystem>

#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "core/registry.h"
#include "entities/applications/priority_list_entity.h"
#include "failover/config_mgr_settings.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/registry/hive.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/small_store_disk.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const GUID& kListGuid = TConfigMgrSettings::kPriorityListGuid;

// The entity in factory form with its timestamps: equal images are equal entities, stamps included.
std::vector<uint8_t> Image(const TEntity& entity) {
    TMemoryStream image(512);
    TEntityFactory::WriteEntity(entity, image, 1);
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize());
}

// The index of the first line at `from` or later that holds the fragment; the line count when none does.
size_t LineIndex(const TChildProcess& program, const std::string& fragment, size_t from) {
    const std::vector<std::string> lines = program.Lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(fragment) != std::string::npos) return i;
    return lines.size();
}

void SetSystemId(const std::u16string& system) {
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    ASSERT_TRUE(registry.SetString(TConfigMgrSettings::FailoverKey(), u"SystemID", system.c_str()));
}

// The store as a first run finds it: no hive file at all; `store` is bound anew to the one made next.
void RemoveStore(const std::string& folder, TEntityConfigSerializer& store) {
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(folder);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(folder + "/local.db" + suffix);
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    store.SetDatabase(CreateConfigDatabase(&location));
}

// As scripts/run.sh runs the demo, twice: the directory names itself primary and the local system backup
// (and one more standby), the host starts on an empty store with the demo list naming that directory. The
// directory's list keeps its members and stamps; nothing is pushed over it.
TEST_P(DirectoryProgramEndToEnd, TheDemoPairStartedTwiceLeavesTheDirectorysPriorityListAsItWas) {
    StartDirectory({3, {{u"DIR0", u""}, {kBackupSystem, kBackupSystem}, {u"STANDBY2", u"192.0.2.7"}}});
    const std::unique_ptr<TEntity> before = Directory().Get(kListGuid);
    ASSERT_TRUE(before);
    const std::vector<std::string> arguments{"--registry-dir", m_hives.Path(), "--demo-directory",
                                             std::to_string(Directory().ConnectionType())};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RemoveStore(m_hives.Path(), m_store);
        SetSystemId(kBackupSystem);
        TChildProcess host;
        ASSERT_TRUE(host.Start(VEXA_HOST_PATH, arguments));
        ASSERT_TRUE(host.WaitForLine("stored a demo list", 0, 20s)) << ::testing::PrintToString(host.Lines());
        ASSERT_TRUE(host.WaitForLine("replicator started as backup", 0, 20s));
        // The bulk list and whatever it made the replicator send are done once a later change is stored.
        ASSERT_TRUE(CaughtUp());
        EXPECT_TRUE(InStep(kListGuid)) << "the backup took the directory's list";
        host.Signal(SIGTERM);
        EXPECT_EQ(host.Finish(20s), 0) << ::testing::PrintToString(host.Lines());
    }
    const std::unique_ptr<TEntity> after = Directory().Get(kListGuid);
    ASSERT_TRUE(after);
    EXPECT_EQ(Image(*before), Image(*after));
    for (const TPushed& pushed : Directory().Pushes()) EXPECT_FALSE(pushed.guid == kListGuid);
}

// A primary whose directory goes away twice: each time the watchdog raises the soft-broken state, the
// tester clears it once the directory answers again, and the host's new replicator watches the primary
// for the next outage.
// A host that is the directory's primary, connected to it, with a watchdog of 1501 ms.
void StartPrimaryHost(TDirectoryFixture& directory, const std::string& hives, TEntityConfigSerializer& store,
                      TChildProcess& host) {
    // The system is the directory's host: the tester finds its entry by that address.
    const std::u16string system = directory.Address();
    SetSystemId(system);
    TPriorityListEntity list(kListGuid);
    const DWORD type = directory.ConnectionType();
    ASSERT_TRUE(list.AddEntry(system.c_str(), system.c_str(), type, type, 0));
    ASSERT_TRUE(list.SetListVersion(10.0));
    ASSERT_TRUE(store.SaveAllFields(list));
    ASSERT_TRUE(host.Start(VEXA_HOST_PATH, {"--registry-dir", hives, "--application-period", "1001"}));
    ASSERT_TRUE(host.WaitForLine("replicator started as primary", 0, 20s))
        << ::testing::PrintToString(host.Lines());
    ASSERT_TRUE(host.WaitForLine("Connection established with directory", 0, 20s));
}

TEST_P(DirectoryProgramEndToEnd, APrimaryHostIsSoftBrokenAndRecoversAtEachOfTwoOutages) {
    StartDirectory({1, {}});
    TChildProcess host;
    ASSERT_NO_FATAL_FAILURE(StartPrimaryHost(Directory(), m_hives.Path(), m_store, host));
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        const size_t from = host.LineCount();
        ASSERT_TRUE(Directory().SetRefusing(true));
        ASSERT_TRUE(Directory().Drop());
        // The connection check notices within 10 s, the watchdog fires 1.5 periods later.
        ASSERT_TRUE(host.WaitForLine("soft-broken state changed to 1", from, 40s))
            << ::testing::PrintToString(host.Lines());
        ASSERT_TRUE(Directory().SetRefusing(false));
        // The tester tries every 5 s.
        ASSERT_TRUE(host.WaitForLine("soft-broken state changed to 0", from, 30s));
        const size_t cleared = LineIndex(host, "soft-broken state changed to 0", from);
        ASSERT_TRUE(host.WaitForLine("Connection established with directory", cleared + 1, 30s))
            << "a new replicator watches the primary again\n"
            << ::testing::PrintToString(host.Lines());
    }
    EXPECT_EQ(host.CountLines("soft-broken state changed to 1"), 2u);
    EXPECT_EQ(host.CountLines("soft-broken state changed to 0"), 2u);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Finish(20s), 0) << ::testing::PrintToString(host.Lines());
}

// A stop while the tester of a soft-broken primary waits for the directory's hello ends that wait.
TEST_P(DirectoryProgramEndToEnd, AStopWhileTheTesterWaitsForTheHelloIsNotHeldUp) {
    StartDirectory({1, {}});
    TChildProcess& program = Standin().Program();
    TChildProcess host;
    ASSERT_NO_FATAL_FAILURE(StartPrimaryHost(Directory(), m_hives.Path(), m_store, host));
    ASSERT_TRUE(Directory().SetSilent(true));
    ASSERT_TRUE(Directory().Drop());
    ASSERT_TRUE(host.WaitForLine("soft-broken state changed to 1", 0, 40s))
        << ::testing::PrintToString(host.Lines());
    const size_t hellos = program.CountLines("hello not answered (silent)");
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines("hello not answered (silent)") > hellos; }, 40s))
        << "the tester tries";
    EXPECT_TRUE(StopsWithin(host, 5s)) << "the tester's try held the stop";
}

// A backup whose store lies on a small file system that is full when the directory's list arrives: one line
// names the hive file and the cause, whatever the number of entities; once there is room and the directory
// has dropped the connection, the next list brings the store in step, neither program restarted.
TEST_P(DirectoryProgramEndToEnd, AStoreOnAFullDiskIsToldOnceAndInStepAgainOnceThereIsRoom) {
    TDirectoryProcess* process = &Standin();
    constexpr uint32_t kSites = 200;
    const std::unique_ptr<registry::SmallFileSystem> small = MountSmallStore(m_hives.Path());
    registry::SmallFileSystem& disk = *small;
    if (!disk.Mounted()) GTEST_SKIP() << SmallStoreSkip(disk);
    StartDirectory({kSites, Group()});
    // Refused until the disk is full, so the whole list meets it.
    ASSERT_TRUE(Directory().SetRefusing(true));
    SetSystemId(kBackupSystem);
    TPriorityListEntity list(kListGuid);
    const DWORD type = Directory().ConnectionType();
    ASSERT_TRUE(list.AddEntry(u"DIR0", Directory().Address().c_str(), type, type, 0));
    ASSERT_TRUE(list.AddEntry(kBackupSystem, kBackupSystem, type, type, 1));
    ASSERT_TRUE(list.SetListVersion(1.0));
    ASSERT_TRUE(m_store.SaveAllFields(list));

    TChildProcess host;
    ASSERT_TRUE(host.Start(VEXA_HOST_PATH, {"--registry-dir", m_hives.Path()}));
    ASSERT_TRUE(host.WaitForLine("replicator started as backup", 0, 20s))
        << ::testing::PrintToString(host.Lines());
    ASSERT_EQ("", FillStore(disk, m_hives.Path()));
    ASSERT_TRUE(Directory().SetRefusing(false));
    const std::string told = "module: Replicator: the local store cannot be written";
    const std::optional<std::string> line = host.WaitForLine(told, 0, 40s);
    ASSERT_TRUE(line) << ::testing::PrintToString(host.Lines());
    EXPECT_NE(line->find(m_hives.Path() + "/local.db"), std::string::npos) << *line;
    EXPECT_NE(line->find("No space left on device"), std::string::npos) << *line;
    // A site an update adds after the list: the backup, which does not hold it, asks the directory for it,
    // and the replicator has handled the whole list by then.
    const GUID mark = SeedGuid(0xF100);
    const size_t sent = process->Program().LineCount();
    ASSERT_TRUE(process->Program().Send("update " + std::to_string(0xF100) + " 1 Mark"));
    ASSERT_TRUE(process->Program().WaitForLine("update " + std::to_string(0xF100) + " 1: ", sent, 40s));
    ASSERT_TRUE(process->Program().WaitForLine("GetEntity " + TDirectoryLog::Text(mark), 0, 40s))
        << process->Journal();
    EXPECT_EQ(host.CountLines(told), 1u) << "one line for the store, not one per entity";

    disk.Free();
    ASSERT_TRUE(Directory().Drop());
    ASSERT_TRUE(host.WaitForLine("the local store is written again and in step with the directory", 0, 60s))
        << ::testing::PrintToString(host.Lines());
    for (uint32_t i = 1; i <= kSites; ++i) ASSERT_TRUE(InStep(SeedGuid(i))) << i;
    EXPECT_TRUE(InStep(kListGuid));
    EXPECT_TRUE(InStep(mark));
    EXPECT_EQ(host.CountLines(told), 1u);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Finish(20s), 0) << ::testing::PrintToString(host.Lines());
    ReleaseSmallStore(m_hives.Path());
}

}  // namespace
}  // namespace e2e
