// The replicator's entity synchronisation against a fake directory: a backup stores what the directory
// lists and changes, the newer timestamp winning field by field, sends back what is newer locally, pushes
// its local-only entities at the first bulk list, deletes removals and purges what must not replicate; a
// primary leaves its store alone and only tells the manager of the fail-over configuration.
#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "entities/devices/serial_port_entity.h"
#include "failover/priority_list_bytes.h"
#include "failover/replicator_test_support.h"
#include "failover/slow_config_database.h"
#include "platform/registry/hive_folder.h"

namespace failover_test {
namespace {

using TFetch = TDirectoryConnectionClient::TFetch;

constexpr uint32_t kPlainType = 6;          // a TEntity: header groups only
constexpr uint32_t kUnreplicatedType = 30;  // a serial port the replicator must skip

GUID Guid(uint8_t n) {
    return GUID{0x5EC0DE00u + n, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, n}};
}
// For lists longer than a slice of the replicator's work.
GUID Many(uint32_t n) {
    return GUID{0x3A000000u + n, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 0xAA}};
}
TDateTime At(int second) {
    return TDateTime(2024, 3, 1, 12, 0, second);
}

TEntity Plain(uint8_t n, const WCHAR* name, int nameAt, const WCHAR* description, int descriptionAt) {
    TEntity entity(Guid(n), kPlainType);
    entity.SetName(name);
    entity.SetNameTimestamp(At(nameAt));
    entity.SetDescription(description);
    entity.SetDescriptionTimestamp(At(descriptionAt));
    return entity;
}

TEntityList ListOf(std::initializer_list<const TEntity*> entities) {
    TEntityList list;
    for (const TEntity* entity : entities) list.Add(*entity);
    return list;
}

TGuidList GuidsOf(std::initializer_list<GUID> guids) {
    TGuidList list;
    for (const GUID& guid : guids) list.Append(guid);
    return list;
}

TPriorityListEntity PriorityList(double version) {
    TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
    list.AddEntry(u"DIR1", u"127.0.0.1", 7999, 7999, 0);
    list.SetListVersion(version);
    return list;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The host's line of a fetch of entity n that failed for that cause, ending with `after`.
std::u16string FetchFailed(uint8_t n, const char16_t* cause, const char16_t* after) {
    return u"log: Replicator: entity " + std::u16string(TGuid(Guid(n)).ToString()) +
           u" could not be fetched from the directory: " + cause + after;
}

// The lines of the host's journal from `from` on that tell of fetches.
std::vector<std::u16string> FetchLines(const TRecordingHost& host, size_t from) {
    std::vector<std::u16string> lines;
    for (size_t i = from; i < host.journal.size(); ++i)
        if (host.journal[i].find(u"fetch") != std::u16string::npos) lines.push_back(host.journal[i]);
    return lines;
}

std::u16string NameOf(const TEntity* entity) {
    return entity ? std::u16string(entity->GetName()) : u"<none>";
}

class TReplicatorSyncTest : public TReplicatorFixture {
protected:
    // A replicator connected to the fake directory.
    IReplicator* Connect(LONG primary) {
        const int before = directory_.Recorded().connects;
        IReplicator* replicator = Start(primary);
        EXPECT_TRUE(Connected(before + 1));
        return replicator;
    }
    void Store(const TEntity& entity) { ASSERT_TRUE(store_.Save(entity)); }
    std::u16string StoredName(uint8_t n) { return NameOf(Stored(Guid(n)).get()); }
};

TEST_F(TReplicatorSyncTest, ABackupStoresEveryEntityOfTheDirectorysBulkList) {
    const TEntity plain = Plain(1, u"camera 1", 1, u"hall", 1);
    TSerialPortEntity port(Guid(2));
    port.SetName(u"port 2");
    const TPriorityListEntity list = PriorityList(100.0);
    for (const TEntity* entity :
         {&plain, static_cast<const TEntity*>(&port), static_cast<const TEntity*>(&list)})
        directory_.Put(*entity);
    Connect(0);

    directory_.SendAdded(ListOf({&plain, &port, &list}));
    Settle();
    EXPECT_EQ(NameOf(Stored(Guid(1)).get()), u"camera 1");
    EXPECT_EQ(std::u16string(Stored(Guid(1))->GetDescription()), u"hall");
    EXPECT_EQ(NameOf(Stored(Guid(2)).get()), u"port 2");
    const std::unique_ptr<TEntity> stored = Stored(TConfigMgrSettings::kPriorityListGuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(EntityCast<TPriorityListEntity>(*stored)->GetListVersion(), 100.0);
    // Nothing was stored before: nothing to reconcile, to push or to tell the manager.
    EXPECT_EQ(manager_->resyncs, 0);
    EXPECT_TRUE(directory_.Recorded().pushed.size() == 0 && directory_.Recorded().pushedNew.empty());
}

TEST_F(TReplicatorSyncTest, AChangeAtTheDirectoryTakesTheNewerFieldsAndSendsBackTheLocallyNewerOnes) {
    struct Case {
        const char* what;
        int localNameAt, localDescriptionAt;
        int eventNameAt, eventDescriptionAt;
        const char16_t* storedName;
        const char16_t* storedDescription;
        bool replied;  // a locally newer field goes back
    };
    const Case cases[] = {
        {"directory newer in both", 1, 1, 5, 5, u"new name", u"new place", false},
        {"local name newer", 9, 1, 5, 5, u"old name", u"new place", true},
        // The directory's changes of one entity arrive in order: the same stamp with other content is its
        // later state (two changes within one millisecond).
        {"equal timestamps take the change", 5, 5, 5, 5, u"new name", u"new place", false},
        {"equal name, older description", 5, 9, 5, 5, u"new name", u"old place", true},
    };
    Connect(0);
    uint8_t n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        Store(Plain(n, u"old name", c.localNameAt, u"old place", c.localDescriptionAt));
        const size_t pushedBefore = directory_.Recorded().pushed.size();
        const TEntity change = Plain(n, u"new name", c.eventNameAt, u"new place", c.eventDescriptionAt);
        directory_.SendUpdate(ListOf({&change}));
        Settle();

        const std::unique_ptr<TEntity> stored = Stored(Guid(n));
        ASSERT_TRUE(stored);
        EXPECT_EQ(NameOf(stored.get()), c.storedName);
        EXPECT_EQ(std::u16string(stored->GetDescription()), c.storedDescription);
        const TFakeDirectory::Record record = directory_.Recorded();
        ASSERT_EQ(record.pushed.size(), pushedBefore + (c.replied ? 1 : 0));
        if (c.replied) {
            const TEntity& reply = *record.pushed.back();
            EXPECT_EQ(reply.GetGuid(), Guid(n));
            const bool nameNewer = c.localNameAt > c.eventNameAt;
            EXPECT_EQ(reply.GetFieldMask().HasName(), nameNewer) << "only the locally newer field";
            EXPECT_EQ(reply.GetFieldMask().HasDescription(), !nameNewer) << "only the locally newer field";
            if (nameNewer) {
                EXPECT_EQ(NameOf(&reply), u"old name");
                EXPECT_EQ(reply.GetNameTimestamp().ticks, At(9).ticks);
            }
        }
    }
    EXPECT_TRUE(directory_.Recorded().fetched.empty());
    EXPECT_EQ(manager_->resyncs, 0);
}

TEST_F(TReplicatorSyncTest, AChangeOfAnEntityNotStoredFetchesItAndAFailedFetchStoresNothing) {
    // The directory's copy is what gets stored, not the event's.
    directory_.Put(Plain(1, u"directory copy", 3, u"hall", 3));
    directory_.Put(PriorityList(50.0));
    Connect(0);
    const TEntity change = Plain(1, u"event copy", 3, u"hall", 3);
    const TEntity missing = Plain(2, u"not at the directory", 3, u"", 3);
    const TPriorityListEntity list = PriorityList(50.0);
    directory_.SendUpdate(ListOf({&change, &missing, &list}));
    Settle();

    EXPECT_EQ(NameOf(Stored(Guid(1)).get()), u"directory copy");
    EXPECT_FALSE(Stored(Guid(2))) << "a failed fetch stores nothing";
    EXPECT_TRUE(Stored(TConfigMgrSettings::kPriorityListGuid));
    EXPECT_EQ(directory_.Recorded().fetched,
              (std::vector<TGuid>{Guid(1), Guid(2), TConfigMgrSettings::kPriorityListGuid}));
    // Fetched, not reconciled: the manager is not asked, even for the priority list.
    EXPECT_EQ(manager_->resyncs, 0);

    // The next event fetches the missing one again.
    directory_.Put(Plain(2, u"now at the directory", 4, u"", 4));
    directory_.SendUpdate(ListOf({&missing}));
    Settle();
    EXPECT_EQ(NameOf(Stored(Guid(2)).get()), u"now at the directory");
}

TEST_F(TReplicatorSyncTest, AnUpdateDeliveredOnTheReplicatorsOwnThreadIsHandledWholeInOrder) {
    // The connection hands the directory's callbacks to the thread that dispatches them, the replicator's
    // own; every entity of the update becomes an event that thread hands itself, well past its queue.
    constexpr uint32_t kCount = 700;
    TEntityList update;
    std::vector<TGuid> order;
    for (uint32_t i = 0; i < kCount; ++i) {
        TEntity entity(GUID{0x0B0B0000u + i, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}}, kPlainType);
        entity.SetName(u"listed");
        entity.SetNameTimestamp(At(1));
        directory_.Put(entity);
        update.Add(entity);
        order.emplace_back(entity.GetGuid());
    }
    directory_.SendUpdateOnConnect(update);
    Connect(0);
    Settle();
    // None stored before: each is fetched, in the update's order, and stored.
    const std::vector<TGuid> fetched = directory_.Recorded().fetched;
    EXPECT_EQ(fetched.size(), order.size());
    EXPECT_TRUE(fetched == order) << "not in the update's order";
    for (const TGuid& guid : {order.front(), order.back()})
        EXPECT_EQ(NameOf(Stored(*guid.GetGuid()).get()), u"listed");
}

TEST_F(TReplicatorSyncTest, AChangedStoredPriorityListIsReconciledAndTheManagerResynchronises) {
    Store(PriorityList(10.0));
    Connect(0);
    const TPriorityListEntity newer = PriorityList(20.0);
    directory_.SendUpdate(ListOf({&newer}));
    Settle();
    const std::unique_ptr<TEntity> stored = Stored(TConfigMgrSettings::kPriorityListGuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(EntityCast<TPriorityListEntity>(*stored)->GetListVersion(), 20.0);
    EXPECT_EQ(manager_->resyncs, 1);
}

TEST_F(TReplicatorSyncTest, ARemovalDeletesLocallyAndARemovedPriorityListMakesTheManagerResynchronise) {
    Store(Plain(1, u"one", 1, u"", 1));
    Store(Plain(2, u"two", 1, u"", 1));
    Store(PriorityList(10.0));
    Connect(0);

    directory_.SendRemoved(GuidsOf({Guid(1)}));
    Settle();
    EXPECT_FALSE(Stored(Guid(1)));
    EXPECT_TRUE(Stored(Guid(2)));
    EXPECT_EQ(manager_->resyncs, 0);

    directory_.SendRemoved(GuidsOf({TConfigMgrSettings::kPriorityListGuid, Guid(2)}));
    Settle();
    EXPECT_FALSE(Stored(TConfigMgrSettings::kPriorityListGuid));
    EXPECT_FALSE(Stored(Guid(2)));
    EXPECT_EQ(manager_->resyncs, 1);
}

TEST_F(TReplicatorSyncTest, TheFirstBulkListPushesLocalOnlyEntitiesOnceTheSecondDoesNot) {
    Store(Plain(1, u"listed", 1, u"", 1));
    Store(Plain(2, u"local only", 1, u"", 1));
    Connect(0);
    const TEntity listed = Plain(1, u"listed", 1, u"", 1);
    const TEntity fresh = Plain(3, u"fresh", 1, u"", 1);

    directory_.SendAdded(ListOf({&listed, &fresh}));
    Settle();
    TFakeDirectory::Record record = directory_.Recorded();
    ASSERT_EQ(record.pushedNew.size(), 1u);
    EXPECT_EQ(record.pushedNew[0]->GetGuid(), Guid(2));
    EXPECT_EQ(NameOf(record.pushedNew[0].get()), u"local only");
    EXPECT_EQ(NameOf(Stored(Guid(3)).get()), u"fresh");

    directory_.SendAdded(ListOf({&listed}));
    Settle();
    EXPECT_EQ(directory_.Recorded().pushedNew.size(), 1u);
}

// A first bulk list whose pushes the loss of the connection cut off is not done: the next connection's list
// shows what reached the directory, and the rest goes then, once.
TEST_F(TReplicatorSyncTest, AFirstBulkListCutOffByALossPushesTheRestWithTheNextList) {
    Store(Plain(1, u"listed", 1, u"", 1));
    Store(Plain(2, u"reached the directory", 1, u"", 1));
    Store(Plain(3, u"did not", 1, u"", 1));
    Connect(0);
    const TEntity listed = Plain(1, u"listed", 1, u"", 1);
    const TEntity arrived = Plain(2, u"reached the directory", 1, u"", 1);

    directory_.SetReachable(false);  // lost: the pushes and the connection's test fail
    directory_.SendAdded(ListOf({&listed}));
    Settle();
    EXPECT_TRUE(directory_.Recorded().pushedNew.empty());
    EXPECT_EQ(host_->Count(u"log: Replicator: the connection was lost while sending the 2 entities only this "
                           u"system holds; what did not reach the directory goes after the next connect\r\n"),
              1u);

    directory_.SetReachable(true);
    directory_.SendAdded(ListOf({&listed, &arrived}));
    Settle();
    TFakeDirectory::Record record = directory_.Recorded();
    ASSERT_EQ(record.pushedNew.size(), 1u);
    EXPECT_EQ(record.pushedNew[0]->GetGuid(), Guid(3));

    directory_.SendAdded(ListOf({&listed}));
    Settle();
    EXPECT_EQ(directory_.Recorded().pushedNew.size(), 1u) << "the list is done";
}

// The first bulk list knows what the store held from one listing: a stored entity is still reconciled,
// and an entity the list holds twice is stored once and then reconciled, never written over.
TEST_F(TReplicatorSyncTest, TheFirstBulkListReconcilesStoredEntitiesAndOnesItListsTwice) {
    Store(Plain(1, u"local name", 9, u"old place", 1));
    Connect(0);
    const TEntity stored = Plain(1, u"directory name", 5, u"new place", 5);
    const TEntity first = Plain(2, u"first copy", 5, u"", 5);
    const TEntity older = Plain(2, u"older copy", 1, u"", 1);

    directory_.SendAdded(ListOf({&stored, &first, &older}));
    Settle();
    EXPECT_EQ(NameOf(Stored(Guid(1)).get()), u"local name");
    EXPECT_EQ(std::u16string(Stored(Guid(1))->GetDescription()), u"new place");
    EXPECT_EQ(NameOf(Stored(Guid(2)).get()), u"first copy");
    const TFakeDirectory::Record record = directory_.Recorded();
    ASSERT_EQ(record.pushed.size(), 2u);  // the locally newer name of 1, the newer copy of 2
    EXPECT_EQ(NameOf(record.pushed[0].get()), u"local name");
    EXPECT_EQ(NameOf(record.pushed[1].get()), u"first copy");
}

TEST_F(TReplicatorSyncTest, EntitiesThatMustNotReplicateArePurgedAtStartAndIgnoredInEvents) {
    TSerialPortType30Entity unreplicated(Guid(1));
    unreplicated.SetName(u"local port");
    Store(unreplicated);
    Store(Plain(2, u"kept", 1, u"", 1));
    // More than a slice of the purge's work.
    constexpr uint32_t kMorePorts = CNORVVexaReplicator::kSliceItems + 10;
    for (uint32_t i = 0; i < kMorePorts; ++i) Store(TSerialPortType30Entity(Many(i)));
    Connect(0);
    // The purge runs before any directory event: the first bulk list cannot push the port.
    const TEntity kept = Plain(2, u"kept", 1, u"", 1);
    directory_.SendAdded(ListOf({&kept}));
    Settle();
    EXPECT_FALSE(Stored(Guid(1)));
    EXPECT_FALSE(Stored(Many(kMorePorts - 1)));
    EXPECT_TRUE(Stored(Guid(2)));
    EXPECT_TRUE(directory_.Recorded().pushedNew.empty());

    TSerialPortType30Entity remote(Guid(3));
    directory_.Put(remote);
    directory_.SendUpdate(ListOf({&remote}));
    directory_.SendAdded(ListOf({&remote}));
    Settle();
    EXPECT_FALSE(Stored(Guid(3)));
    EXPECT_TRUE(directory_.Recorded().fetched.empty());
}

// A list of thousands is applied in slices: a shut-down waits for the slice in progress, not for the rest.
TEST_F(TReplicatorSyncTest, AShutDownInTheMiddleOfALargeListWaitsOnlyForTheSliceInProgress) {
    constexpr uint32_t kCount = 2000;
    TEntityList list;
    for (uint32_t i = 0; i < kCount; ++i) list.Add(TEntity(Many(i), kPlainType));
    const replicator_testing::SlowStore slow(2);  // 4 s for the whole list
    IReplicator* replicator = Connect(0);
    directory_.SendAdded(list);
    ASSERT_TRUE(WaitUntil([&] { return Stored(Many(0)) != nullptr; }));
    EXPECT_EQ(replicator->Shutdown(), S_OK);
    EXPECT_FALSE(Stored(Many(kCount - 1))) << "the shut-down waited for the whole list";
}

// The slices of a first list go before what the thread was handed after it: a removal and a change of
// listed entities apply to what the list stored. The local-only entities, more than a slice, go once each.
TEST_F(TReplicatorSyncTest, ALargeFirstListGoesWholeBeforeTheEventsAfterItAndPushesEachLocalOnlyEntityOnce) {
    constexpr uint32_t kCount = 3 * CNORVVexaReplicator::kSliceItems;
    constexpr uint32_t kLocalOnly = CNORVVexaReplicator::kSliceItems + 10;
    for (uint32_t i = 0; i < kLocalOnly; ++i) Store(TEntity(Many(kCount + i), kPlainType));
    Connect(0);
    TEntityList list;
    for (uint32_t i = 0; i < kCount; ++i) {
        TEntity entity(Many(i), kPlainType);
        entity.SetName(u"listed");
        entity.SetNameTimestamp(At(1));
        list.Add(entity);
    }
    TEntity changed(Many(kCount - 1), kPlainType);
    changed.SetName(u"changed");
    changed.SetNameTimestamp(At(2));
    directory_.Put(changed);  // what a fetch would find, were the change applied first
    bool sent = false;
    directory_.DuringTests([&] {
        // On the replicator's thread, as the connection hands it the directory's calls.
        if (std::exchange(sent, true)) return;
        directory_.SendAdded(list);
        directory_.SendRemoved(GuidsOf({Many(kCount - 2)}));
        directory_.SendUpdate(ListOf({&changed}));
    });
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    directory_.DuringTests(nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(NameOf(Stored(Many(0)).get()), u"listed");
    EXPECT_FALSE(Stored(Many(kCount - 2))) << "removed before the list stored it";
    EXPECT_EQ(NameOf(Stored(Many(kCount - 1)).get()), u"changed");
    std::set<TGuid> pushed;
    for (const auto& entity : directory_.Recorded().pushedNew) pushed.insert(TGuid(entity->GetGuid()));
    EXPECT_EQ(directory_.Recorded().pushedNew.size(), kLocalOnly);
    EXPECT_EQ(pushed.size(), kLocalOnly);
    EXPECT_EQ(pushed.count(TGuid(Many(kCount))), 1u);
}

// A loss while a large first list is applied is seen between its slices: told at the next check, with how
// long the connection held to its loss, while the rest of the list is still being applied; the reconnect
// follows as when idle. The entity only the store holds is not pushed over the new connection by the old
// list: it goes with the new connection's list.
TEST_F(TReplicatorSyncTest, ALossWhileALargeFirstListIsAppliedIsToldAtTheNextCheckAndTheReconnectFollows) {
    constexpr uint32_t kCount = 1500;
    Store(TEntity(Many(kCount), kPlainType));
    TEntityList list;
    for (uint32_t i = 0; i < kCount; ++i) list.Add(TEntity(Many(i), kPlainType));
    const replicator_testing::SlowStore slow(2);  // 3 s for the whole list
    // A connect told after a failed one: its loss is told with how long it held.
    directory_.RefuseNext(1);
    Start(0);
    Settle();
    Advance(CNORVVexaReplicator::kConnectPeriodMs);
    ASSERT_TRUE(Connected(1));
    const auto listApplied = [&] { return Stored(Many(kCount - 1)) != nullptr; };

    directory_.SendAdded(list);
    ASSERT_TRUE(WaitUntil([&] { return Stored(Many(0)) != nullptr; }));
    directory_.SetReachable(false);
    const int looks = directory_.Recorded().linkLooks;
    clock_.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return directory_.Recorded().linkLooks > looks; })) << "the loss watch ran";
    clock_.Advance(CNORVVexaReplicator::kCheckPeriodMs - 1000);
    ASSERT_TRUE(WaitUntil([&] { return host_->CountStarting(u"log: Connection lost") > 0; }));
    EXPECT_FALSE(listApplied()) << "told once the list was applied";
    EXPECT_EQ(
        host_->Count(u"log: Connection lost with directory: the connection held 1 s: the connection was "
                     u"reset\r\n"),
        1u);

    directory_.SetReachable(true);
    // The clock goes on until the reconnect, due 5 s after the check that told the loss, comes.
    ASSERT_TRUE(WaitUntil([&] {
        clock_.Advance(100);
        return directory_.Recorded().connects == 2;
    }));
    EXPECT_FALSE(listApplied()) << "the reconnect waited for the list";
    Settle();
    ASSERT_TRUE(listApplied());
    EXPECT_TRUE(directory_.Recorded().pushedNew.empty());

    directory_.SendAdded(list);  // the new connection's
    Settle();
    const TFakeDirectory::Record record = directory_.Recorded();
    ASSERT_EQ(record.pushedNew.size(), 1u);
    EXPECT_EQ(record.pushedNew[0]->GetGuid(), Many(kCount));
}

// A check between the slices of a first list leaves what is remembered for the list to take up: a fetched
// entity the store refused, newer at the directory than the list's copy, keeps its newer name.
TEST_F(TReplicatorSyncTest, ACheckDuringAFirstListLeavesTheRememberedStateToTheList) {
    constexpr uint32_t kCount = 1500;
    const TEntity fetched = Plain(50, u"newer at the directory", 5, u"", 5);
    const TEntity listed = Plain(50, u"listed", 1, u"", 1);
    TEntityList list;
    for (uint32_t i = 0; i < kCount; ++i) list.Add(TEntity(Many(i), kPlainType));
    list.Add(listed);
    const replicator_testing::SlowStore slow(2);  // 3 s for the list
    directory_.Put(fetched);
    Connect(0);
    registry::FailWritesFrom(1);
    directory_.SendUpdate(ListOf({&fetched}));  // not stored here: fetched, and refused by the store
    Settle();
    registry::FailWritesFrom(0);
    ASSERT_FALSE(Stored(Guid(50)));

    std::atomic<bool> checked{false};
    directory_.DuringTests([&] { checked = true; });
    directory_.SendAdded(list);
    ASSERT_TRUE(WaitUntil([&] { return Stored(Many(0)) != nullptr; }));
    clock_.Advance(CNORVVexaReplicator::kCheckPeriodMs);
    ASSERT_TRUE(WaitUntil([&] { return checked.load(); }));
    EXPECT_FALSE(Stored(Many(kCount - 1))) << "the check came after the list";
    Settle();
    directory_.DuringTests(nullptr);
    EXPECT_EQ(StoredName(50), u"newer at the directory");
}

TEST_F(TReplicatorSyncTest, APrimaryLeavesItsStoreAloneAndResynchronisesOncePerBulkList) {
    TSerialPortType30Entity unreplicated(Guid(9));
    Store(unreplicated);
    Store(Plain(1, u"local", 1, u"", 1));
    Connect(1);

    const TEntity change = Plain(1, u"remote", 5, u"", 5);
    const TEntity unknown = Plain(2, u"unknown", 5, u"", 5);
    directory_.Put(unknown);
    directory_.SendUpdate(ListOf({&change, &unknown}));
    directory_.SendRemoved(GuidsOf({Guid(1)}));
    Settle();
    EXPECT_EQ(NameOf(Stored(Guid(1)).get()), u"local");
    EXPECT_FALSE(Stored(Guid(2)));
    EXPECT_TRUE(Stored(Guid(9))) << "a primary purges nothing";
    EXPECT_EQ(manager_->resyncs, 0);

    const TPriorityListEntity first = PriorityList(30.0);
    TPriorityListEntity second = PriorityList(31.0);
    directory_.SendAdded(ListOf({&change, &first, &unknown, &second}));
    Settle();
    EXPECT_EQ(manager_->resyncs, 1);
    directory_.SendUpdate(ListOf({&first}));
    Settle();
    EXPECT_EQ(manager_->resyncs, 2);
    const TFakeDirectory::Record record = directory_.Recorded();
    EXPECT_TRUE(record.fetched.empty());
    EXPECT_TRUE(record.pushedNew.empty());
    EXPECT_TRUE(record.pushed.empty());
}

TEST_F(TReplicatorSyncTest, AListFromTheManagerIsStoredByABackupAndPushedByAPrimaryAndOtherBytesAreDropped) {
    for (LONG primary : {0, 1}) {
        SCOPED_TRACE(primary);
        (void)store_.DeleteEntity(TConfigMgrSettings::kPriorityListGuid);
        IReplicator* replicator = Connect(primary);
        com::Ref<IVexaReplicator> vexa;
        ASSERT_EQ(replicator->QueryInterface(IID_IVexaReplicator, vexa.PutVoid()), S_OK);
        const size_t pushedBefore = directory_.Recorded().pushed.size();

        std::vector<CHAR> bytes(3, 'x');
        EXPECT_EQ(vexa->ResyncConfigurationList(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        TSerialPortEntity notAList(Guid(5));
        TMemoryStream other(256);
        TEntityFactory::WriteEntity(notAList, other, 0);
        EXPECT_EQ(vexa->ResyncConfigurationList(reinterpret_cast<CHAR*>(const_cast<BYTE*>(other.GetData())),
                                                static_cast<DWORD>(other.GetSize())),
                  S_OK);
        EXPECT_EQ(vexa->ResyncConfigurationList(nullptr, 0), S_OK);
        Settle();
        EXPECT_FALSE(Stored(Guid(5)));
        EXPECT_FALSE(Stored(TConfigMgrSettings::kPriorityListGuid));
        EXPECT_EQ(directory_.Recorded().pushed.size(), pushedBefore);

        const TPriorityListEntity list = PriorityList(77.0);
        TMemoryStream image(512);
        TEntityFactory::WriteEntity(list, image, 0);
        EXPECT_EQ(vexa->ResyncConfigurationList(reinterpret_cast<CHAR*>(const_cast<BYTE*>(image.GetData())),
                                                static_cast<DWORD>(image.GetSize())),
                  S_OK);
        Settle();
        const TFakeDirectory::Record record = directory_.Recorded();
        if (primary) {
            EXPECT_FALSE(Stored(TConfigMgrSettings::kPriorityListGuid));
            ASSERT_EQ(record.pushed.size(), pushedBefore + 1);
            const TEntity& pushed = *record.pushed.back();
            EXPECT_EQ(pushed.GetGuid(), TConfigMgrSettings::kPriorityListGuid);
            EXPECT_EQ(EntityCast<TPriorityListEntity>(pushed)->GetListVersion(), 77.0);
        } else {
            const std::unique_ptr<TEntity> stored = Stored(TConfigMgrSettings::kPriorityListGuid);
            ASSERT_TRUE(stored);
            EXPECT_EQ(EntityCast<TPriorityListEntity>(*stored)->GetListVersion(), 77.0);
            EXPECT_EQ(record.pushed.size(), pushedBefore);
        }
        replicator->Shutdown();
    }
}

TEST_F(TReplicatorSyncTest, EventsAfterTheShutDownChangeNothing) {
    IReplicator* replicator = Connect(0);
    const TEntity entity = Plain(1, u"late", 1, u"", 1);
    directory_.Put(entity);
    ASSERT_EQ(replicator->Shutdown(), S_OK);
    // The client is gone with the shut-down: nobody receives the directory's callbacks any more.
    directory_.SendUpdate(ListOf({&entity}));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(Stored(Guid(1)));
    EXPECT_TRUE(directory_.Recorded().fetched.empty());
}

// The store's connections remember what they read between units of work: a unit undone half-way must
// leave nothing behind that the next entity, or the retry of the same one, could trust.
TEST_F(TReplicatorSyncTest, AnEntityWhoseSaveFailsHalfWayFailsAloneAndIsStoredWithTheNextBulkList) {
    std::vector<TEntity> entities;
    for (uint8_t n = 1; n <= 10; ++n) entities.push_back(Plain(n, u"listed", 1, u"", 1));
    TEntityList list;
    for (const TEntity& entity : entities) list.Add(entity);
    Connect(0);

    // The third write falls inside the first entity's unit of work, after its key was made.
    registry::FailNthWrite(3);
    directory_.SendAdded(list);
    Settle();
    registry::FailNthWrite(0);
    std::vector<int> missing;
    for (uint8_t n = 1; n <= 10; ++n)
        if (!Stored(Guid(n))) missing.push_back(n);
    EXPECT_EQ(missing, std::vector<int>{1});

    directory_.SendAdded(list);
    Settle();
    for (uint8_t n = 1; n <= 10; ++n) EXPECT_EQ(NameOf(Stored(Guid(n)).get()), u"listed") << int(n);
}

// A fetch that failed is tried again at a later connection check, and after the next connect; a removal of
// the entity ends it.
TEST_F(TReplicatorSyncTest, AFetchThatFailedIsTriedAgainAtALaterCheckAndAfterAReconnect) {
    Connect(0);
    const TEntity first = Plain(1, u"first", 1, u"", 1);
    const TEntity removed = Plain(2, u"removed", 1, u"", 1);
    directory_.Put(first);
    directory_.Put(removed);
    directory_.AnswerFetches(TFetch::kNotAnswered);  // as a GetEntity that timed out
    directory_.SendUpdate(ListOf({&first, &removed}));
    directory_.SendRemoved(GuidsOf({Guid(2)}));
    Settle();
    EXPECT_FALSE(Stored(Guid(1)));
    directory_.AnswerFetches(TFetch::kFetched);
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_EQ(NameOf(Stored(Guid(1)).get()), u"first") << "tried again at the check";
    EXPECT_FALSE(Stored(Guid(2))) << "the removal ended the fetch";
    EXPECT_EQ(directory_.Recorded().fetched, (std::vector<TGuid>{Guid(1), Guid(1)}))
        << "after a fetch not answered, the others wait for the check";

    // Lost: the fetch fails, and so does the check; the reconnect tries it again.
    const TEntity lost = Plain(3, u"fetched after the reconnect", 1, u"", 1);
    directory_.Put(lost);
    directory_.SetReachable(false);
    directory_.SendUpdate(ListOf({&lost}));
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_FALSE(Stored(Guid(3)));
    directory_.SetReachable(true);
    ASSERT_TRUE(WaitUntil([&] {
        Advance(CNORVVexaReplicator::kConnectPeriodMs);
        return directory_.Recorded().connects == 2;
    }));
    Settle();
    EXPECT_EQ(NameOf(Stored(Guid(3)).get()), u"fetched after the reconnect");
}

// A check asks the directory one thing, whether the connection lives: a change that came while that probe
// waited is applied before a remembered fetch is tried.
TEST_F(TReplicatorSyncTest, AChangeThatCameDuringACheckGoesBeforeTheRememberedFetch) {
    Store(Plain(9, u"stored", 1, u"", 1));
    Connect(0);
    const TEntity added = Plain(1, u"fetched", 1, u"", 1);
    directory_.Put(added);
    directory_.AnswerFetches(TFetch::kNotAnswered);
    directory_.SendUpdate(ListOf({&added}));
    Settle();
    ASSERT_EQ(StoredName(1), u"<none>") << "remembered";

    directory_.AnswerFetches(TFetch::kFetched);
    const TEntity change = Plain(9, u"changed", 2, u"", 1);
    bool sent = false;
    directory_.DuringTests([&] {
        // From the connection's own thread, as the directory's calls arrive.
        if (!std::exchange(sent, true)) std::thread([&] { directory_.SendUpdate(ListOf({&change})); }).join();
    });
    std::u16string seenAtFetch;
    directory_.DuringFetches([&] { seenAtFetch = StoredName(9); });
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_TRUE(sent);
    EXPECT_EQ(StoredName(1), u"fetched");
    EXPECT_EQ(seenAtFetch, u"changed") << "the fetch went first";
    directory_.DuringTests(nullptr);
    directory_.DuringFetches(nullptr);
}

// Fetches that fail hold nothing up: after one failed, the others are remembered untried until a check a
// check period later, which tries one; once fetches succeed, a check takes them all in turn. Each failed
// run is told in a line, and its end in another.
TEST_F(TReplicatorSyncTest, FailedFetchesArePacedAndToldOnceARun) {
    struct Case {
        const char* name;
        TFetch answer;
        const char16_t* cause;
    };
    const Case cases[] = {
        {"not answered", TFetch::kNotAnswered, u"no answer within 8 s"},
        {"a bad answer", TFetch::kBadAnswer, u"the answer is no entity"},
    };
    Store(Plain(9, u"stored", 1, u"", 1));
    Connect(0);
    uint8_t first = 1;
    int second = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = directory_.Recorded().fetched.size();
        TEntityList update;
        for (uint8_t n = first; n < first + 5; ++n) {
            directory_.Put(Plain(n, u"fetched", 1, u"", 1));
            update.Add(Plain(n, u"event", 1, u"", 1));
        }
        directory_.AnswerFetches(c.answer);
        directory_.SendUpdate(update);
        const TEntity change = Plain(9, u"changed", second, u"", 1);
        directory_.SendUpdate(ListOf({&change}));
        Settle();
        EXPECT_EQ(directory_.Recorded().fetched.size() - before, 1u) << "one tried, the others wait";
        EXPECT_EQ(StoredName(9), u"changed");
        Advance(CNORVVexaReplicator::kCheckPeriodMs);
        EXPECT_EQ(directory_.Recorded().fetched.size() - before, 2u) << "one a check";
        Advance(CNORVVexaReplicator::kCheckPeriodMs / 2);
        EXPECT_EQ(directory_.Recorded().fetched.size() - before, 2u);

        directory_.AnswerFetches(TFetch::kFetched);
        Advance(CNORVVexaReplicator::kCheckPeriodMs);
        for (uint8_t n = first; n < first + 5; ++n) EXPECT_EQ(StoredName(n), u"fetched") << int(n);
        EXPECT_EQ(directory_.Recorded().fetched.size() - before, 7u);
        EXPECT_EQ(host_->Count(FetchFailed(first, c.cause, u"; fetch waiting: 1\r\n")), 1u)
            << ::testing::PrintToString(host_->journal);
        first += 10;
        ++second;
        Advance(CNORVVexaReplicator::kCheckPeriodMs / 2);  // the next case starts at a check
    }
    EXPECT_EQ(host_->CountStarting(
                  u"log: Replicator: fetches from the directory succeed again after 2 failed tries "),
              2u);
}

// An answer that the directory holds no such entity ends the remembered fetch, as does a first bulk list
// that does not name the entity: nothing is left to try, and a store that fell behind is in step again.
TEST_F(TReplicatorSyncTest, AFetchEndsWhenTheDirectoryHoldsNoSuchEntity) {
    constexpr const char16_t* kInStep =
        u"log: Replicator: the local store is written again and in step with the directory\r\n";
    Connect(0);
    const TEntity notListed = Plain(2, u"not in the first list", 1, u"", 1);
    directory_.AnswerFetches(TFetch::kNotAnswered);
    directory_.SendUpdate(ListOf({&notListed}));
    Settle();
    registry::FailWritesFrom(1);
    const TEntity listed = Plain(3, u"listed", 1, u"", 1);
    directory_.SendAdded(ListOf({&listed}));  // the first bulk list, met by a failing store
    Settle();
    registry::FailWritesFrom(0);
    const TEntity gone = Plain(1, u"removed meanwhile", 1, u"", 1);
    directory_.SendUpdate(ListOf({&gone}));  // remembered untried: fetches wait
    Settle();
    directory_.AnswerFetches(TFetch::kFetched);
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_EQ(host_->Count(kInStep), 1u) << "no fetch is left";
    EXPECT_EQ(StoredName(3), u"listed");
    EXPECT_FALSE(Stored(Guid(1)));
    EXPECT_FALSE(Stored(Guid(2)));
    Advance(CNORVVexaReplicator::kCheckPeriodMs * 2);
    EXPECT_EQ(directory_.Recorded().fetched, (std::vector<TGuid>{Guid(2), Guid(1)}))
        << "each asked for once: the one the list left out not again";
}

// A run of failed fetches ends with its last fetch, however that ended: answered "not stored" (told at once,
// with the entity) or left out by the first bulk list. What fails after the end, after a quiet minute or
// at once, begins a run of its own, told at once; no figure counts another run's tries or time.
TEST_F(TReplicatorSyncTest, ARunOfFailedFetchesEndsWithItsLastFetchHoweverThatEnded) {
    constexpr const char16_t* kNotAnswered = u"no answer within 8 s";
    Connect(0);
    const size_t from = host_->journal.size();
    const TEntity gone = Plain(1, u"gone", 1, u"", 1);
    directory_.AnswerFetches(TFetch::kNotAnswered);
    directory_.SendUpdate(ListOf({&gone}));
    Settle();
    directory_.AnswerFetches(TFetch::kFetched);  // the directory holds no such entity
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    Advance(75000);  // a quiet minute and more

    const TEntity later = Plain(2, u"later", 1, u"", 1);
    directory_.AnswerFetches(TFetch::kNotAnswered);
    directory_.SendUpdate(ListOf({&later}));
    Settle();
    Advance(3000);
    const TEntity listed = Plain(3, u"listed", 1, u"", 1);
    directory_.SendAdded(ListOf({&listed}));  // the first bulk list, without the entity waiting
    Settle();
    const TEntity next = Plain(4, u"next", 1, u"", 1);
    directory_.SendUpdate(ListOf({&next}));  // waits for a check a check period after the last failure
    Advance(2 * CNORVVexaReplicator::kCheckPeriodMs);

    EXPECT_EQ(FetchLines(*host_, from),
              (std::vector<std::u16string>{
                  FetchFailed(1, kNotAnswered, u"; fetch waiting: 1\r\n"),
                  FetchFailed(1, u"the directory does not hold it; it is no longer fetched",
                              u"; no fetch waits after 2 failed tries in 10 s\r\n"),
                  FetchFailed(2, kNotAnswered, u"; fetch waiting: 1\r\n"),
                  u"log: Replicator: no fetch from the directory waits any more after 1 failed try in "
                  u"3 s\r\n",
                  FetchFailed(4, kNotAnswered, u"; fetch waiting: 1\r\n"),
              }));
}

// An entity the directory no longer holds, answered so while other fetches still wait, is named: it is
// never fetched again. The others go on to the run's end, whose figure counts that try too.
TEST_F(TReplicatorSyncTest, AFetchAnsweredNotStoredWhileOthersWaitIsNamed) {
    Connect(0);
    const size_t from = host_->journal.size();
    TEntityList update;
    for (uint8_t n = 1; n <= 3; ++n) update.Add(Plain(n, u"event", 1, u"", 1));
    for (uint8_t n = 2; n <= 3; ++n) directory_.Put(Plain(n, u"fetched", 1, u"", 1));  // 1 is gone there
    directory_.AnswerFetches(TFetch::kNotAnswered);
    directory_.SendUpdate(update);
    Settle();
    directory_.AnswerFetches(TFetch::kFetched);
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_FALSE(Stored(Guid(1)));
    EXPECT_EQ(StoredName(2), u"fetched");
    EXPECT_EQ(StoredName(3), u"fetched");
    EXPECT_EQ(
        FetchLines(*host_, from),
        (std::vector<std::u16string>{
            FetchFailed(1, u"no answer within 8 s", u"; fetch waiting: 1\r\n"),
            FetchFailed(1, u"the directory does not hold it; it is no longer fetched",
                        u"; fetches waiting: 2\r\n"),
            u"log: Replicator: fetches from the directory succeed again after 2 failed tries in 10 s\r\n",
        }));
}

// A removal the store refused, then the same GUID added again without a description: the store ends with
// the new entity alone, its fields and stamps, nothing of the removed one; with a store that takes the
// removal the same.
TEST_F(TReplicatorSyncTest, ARemovalThenAReAddLeavesExactlyTheReAddedEntity) {
    Store(Plain(1, u"old", 1, u"old description", 1));
    Store(Plain(2, u"old", 1, u"old description", 1));
    Connect(0);
    for (const uint8_t n : {1, 2}) {
        const bool refused = n == 1;
        SCOPED_TRACE(refused ? "the removal refused" : "the removal taken");
        if (refused) registry::FailWritesFrom(1);
        directory_.SendRemoved(GuidsOf({Guid(n)}));
        TEntity again(Guid(n), kPlainType);
        again.SetName(u"again");
        again.SetNameTimestamp(At(5));
        directory_.SendAdded(ListOf({&again}));
        Settle();
        registry::FailWritesFrom(0);
        if (refused) {
            EXPECT_EQ(StoredName(n), u"old") << "the store refused the removal";
        }
        Advance(CNORVVexaReplicator::kCheckPeriodMs);
        const std::unique_ptr<TEntity> stored = Stored(Guid(n));
        ASSERT_TRUE(stored);
        EXPECT_EQ(NameOf(stored.get()), u"again");
        EXPECT_TRUE(stored->GetNameTimestamp() == At(5));
        EXPECT_TRUE(stored->GetDescription().Equals(u"")) << "nothing of the removed entity";
        EXPECT_TRUE(stored->GetDescriptionTimestamp() == again.GetDescriptionTimestamp());
    }
}

// A store that cannot be written (here every registry write fails as on a full disk): the host hears it
// once, with the hive file and the cause, whatever the number of entities and events; the replicator keeps
// going and remembers what it could not store; once writes work again, the next connection check stores it
// all, in order with the later changes, without a new bulk list, and only then is the store told in step;
// a later failure is told anew.
TEST_F(TReplicatorSyncTest, WhatAStoreThatCannotBeWrittenRefusedIsStoredAtTheNextCheckAndThenToldInStep) {
    constexpr const char16_t* kInStep =
        u"log: Replicator: the local store is written again and in step with the directory\r\n";
    const std::u16string told = u"log: Replicator: the local store cannot be written (" +
                                Wide(registry::LocalHivePath()) + u": " + Wide(registry::kDiskFullCause) +
                                u")";
    const auto toldCount = [&] {
        return std::count_if(host_->journal.begin(), host_->journal.end(),
                             [&](const std::u16string& entry) { return entry.rfind(told, 0) == 0; });
    };
    std::vector<TEntity> entities;
    for (uint8_t n = 1; n <= 20; ++n) entities.push_back(Plain(n, u"listed", 1, u"", 1));
    TEntityList list;
    for (const TEntity& entity : entities) list.Add(entity);
    Store(Plain(30, u"stored, then changed", 1, u"", 1));
    Store(Plain(31, u"stored, then removed", 1, u"", 1));
    const TEntity added = Plain(40, u"added", 2, u"", 2);
    directory_.Put(added);
    IReplicator* replicator = Connect(0);

    registry::FailWritesFrom(1);
    directory_.SendAdded(list);
    // Two changes of one entity and a removal after a change: the later ones win, whatever is tried again.
    const TEntity change = Plain(30, u"changed", 2, u"", 1);
    const TEntity later = Plain(30, u"changed later", 3, u"", 1);
    const TEntity lastOfRemoved = Plain(31, u"changed, then removed", 2, u"", 1);
    directory_.SendUpdate(ListOf({&change, &added, &lastOfRemoved}));
    directory_.SendUpdate(ListOf({&later}));
    directory_.SendRemoved(GuidsOf({Guid(1), Guid(31)}));
    Settle();
    registry::FailWritesFrom(0);
    EXPECT_EQ(toldCount(), 1);
    EXPECT_FALSE(Stored(Guid(20)));
    EXPECT_EQ(replicator->KeepAlive(), S_OK) << "the replicator keeps going";
    EXPECT_EQ(host_->Count(kInStep), 0u);

    // A change that stores well leaves the rest to try: the store is not in step yet.
    const TEntity another = Plain(41, u"another", 2, u"", 2);
    directory_.Put(another);
    directory_.SendUpdate(ListOf({&another}));
    Settle();
    EXPECT_EQ(NameOf(Stored(Guid(41)).get()), u"another");
    EXPECT_EQ(host_->Count(kInStep), 0u);

    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_FALSE(Stored(Guid(1))) << "listed, then removed";
    for (uint8_t n = 2; n <= 20; ++n) EXPECT_EQ(NameOf(Stored(Guid(n)).get()), u"listed") << int(n);
    EXPECT_EQ(NameOf(Stored(Guid(30)).get()), u"changed later");
    EXPECT_FALSE(Stored(Guid(31)));
    EXPECT_EQ(NameOf(Stored(Guid(40)).get()), u"added");
    ASSERT_EQ(host_->Count(kInStep), 1u);
    EXPECT_GT(std::find(host_->journal.begin(), host_->journal.end(), kInStep) - host_->journal.begin(),
              std::find_if(host_->journal.begin(), host_->journal.end(), [&](const std::u16string& entry) {
                  return entry.rfind(told, 0) == 0;
              }) - host_->journal.begin());
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_EQ(host_->Count(kInStep), 1u) << "told once";

    registry::FailWritesFrom(1);
    const TEntity failing = Plain(42, u"failing", 3, u"", 3);
    directory_.Put(failing);
    directory_.SendUpdate(ListOf({&failing}));
    Settle();
    registry::FailWritesFrom(0);
    EXPECT_EQ(toldCount(), 2) << "a new failure once the store was in step again";
}

// A removal the store refused leaves nothing that only this system holds: the first bulk list, arriving
// before the store takes the removal, does not push the entity back to the directory.
TEST_F(TReplicatorSyncTest, ARemovalTheStoreRefusedIsNotPushedBackByTheFirstBulkList) {
    Store(Plain(1, u"listed", 1, u"", 1));
    Store(Plain(2, u"removed at the directory", 1, u"", 1));
    Connect(0);
    const TEntity listed = Plain(1, u"listed", 1, u"", 1);
    registry::FailWritesFrom(1);
    directory_.SendRemoved(GuidsOf({Guid(2)}));
    directory_.SendAdded(ListOf({&listed}));
    Settle();
    registry::FailWritesFrom(0);
    EXPECT_TRUE(Stored(Guid(2))) << "the store refused the removal";
    EXPECT_TRUE(directory_.Recorded().pushedNew.empty());
    Advance(CNORVVexaReplicator::kCheckPeriodMs);
    EXPECT_FALSE(Stored(Guid(2)));
    EXPECT_TRUE(directory_.Recorded().pushedNew.empty());
}

}  // namespace
}  // namespace failover_test
