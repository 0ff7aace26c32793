// The replicator end to end against a directory: a backup takes every entity, every later change and
// removal, and sends back what is newer locally; its first bulk list (and no later one) pushes what only
// it holds; a primary leaves its store alone and tells the manager of priority lists; a primary whose
// directory falls silent declares itself soft broken once, 1.5 host periods after it saw the loss, while
// a connection lost and regained before then signals nothing.
#include "entities/applications/site_entity.h"
#include "tests/e2e/directory_suite.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A site that only the local store holds.
GUID LocalOnly(uint32_t n) {
    return GUID{0x10CA1000u + n, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 0, 1}};
}
// A second entity of the priority list's type, beside the group's list.
constexpr GUID kOtherList = {0x8AC52405, 0x2E46, 0x4031, {0xAA, 0xBB, 0, 0, 0, 0, 0, 2}};

TSiteEntity Site(const GUID& guid, const WCHAR* name) {
    TSiteEntity site(guid);
    site.SetName(name);
    site.SetNameTimestamp(TDateTime::NowUtc());
    return site;
}

std::u16string NameOf(const std::unique_ptr<TEntity>& entity) {
    return entity ? std::u16string(entity->GetName()) : u"<none>";
}

size_t CountPushes(const std::vector<TPushed>& pushes, const GUID& guid, bool isNew) {
    return static_cast<size_t>(std::count_if(pushes.begin(), pushes.end(), [&](const TPushed& pushed) {
        return pushed.guid == guid && pushed.isNew == isNew;
    }));
}

TEST_P(DirectoryEndToEnd, ABackupStoresEverySeededEntityInStep) {
    StartDirectory({40, Group()});
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    ExpectSynced(40);
    EXPECT_EQ(StoredCount(), 41u);
    EXPECT_TRUE(Directory().Pushes().empty()) << "nothing was newer here";
    EXPECT_EQ(Manager().resyncs, 0) << "a list the backup stores from a bulk list asks for nothing";
}

TEST_P(DirectoryEndToEnd, ABackupAppliesChangesAndSendsBackWhatIsNewerLocally) {
    StartDirectory({3, Group()});
    StartReplicator(0);
    ExpectSynced(3);

    // Changed at the directory: the local copy follows.
    ASSERT_TRUE(Directory().Put(SeedGuid(1), u"renamed at the directory"));
    EXPECT_TRUE(WaitUntil([&] { return NameOf(Stored(SeedGuid(1))) == u"renamed at the directory"; }));
    EXPECT_TRUE(InStep(SeedGuid(1)));

    // The local description is newer than anything the directory stamps during the test; the next change
    // of that entity at the directory takes its name here and gets the description back in the reply.
    std::unique_ptr<TEntity> local = Stored(SeedGuid(2));
    ASSERT_TRUE(local);
    local->SetDescription(u"noted on the backup");
    TDateTime tomorrow = TDateTime::NowUtc();
    tomorrow.ticks += 864'000'000'000;  // 100-ns ticks
    local->SetDescriptionTimestamp(tomorrow);
    Store(*local);
    ASSERT_TRUE(Directory().Put(SeedGuid(2), u"renamed again"));
    ASSERT_TRUE(WaitUntil([&] { return CountPushes(Directory().Pushes(), SeedGuid(2), false) == 1; }));
    EXPECT_EQ(NameOf(Stored(SeedGuid(2))), u"renamed again");
    EXPECT_EQ(std::u16string(Stored(SeedGuid(2))->GetDescription()), u"noted on the backup");
    ASSERT_TRUE(WaitUntil([&] { return InStep(SeedGuid(2)); }));
    EXPECT_EQ(std::u16string(Directory().Get(SeedGuid(2))->GetDescription()), u"noted on the backup");
    EXPECT_EQ(Directory().Pushes().size(), 1u);
}

TEST_P(DirectoryEndToEnd, ARemovalDeletesLocallyAndARemovedPriorityListMakesTheManagerResync) {
    StartDirectory({3, Group()});
    StartReplicator(0);
    ExpectSynced(3);

    ASSERT_TRUE(Directory().Remove(SeedGuid(2)));
    EXPECT_TRUE(WaitUntil([&] { return !Stored(SeedGuid(2)); }));
    EXPECT_TRUE(Stored(SeedGuid(1)) && Stored(SeedGuid(3)));
    EXPECT_EQ(Manager().resyncs, 0);

    ASSERT_TRUE(Directory().Remove(TConfigMgrSettings::kPriorityListGuid));
    EXPECT_TRUE(WaitUntil([&] { return Manager().resyncs == 1; }));
    EXPECT_FALSE(Stored(TConfigMgrSettings::kPriorityListGuid));
    ASSERT_TRUE(CaughtUp());
    EXPECT_EQ(Manager().resyncs, 1);
}

TEST_P(DirectoryEndToEnd, OnlyTheFirstBulkListPushesWhatOnlyTheBackupHolds) {
    Store(Site(LocalOnly(1), u"made on the backup"));
    StartDirectory({3, Group()});
    StartReplicator(0);
    ASSERT_TRUE(WaitUntil([&] { return CountPushes(Directory().Pushes(), LocalOnly(1), true) == 1; }));
    ExpectSynced(3);
    EXPECT_TRUE(InStep(LocalOnly(1)));

    // Stored after the first bulk list; the connection lost and made again brings a second one.
    Store(Site(LocalOnly(2), u"made later"));
    const size_t registrations = Directory().Registrations();
    ASSERT_TRUE(Directory().Drop());
    ASSERT_TRUE(LoggedStarting(kLost));
    ASSERT_TRUE(WaitUntil([&] { return Directory().Registrations() > registrations; }));
    ASSERT_TRUE(CaughtUp());
    const std::vector<TPushed> pushes = Directory().Pushes();
    EXPECT_EQ(CountPushes(pushes, LocalOnly(1), true), 1u);
    EXPECT_EQ(CountPushes(pushes, LocalOnly(2), true), 0u);
    EXPECT_FALSE(Directory().Get(LocalOnly(2)));
    EXPECT_TRUE(Stored(LocalOnly(2))) << "kept here";
}

TEST_P(DirectoryEndToEnd, APrimaryLeavesItsStoreAloneAndResyncsOncePerBulkList) {
    Store(Site(LocalOnly(1), u"the primary's own"));
    StartDirectory({3, Group()});
    ASSERT_TRUE(Directory().PutPriorityList(kOtherList, Group()));
    StartReplicator(1);
    ASSERT_TRUE(Logged(kConnected));
    ASSERT_TRUE(WaitUntil([&] { return Manager().resyncs >= 1; }));
    // A change of a site leaves the store as it is; a change of a priority list asks once more, after
    // whatever the bulk list asked.
    ASSERT_TRUE(Directory().Put(SeedGuid(1), u"changed at the directory"));
    ASSERT_TRUE(Directory().Put(kOtherList, u"renamed list"));
    ASSERT_TRUE(WaitUntil([&] { return Manager().resyncs >= 2; }));
    EXPECT_EQ(m_replicators.back()->KeepAlive(), S_OK);
    PumpFor(300ms);
    EXPECT_EQ(Manager().resyncs, 2) << "one for the bulk list holding two priority lists, one for the change";
    EXPECT_EQ(StoredCount(), 1u);
    EXPECT_EQ(NameOf(Stored(LocalOnly(1))), u"the primary's own");
    EXPECT_TRUE(Directory().Pushes().empty());
}

TEST_P(DirectoryEndToEnd, ASilentDirectoryMakesAPrimarySoftBrokenOnceAfterOneAndAHalfPeriods) {
    struct Case {
        const char* name;
        bool connectedFirst;  // silent only once the replicator is connected
    };
    for (const Case c : {Case{"silent from the start", false}, Case{"silent once connected", true}}) {
        SCOPED_TRACE(c.name);
        NextCase();
        Host().period = 1001;  // a watchdog of 1501 ms
        StartDirectory({1, Group()});
        ULONGLONG armedAt = 0;  // the watchdog was armed then or later
        if (c.connectedFirst) {
            StartReplicator(1);
            ASSERT_TRUE(Logged(kConnected));
            EXPECT_TRUE(Manager().softBroken.empty()) << "a directory that answers stops the watchdog";
            ASSERT_TRUE(Directory().SetSilent(true));
            // The connection check notices within its period and arms the watchdog.
            ASSERT_TRUE(LoggedStarting(kLost));
            armedAt = Host().journalAt[FindStarting(kLost)];
        } else {
            ASSERT_TRUE(Directory().SetSilent(true));
            armedAt = GetTickCount64();
            StartReplicator(1);
        }
        ASSERT_TRUE(WaitUntil([&] { return !Manager().softBroken.empty(); }));
        PumpFor(3s);
        EXPECT_EQ(Manager().softBroken, std::vector<LONG>{1});
        const ULONGLONG after = Manager().softBrokenAt[0] - armedAt;
        EXPECT_GE(after, 1501u);
        // A connect or test waiting on the silent directory may hold the thread past the watchdog's time
        // (the hello's 10 s, the probe's 3 s); far from the default period's 30 s all the same.
        EXPECT_LT(after, 20000u);
        EXPECT_EQ(Host().Count(kConnected), c.connectedFirst ? 1u : 0u);
    }
}

TEST_P(DirectoryEndToEnd, AConnectionLostAndRegainedWithinTheWatchdogSignalsNothing) {
    Host().period = 8001;  // 12001 ms: longer than the 5 s until the next connect
    StartDirectory({1, Group()});
    StartReplicator(1);
    ASSERT_TRUE(Logged(kConnected));

    ASSERT_TRUE(Directory().Drop());
    ASSERT_TRUE(LoggedStarting(kLost));
    const size_t lost = FindStarting(kLost);
    const ULONGLONG lostAt = Host().journalAt[lost];
    ASSERT_TRUE(Logged(kConnected, lost));
    // Past the watchdog's time, with room to spare.
    ASSERT_TRUE(WaitUntil([&] { return GetTickCount64() > lostAt + 12001 + 2000; }, 20s));
    EXPECT_TRUE(Manager().softBroken.empty());
}

}  // namespace
}  // namespace e2e
