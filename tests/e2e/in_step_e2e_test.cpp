// A backup ends in step with the directory whatever comes between: changes of one site faster than the
// clock's milliseconds leave the last one stored, and what a full store could not take while the directory
// sent updates, bursts, puts and removals is stored once there is room again, with no reconnect and no new
// bulk list, and only then is the store told in step. Fetches the directory leaves unanswered, answers
// badly or answers with "not stored" hold nothing up, stop the host no longer than a moment and are told
// in a few lines; a site removed and added again while the store was full is stored as the new one alone.
#include <signal.h>

#include <algorithm>
#include <set>

#include "core/guid_list.h"
#include "platform/base/code_page.h"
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

// What the module told the host about fetches.
size_t FetchLines(const failover_test::TRecordingHost& host) {
    return std::count_if(host.journal.begin(), host.journal.end(), [](const std::u16string& entry) {
        return entry.rfind(u"log: ", 0) == 0 && entry.find(u"fetch") != std::u16string::npos;
    });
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

    ASSERT_EQ("", FillStore(disk, m_hives.Path()));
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
    // Every kind of change met the full store: none is stored yet.
    struct Changed {
        const char* kind;
        uint32_t first;
        uint32_t count;
    };
    for (const Changed& changed :
         {Changed{"update", 1, 50}, Changed{"new", kNew, kNewCount}, Changed{"burst", 51, 50},
          Changed{"put", 101, 10}, Changed{"mark", kMark, 1}}) {
        for (uint32_t site = changed.first; site < changed.first + changed.count; ++site)
            EXPECT_FALSE(InStep(SeedGuid(site))) << changed.kind << " " << site << " stored while full";
    }
    for (uint32_t site = 191; site <= 200; ++site)
        EXPECT_TRUE(Stored(SeedGuid(site))) << "remove " << site << " stored while full";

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
    StopReplicators();
    ReleaseSmallStore(m_hives.Path());
}

// The substitute host as a backup while the directory answers no GetEntity: twenty new sites to fetch hold
// up no change of a stored site, a SIGTERM while a check tries a fetch again ends the host within 5 s, and
// once GetEntity is answered the twenty come at a check, without a reconnect.
TEST_P(DirectoryProgramEndToEnd, UnansweredFetchesHoldUpNoChangeAndNoStop) {
    StartDirectory({3, Group()});
    const std::vector<std::string> arguments = HostAsBackup();
    TDirectoryProcess& directory = Standin();
    TChildProcess& program = directory.Program();
    const auto named = [&](uint32_t site, const std::u16string& name) {
        const std::unique_ptr<TEntity> stored = Stored(SeedGuid(site));
        return stored && std::u16string(stored->GetName()) == name;
    };

    TChildProcess host;
    ASSERT_TRUE(host.Start(VEXA_HOST_PATH, arguments));
    ASSERT_TRUE(WaitUntil([&] { return named(3, u"Site 3"); })) << ::testing::PrintToString(host.Lines());
    const size_t registrations = Directory().Registrations();

    ASSERT_TRUE(directory.Echoed("getentity none"));
    const size_t before = program.CountLines(": not answered");
    ASSERT_TRUE(directory.Sites("update", 40001, 20, "New"));
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines(": not answered") > before; }))
        << "the fetches begin";
    ASSERT_TRUE(Directory().Put(SeedGuid(1), u"Probe"));
    const auto put = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return named(1, u"Probe"); }, 30s));
    EXPECT_LE(std::chrono::steady_clock::now() - put, 10s) << "the change waited for the fetches";

    ASSERT_TRUE(directory.Echoed("getentity normal"));
    ASSERT_TRUE(WaitUntil([&] { return named(40020, u"New 40020"); }, 40s)) << directory.Journal();
    for (uint32_t site = 40001; site <= 40020; ++site) EXPECT_TRUE(InStep(SeedGuid(site))) << site;
    EXPECT_EQ(Directory().Registrations(), registrations) << "no reconnect";

    // Caught again, then stopped while a check tries one of them.
    ASSERT_TRUE(directory.Echoed("getentity none"));
    ASSERT_TRUE(directory.Sites("update", 40101, 20, "Later"));
    const size_t unanswered = program.CountLines(": not answered");
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines(": not answered") > unanswered; }, 20s));
    const size_t first = program.CountLines(": not answered");
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines(": not answered") > first; }, 40s))
        << "a check tries a fetch again";
    EXPECT_TRUE(StopsWithin(host, 5s)) << "the fetch held the stop";
}

// A stop while the host's connect waits for the directory's hello ends that wait: the host exits at once.
TEST_P(DirectoryProgramEndToEnd, AStopWhileAConnectWaitsForTheHelloIsNotHeldUp) {
    StartDirectory({3, Group()});
    TDirectoryProcess& directory = Standin();
    TChildProcess& program = directory.Program();
    TChildProcess host;
    ASSERT_TRUE(host.Start(VEXA_HOST_PATH, HostAsBackup()));
    ASSERT_TRUE(WaitUntil([&] { return InStep(SeedGuid(3)); })) << ::testing::PrintToString(host.Lines());

    ASSERT_TRUE(directory.Echoed("silent on"));
    ASSERT_TRUE(directory.Echoed("drop"));
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines("hello not answered (silent)") > 0; }, 40s))
        << directory.Journal();
    EXPECT_TRUE(StopsWithin(host, 5s)) << "the hello held the stop";
}

// A minute of bad answers to 300 remembered fetches: a few GetEntity calls, a few lines, each with the cause.
TEST_P(DirectoryProgramEndToEnd, AMinuteOfBadAnswersToThreeHundredFetchesLeavesAFewLinesAndCalls) {
    StartDirectory({3, Group()});
    StartReplicator(0);
    ExpectSynced(3);
    TDirectoryProcess& directory = Standin();
    ASSERT_TRUE(directory.Echoed("getentity bad-stamp"));
    ASSERT_TRUE(directory.Sites("update", 40001, 300, "New"));
    PumpFor(60s);
    const size_t calls = directory.Program().CountLines("answered with a bad stamp");
    EXPECT_GE(calls, 1u);
    EXPECT_LE(calls, 12u) << "a failed fetch is tried at most once a check";
    EXPECT_GE(FetchLines(Host()), 1u);
    EXPECT_LE(FetchLines(Host()), 5u);
    EXPECT_TRUE(
        LoggedStarting(u"log: Replicator: entity {5EED9C41-0000-0000-0000-000000000000} could not be "
                       u"fetched from the directory: the answer is no entity; fetch"));
}

// A backup of 60 sites in step whose store lies on a small file system, then full: the directory's update of
// 50 of them told as a store that cannot be written.
class FullStore : public DirectoryProgramEndToEnd {
protected:
    void SetUp() override {
        DirectoryProgramEndToEnd::SetUp();
        m_disk = MountSmallStore(m_hives.Path());
        if (!m_disk->Mounted()) GTEST_SKIP() << SmallStoreSkip(*m_disk);
        StartDirectory({60, Group()});
        StartReplicator(0);
        ExpectSynced(60);
        ASSERT_EQ("", FillStore(*m_disk, m_hives.Path()));
        ASSERT_TRUE(Standin().Sites("update", 1, 50, "Full"));
        ASSERT_TRUE(WaitUntil([&] { return FindStarting(kCannotWrite) < Host().journal.size(); }));
    }
    void TearDown() override {
        Pump();
        StopReplicators();
        ReleaseSmallStore(m_hives.Path());
        DirectoryProgramEndToEnd::TearDown();
    }

    std::unique_ptr<registry::SmallFileSystem> m_disk;
};

// A removal the full store refused, then the same GUID added again as a new site without a description:
// once there is room, the backup holds the new site exactly, nothing of the removed one.
TEST_P(FullStore, ASiteRemovedAndAddedAgainWhileTheStoreWasFullIsStoredAsTheNewOne) {
    const GUID site = SeedGuid(7);
    ASSERT_TRUE(Directory().Remove(site));
    ASSERT_TRUE(Directory().Put(site, u"Again"));
    // The directory's calls are handled in order, and a change of the priority list ends with the manager
    // asked to reload it: once it is, the removal and the new site before it were met by the full store.
    const int resyncs = Manager().resyncs;
    ASSERT_TRUE(Directory().PutPriorityList(TConfigMgrSettings::kPriorityListGuid, Group()));
    ASSERT_TRUE(WaitUntil([&] { return Manager().resyncs > resyncs; }));
    ASSERT_TRUE(Stored(site)) << "the removal was refused";

    m_disk->Free();
    ASSERT_TRUE(WaitUntil([&] { return Logged(kInStep); }, 40s));
    const std::unique_ptr<TEntity> stored = Stored(site);
    const std::unique_ptr<TEntity> there = Directory().Get(site);
    ASSERT_TRUE(stored && there);
    EXPECT_EQ(std::u16string(stored->GetName()), u"Again");
    EXPECT_TRUE(stored->GetDescription().Equals(there->GetDescription()))
        << text::Utf16ToUtf8(static_cast<const WCHAR*>(stored->GetDescription()));
    EXPECT_TRUE(stored->GetDescriptionTimestamp() == there->GetDescriptionTimestamp());
    EXPECT_TRUE(stored->GetNameTimestamp() == there->GetNameTimestamp());
    EXPECT_TRUE(InStep(site));
}

// A fetch remembered, then its entity removed while the connection is down (no removal ever comes): after
// the reconnect it is asked for once at most and forgotten, and the store, behind after a full disk, is
// told in step again.
TEST_P(FullStore, AFetchOfAnEntityRemovedWhileDisconnectedEndsAndTheStoreIsInStepAgain) {
    TDirectoryProcess& directory = Standin();
    ASSERT_TRUE(directory.Echoed("getentity none"));
    ASSERT_TRUE(directory.Sites("update", 40001, 1, "New"));
    const std::string fetched = "GetEntity " + GuidText(40001);
    ASSERT_TRUE(WaitUntil([&] { return directory.Program().CountLines(fetched) > 0; }));
    m_disk->Free();

    ASSERT_TRUE(directory.Echoed("refuse on"));
    ASSERT_TRUE(Directory().Drop());
    ASSERT_TRUE(WaitUntil([&] { return LoggedStarting(kLost); }, 20s));
    ASSERT_TRUE(Directory().Remove(SeedGuid(40001)));
    const size_t before = directory.Program().CountLines(fetched);
    ASSERT_TRUE(directory.Echoed("refuse off"));
    ASSERT_TRUE(WaitUntil([&] { return Logged(kInStep); }, 60s)) << directory.Journal();
    PumpFor(12s);  // a check more
    EXPECT_LE(directory.Program().CountLines(fetched) - before, 1u);
    EXPECT_FALSE(Stored(SeedGuid(40001)));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Process, FullStore,
                         ::testing::Values(TDirectoryKind{"INetStandin", MakeDirectoryProcess}), KindName);

}  // namespace e2e
