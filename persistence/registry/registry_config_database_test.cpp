#include "persistence/registry/registry_config_database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/entity.h"
#include "core/registry.h"
#include "persistence/registry/registry_config_store.h"
#include "persistence/store/config_store_timestamp.h"
#include "persistence/store/custom_list_items.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_test_support.h"

namespace {

constexpr const WCHAR* kRoot = u"SOFTWARE\\Norvane\\VexarionDirectory2.0";
constexpr GUID kList = {0x5E1EC7ED, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x19}};
constexpr GUID kEntry1 = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kEntry2 = {0x00000002, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kEntry3 = {0x00000003, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

std::unique_ptr<TConfigDatabase> LocalProvider(const WCHAR* machine = u"") {
    TRegistryConfigLocation location(kRoot, TRegistry::kLocalMachine, machine);
    return CreateConfigDatabase(&location);
}

class OtherLocation : public TConfigLocation {
public:
    explicit OtherLocation(uint32_t kind) : kind(kind) {}
    uint32_t GetType() const override { return kind; }

private:
    uint32_t kind;
};

// What one save of the sample entity writes, and what a load reads back.
struct Sample {
    std::u16string name;
    std::vector<std::tuple<GUID, std::u16string, uint32_t>> entries;  // entry folder, IP, port
    int64_t listVersion = 0;
    std::vector<std::pair<uint32_t, std::u16string>> events;
    uint32_t version = 0;

    bool operator==(const Sample& o) const {
        auto sameEntries = std::equal(entries.begin(), entries.end(), o.entries.begin(), o.entries.end(),
                                      [](const auto& a, const auto& b) {
                                          return std::get<0>(a) == std::get<0>(b) &&
                                                 std::get<1>(a) == std::get<1>(b) &&
                                                 std::get<2>(a) == std::get<2>(b);
                                      });
        return name == o.name && sameEntries && listVersion == o.listVersion && events == o.events &&
               version == o.version;
    }
};

const Sample kBefore = {
    u"Directories",
    {{kEntry1, u"10.0.0.1", 7999}, {kEntry2, u"10.0.0.2", 7999}, {kEntry3, u"10.0.0.3", 8000}},
    1000,
    {{0x800001, u"Door"}, {0x800002, u"Window"}},
    0x200D6};
const Sample kAfter = {u"Directories (new)",
                       {{kEntry2, u"10.0.1.2", 7001}, {kEntry3, u"10.0.1.3", 7002}},
                       2000,
                       {{0x800003, u"Gate"}},
                       kConfigSchemaVersion};

// The way the serializer saves: header, list folder rewritten whole, companion timestamp, custom list,
// version; false at the first write that fails.
bool Save(TConfigStore& store, const Sample& s) {
    TEntity header(kList, 19);
    header.SetName(s.name.c_str());
    if (!store.SetEntityConfig(header)) return false;
    if (!store.DeleteFolder(u"PriorityList")) return false;
    for (const auto& [guid, ip, port] : s.entries) {
        TStringEx folder;
        TStringEx::Format(folder, u"PriorityList\\%s", TGuid(guid).ToString());
        if (!store.CreateFolder(u"PriorityList", TGuid(guid)) ||
            !store.SetString(folder, u"IP", ip.c_str()) || !store.SetDword(folder, u"Port", port))
            return false;
    }
    if (!SetTimestamp(store, nullptr, u"ListVersion", [&] {
            TDateTime t;
            t.ticks = s.listVersion;
            return t;
        }()))
        return false;
    if (!store.DeleteFolder(u"CustomEventList")) return false;
    TCustomEventList events(0);
    for (const auto& [id, text] : s.events) events.Add(std::make_unique<TCustomEvent>(id, text.c_str()));
    return WriteCustomEventFolders(store, u"CustomEventList", events) && store.WriteVersion(&s.version);
}

// Reads the sample back through a store of its own (reading: one opened for reading).
Sample Load(TConfigDatabase& db, bool reading = false) {
    Sample s;
    TConfigStore* store =
        reading ? db.OpenEntityStoreForReading(TGuid(kList)) : db.OpenEntityStore(TGuid(kList));
    EXPECT_NE(store, nullptr);
    if (!store) return s;
    TEntity header(GUID_NULL);
    store->GetEntityConfig(header);
    s.name = Text(header.GetName());
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store->EnumSubFolders(u"PriorityList", names, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            TStringEx folder(u"PriorityList\\");
            folder += names[i];
            TStringEx ip;
            uint32_t port = 0;
            store->GetString(folder, u"IP", ip);
            store->GetDword(folder, u"Port", &port);
            s.entries.emplace_back(*TGuid(names[i]).GetGuid(), Text(ip), port);
        }
        FreeNameArray(names, count);
    }
    TDateTime t;
    if (GetTimestamp(*store, nullptr, u"ListVersion", t)) s.listVersion = t.ticks;
    TCustomEventList events(0);
    ReadCustomEventFolders(*store, u"CustomEventList", events);
    for (const auto& e : events.GetItems()) s.events.emplace_back(e->Id, Text(e->Description));
    store->ReadVersion(&s.version);
    EXPECT_EQ(db.ReleaseStoreOk(store), 1u);
    return s;
}

void SaveAndCommit(TConfigDatabase& db, const Sample& s) {
    TConfigStore* store = db.OpenEntityStore(TGuid(kList));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(Save(*store, s));
    ASSERT_EQ(db.ReleaseStoreOk(store), 1u);
}

class RegistryProviderTest : public ::testing::Test {
protected:
    registry::TemporaryHiveFolder hives;
    TRegistry registry{TRegistry::kLocalMachine, TStringEx()};
};

}  // namespace

TEST_F(RegistryProviderTest, CreateBuildsOnlyTheRegistryKindSoFar) {
    EXPECT_EQ(CreateConfigDatabase(nullptr), nullptr);
    for (uint32_t kind : {0u, 1u, 3u, 4u}) {
        OtherLocation location(kind);
        EXPECT_EQ(CreateConfigDatabase(&location), nullptr) << kind;
    }
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->IsRegistry(), 1u);
    EXPECT_EQ(db->IsSql() + db->IsXml(), 0u);
    auto* registryDb = dynamic_cast<TRegistryConfigDatabase*>(db.get());
    ASSERT_NE(registryDb, nullptr);
    EXPECT_EQ(Text(registryDb->GetRootKeyPath()), kRoot);
    EXPECT_EQ(registryDb->GetRootCode(), TRegistry::kLocalMachine);
    EXPECT_EQ(registryDb->GetComputerName().GetLength(), 0u);

    TConfigDatabase* holder = db.release();
    ReleaseConfigDatabase(&holder);
    EXPECT_EQ(holder, nullptr);
    ReleaseConfigDatabase(&holder);
    ReleaseConfigDatabase(nullptr);
}

TEST_F(RegistryProviderTest, CloneKeepsTheMachineRootAndPath) {
    EXPECT_EQ(CloneConfigDatabase(nullptr), nullptr);
    std::unique_ptr<TConfigDatabase> remote = LocalProvider(u"standby2");
    std::unique_ptr<TConfigDatabase> clone = CloneConfigDatabase(remote.get());
    ASSERT_NE(clone, nullptr);
    remote.reset();
    TConfigStore* store = clone->OpenEntityStore(TGuid(kList));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetDword(nullptr, u"Port", 7999));
    ASSERT_EQ(clone->ReleaseStoreOk(store), 1u);

    TStringEx key(kRoot);
    key += u"\\{5E1EC7ED-0000-4000-8000-000000000019}";
    DWORD port = 0;
    EXPECT_FALSE(registry.ReadDword(TRegistry::kLocalMachine, key, u"Port", port)) << "not on this machine";
    TRegistry standby(TRegistry::kLocalMachine, TStringEx(u"standby2"));
    EXPECT_TRUE(standby.ReadDword(TRegistry::kLocalMachine, key, u"Port", port));
    EXPECT_EQ(port, 7999u);
}

TEST_F(RegistryProviderTest, EnumEntitiesListsExactlyTheKeysNamedByGuids) {
    const WCHAR* keys[] = {
        u"{00000002-0000-4000-8000-000000000002}",  u"Plain",
        u"{00000000-0000-0000-0000-000000000000}",  u"00000003-0000-4000-8000-000000000003",
        u"{00000003-0000-4000-8000-000000000003}x", u"{00000001-0000-4000-8000-000000000001}",
        u"{a0000001-0000-4000-8000-00000000000a}"};
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    TGuidList guids;
    guids.Add(kList);
    EXPECT_EQ(db->EnumEntities(guids), 1u) << "a missing root lists nothing and succeeds";
    EXPECT_EQ(guids.GetCount(), 0u);

    for (const WCHAR* name : keys) {
        TStringEx key(kRoot);
        key += u"\\";
        key += name;
        ASSERT_TRUE(registry.CreateKey(TRegistry::kLocalMachine, key));
    }
    ASSERT_EQ(db->EnumEntities(guids), 1u);
    constexpr GUID lower = {0xA0000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
    const std::vector<GUID> expected = {kEntry1, kEntry2, lower};  // the registry's order of the names
    EXPECT_EQ(std::vector<GUID>(guids.begin(), guids.end()), expected);
}

TEST_F(RegistryProviderTest, StoresAndTheirRelease) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    EXPECT_EQ(db->OpenEntityStore(TGuid()), nullptr) << "the null GUID would be the whole root";

    TConfigStore* a = db->OpenEntityStore(TGuid(kList));
    TConfigStore* b = db->OpenEntityStore(TGuid(kList));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->IsRegistry(), 1u);
    EXPECT_EQ(a->GetEntityGuid(), TGuid(kList));
    ASSERT_TRUE(a->SetDword(u"F", u"V", 3));
    uint32_t n = 0;
    EXPECT_TRUE(b->GetDword(u"F", u"V", &n)) << "two stores of one entity work on one key";
    EXPECT_EQ(db->ReleaseStoreOk(b), 1u);
    EXPECT_EQ(db->ReleaseStoreOk(a), 1u);

    TConfigStore* global = db->OpenGlobalStore();
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->GetEntityGuid().IsNull());
    WCHAR** names = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(global->EnumSubFolders(nullptr, names, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Text(names[0]), u"{5E1EC7ED-0000-4000-8000-000000000019}");
    FreeNameArray(names, count);
    db->ReleaseStoreFailed(global);

    // A store of another kind is not this provider's to destroy.
    TRegistryConfigStore* registryStore =
        new TRegistryConfigStore(kRoot, TRegistry::kLocalMachine, TGuid(), TStringEx());
    struct Foreign : TRegistryConfigStore {
        using TRegistryConfigStore::TRegistryConfigStore;
        uint32_t IsRegistry() const override { return 0; }
        uint32_t IsXml() const override { return 1; }
    } foreign(kRoot, TRegistry::kLocalMachine, TGuid(), TStringEx());
    EXPECT_EQ(db->ReleaseStoreOk(&foreign), 0u);
    db->ReleaseStoreFailed(&foreign);
    db->ReleaseStoreFailed(nullptr);
    EXPECT_EQ(db->ReleaseStoreOk(nullptr), 0u);
    db->ReleaseStoreFailed(registryStore);  // no unit of work open: simply destroyed
}

TEST_F(RegistryProviderTest, UnitOfWorkIsSeenWholeOrNotAtAll) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);

    TConfigStore* store = db->OpenEntityStore(TGuid(kList));
    ASSERT_TRUE(Save(*store, kAfter));
    TStringEx key(kRoot);
    key += u"\\{5E1EC7ED-0000-4000-8000-000000000019}";
    TStringEx seen;
    // What it sees is checked below.
    std::thread([&] { (void)registry.ReadString(TRegistry::kLocalMachine, key, u"Name", seen); }).join();
    EXPECT_EQ(Text(seen), kBefore.name) << "another thread sees nothing of an open unit of work";
    db->ReleaseStoreFailed(store);
    EXPECT_TRUE(Load(*db) == kBefore) << "a failed unit of work is undone";

    // Another thread's unit of work waits for this one and then sees all of it.
    store = db->OpenEntityStore(TGuid(kList));
    ASSERT_TRUE(Save(*store, kAfter));
    Sample loaded;
    std::thread other([&] {
        std::unique_ptr<TConfigDatabase> own = LocalProvider();
        loaded = Load(*own);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(db->ReleaseStoreOk(store), 1u);
    other.join();
    EXPECT_TRUE(loaded == kAfter);
    SaveAndCommit(*db, kBefore);

    // Nested stores on one thread share the outer unit of work.
    TConfigStore* outer = db->OpenEntityStore(TGuid(kList));
    TConfigStore* inner = db->OpenEntityStore(TGuid(kEntry1));
    ASSERT_TRUE(inner->SetDword(nullptr, u"Type", 5));
    EXPECT_EQ(db->ReleaseStoreOk(inner), 1u);
    ASSERT_TRUE(Save(*outer, kAfter));
    db->ReleaseStoreFailed(outer);
    EXPECT_TRUE(Load(*db) == kBefore);
    TGuidList guids;
    db->EnumEntities(guids);
    EXPECT_EQ(guids.GetCount(), 1u) << "the inner store's work went with the outer";

    outer = db->OpenEntityStore(TGuid(kList));
    inner = db->OpenEntityStore(TGuid(kEntry1));
    ASSERT_TRUE(Save(*outer, kAfter));
    db->ReleaseStoreFailed(inner);
    EXPECT_EQ(db->ReleaseStoreOk(outer), 0u) << "the outer store reports that its work was not kept";
    EXPECT_TRUE(Load(*db) == kBefore);

    SaveAndCommit(*db, kAfter);
    EXPECT_TRUE(Load(*db) == kAfter);
}

TEST_F(RegistryProviderTest, SaveFailingAtAnyWriteLeavesThePreviousEntity) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);
    ASSERT_TRUE(Load(*db) == kBefore);

    unsigned failingWrite = 1;
    for (;; ++failingWrite) {
        SCOPED_TRACE(testing::Message() << "write " << failingWrite << " fails");
        TConfigStore* store = db->OpenEntityStore(TGuid(kList));
        ASSERT_NE(store, nullptr);
        registry::FailNthWrite(failingWrite);
        const bool saved = Save(*store, kAfter);
        registry::FailNthWrite(0);
        if (saved) {
            ASSERT_EQ(db->ReleaseStoreOk(store), 1u);
            break;
        }
        db->ReleaseStoreFailed(store);
        ASSERT_TRUE(Load(*db) == kBefore);
    }
    EXPECT_GT(failingWrite, 20u) << "every write of the save was made to fail once";
    EXPECT_TRUE(Load(*db) == kAfter);
}

TEST_F(RegistryProviderTest, ProcessKilledInTheMiddleOfASaveLeavesThePreviousEntity) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Half a save: the header and the rewritten list, not yet its timestamp or the version.
        close(ready[0]);
        std::unique_ptr<TConfigDatabase> own = LocalProvider();
        TConfigStore* store = own->OpenEntityStore(TGuid(kList));
        TEntity header(kList, 19);
        header.SetName(kAfter.name.c_str());
        bool ok = store && store->SetEntityConfig(header) && store->DeleteFolder(u"PriorityList") &&
                  store->CreateFolder(u"PriorityList", TGuid(kEntry2));
        const char byte = ok ? '1' : '0';
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(byte, '1') << "the child wrote half a save before it was killed";

    EXPECT_TRUE(Load(*db) == kBefore);
    SaveAndCommit(*db, kAfter);  // and the hive is free for the next writer
    EXPECT_TRUE(Load(*db) == kAfter);
}

TEST_F(RegistryProviderTest, ALoadNeverWaitsForAWriter) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);
    TConfigStore* store = db->OpenEntityStore(TGuid(kList));
    ASSERT_TRUE(Save(*store, kAfter));  // this thread now holds the hive's write lock

    Sample loaded;
    std::thread([&] {
        std::unique_ptr<TConfigDatabase> own = LocalProvider();
        loaded = Load(*own, true);
    }).join();
    EXPECT_TRUE(loaded == kBefore) << "a load reads what is committed, at once";
    EXPECT_EQ(db->ReleaseStoreOk(store), 1u);
    EXPECT_TRUE(Load(*db, true) == kAfter);
}

// Everything a store holds below folder (the root when empty), one line per value, folders depth first.
std::u16string Walk(TConfigStore& store, const std::u16string& folder) {
    std::u16string out;
    const WCHAR* at = folder.empty() ? nullptr : folder.c_str();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store.EnumValues(at, names, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t type = 0, number = 0;
            TStringEx text;
            store.GetValueType(at, names[i], &type);
            if (type == TRegistry::kTypeDword && store.GetDword(at, names[i], &number))
                text = std::to_string(number).c_str();
            else
                store.GetString(at, names[i], text);
            out += folder + u":" + names[i] + u"=" + Text(text) + u"\n";
        }
        FreeNameArray(names, count);
    }
    if (store.EnumSubFolders(at, names, &count)) {
        for (uint32_t i = 0; i < count; ++i) out += Walk(store, folder.empty() ? names[i] : folder + u"\\" + names[i]);
        FreeNameArray(names, count);
    }
    return out;
}

// A load reads its entity's whole subtree in two queries at most (the key with its folders, then what lies
// deeper): the statements it runs do not grow with the depth of the entity's folders. What it reads is what is stored,
// names compare without case, and a change another connection commits is seen by the next load.
TEST_F(RegistryProviderTest, ALoadRunsAsManyStatementsWhateverTheDepthOfItsFolders) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    constexpr GUID kEntry4 = {0x00000004, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};
    const GUID guids[] = {kEntry1, kEntry2, kEntry3, kEntry4};
    const int depths[] = {1, 4, 12, 40};
    for (int e = 0; e < 4; ++e) {
        TConfigStore* store = db->OpenEntityStore(TGuid(guids[e]));
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->SetDword(nullptr, u"Type", 6));
        std::u16string folder;
        for (int level = 1; level <= depths[e]; ++level) {
            const std::string number = std::to_string(level);
            folder += (level > 1 ? u"\\L" : u"L") + std::u16string(number.begin(), number.end());
            ASSERT_TRUE(store->SetDword(folder.c_str(), u"Level", static_cast<uint32_t>(level)));
            ASSERT_TRUE(store->SetString(folder.c_str(), u"Name", u"deep"));
        }
        ASSERT_EQ(db->ReleaseStoreOk(store), 1u);
    }
    // Everything below the entity's key, and the statements the load ran.
    auto load = [&](int e, uint64_t* statements) {
        const uint64_t before = registry::StatementsRun();
        TConfigStore* store = db->OpenEntityStoreForReading(TGuid(guids[e]));
        EXPECT_NE(store, nullptr);
        if (!store) return std::u16string();
        std::u16string seen = Walk(*store, u"");
        uint32_t level = 0;
        if (store->GetDword(u"l1\\l2\\l3", u"LEVEL", &level) && level == 3) seen += u"found without case\n";
        EXPECT_EQ(db->ReleaseStoreOk(store), 1u);
        if (statements) *statements = registry::StatementsRun() - before;
        return seen;
    };
    // Nothing the saves learned is carried into the loads (a fresh connection), and another entity is
    // loaded first: the path to the provider's root is known from then on.
    TConfigStore* first = db->OpenEntityStore(TGuid(kList));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->SetDword(nullptr, u"Type", 6));
    ASSERT_EQ(db->ReleaseStoreOk(first), 1u);
    registry::CheckpointAndCloseHives();
    first = db->OpenEntityStoreForReading(TGuid(kList));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(db->ReleaseStoreOk(first), 1u);
    uint64_t statements[4] = {};
    for (int e = 0; e < 4; ++e) {
        SCOPED_TRACE(depths[e]);
        const std::u16string seen = load(e, &statements[e]);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), u'\n'), 2 * depths[e] + (depths[e] >= 3 ? 1 : 0));
        if (depths[e] >= 3) {
            EXPECT_NE(seen.find(u"L1\\L2\\L3:Level=3\n"), std::u16string::npos);
            EXPECT_NE(seen.find(u"found without case"), std::u16string::npos);
        }
    }
    EXPECT_LE(statements[0], statements[1]);
    EXPECT_LE(statements[1], statements[0] + 1);
    for (int e = 2; e < 4; ++e) EXPECT_EQ(statements[1], statements[e]) << depths[e];
    EXPECT_LE(statements[1], 6u);

    std::thread([&] {
        std::unique_ptr<TConfigDatabase> other = LocalProvider();
        TConfigStore* store = other->OpenEntityStore(TGuid(guids[2]));
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(store->SetString(u"l1\\l2\\l3\\l4\\l5", u"NAME", u"changed"));
        EXPECT_EQ(other->ReleaseStoreOk(store), 1u);
    }).join();
    EXPECT_NE(load(2, nullptr).find(u"L1\\L2\\L3\\L4\\L5:Name=changed\n"), std::u16string::npos);
}

// A hive that cannot be read is not an empty one: loads fail, the entity is not "absent", and the
// enumeration fails instead of listing nothing.
TEST_F(RegistryProviderTest, AnUnreadableHiveIsNeverTakenForAnEmptyOne) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    EXPECT_EQ(db->FindEntity(TGuid(kList)), TEntityPresence::kAbsent);
    SaveAndCommit(*db, kBefore);
    EXPECT_EQ(db->FindEntity(TGuid(kList)), TEntityPresence::kStored);

    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(hives.Path());
    {
        std::ofstream garbage(hives.Path() + "/local.db", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 4096; ++i) garbage.put(static_cast<char>(i * 31));
    }
    EXPECT_EQ(db->FindEntity(TGuid(kList)), TEntityPresence::kUnreadable);
    TConfigStore* store = db->OpenEntityStoreForReading(TGuid(kList));
    ASSERT_NE(store, nullptr);
    uint32_t version = 7;
    EXPECT_EQ(store->ReadVersion(&version), 0u);
    EXPECT_EQ(db->ReleaseStoreOk(store), 0u) << "a unit that could not read the hive is not a success";
    TGuidList guids;
    guids.Add(kEntry1);
    EXPECT_EQ(db->EnumEntities(guids), 0u);
    EXPECT_EQ(guids.GetCount(), 0u);
    registry::Hive::Forget(hives.Path());
}

TEST_F(RegistryProviderTest, ASaveThatCannotBeginFailsWithinOneBusyTimeOut) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(hives.Path());
    constexpr int kBusyMs = 300;
    setenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS", std::to_string(kBusyMs).c_str(), 1);
    registry_test::ProbeRun run = registry_test::StartProbe(hives.Path(), {"hold", "Elsewhere", "a", "held"});
    ASSERT_EQ("held", registry_test::ReadLine(run.out));

    const auto start = std::chrono::steady_clock::now();
    TConfigStore* store = db->OpenEntityStore(TGuid(kList));
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(Save(*store, kAfter));
    EXPECT_EQ(db->ReleaseStoreOk(store), 0u);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(3 * kBusyMs)) << "one wait for the lock, not one per call";
    EXPECT_TRUE(Load(*db, true) == kBefore) << "loads go on meanwhile";

    kill(run.pid, SIGKILL);
    registry_test::Finish(run);
    unsetenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS");
    registry::Hive::Forget(hives.Path());
}
