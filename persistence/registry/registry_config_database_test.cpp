/*
 * Exercises the registry provider against temporary hives: building and cloning providers, listing
 * entities, opening and releasing stores, and how units of work commit, roll back, nest and stay
 * hidden from other threads. A sample entity is written the way the serializer writes it (Save)
 * and read back through a store of its own (Load), so tests compare whole states with Sample's
 * equality. Other tests count the statements a load or save runs through registry::StatementsRun,
 * and compare every read of a unit's store with a plain store that asks the registry call by call.
 * Failing writes, a damaged hive, a held lock and a killed child process are staged to check that
 * failures are reported and never leave half a save behind.
 */
#include "persistence/registry/registry_config_database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
// kList is the sample entity's key. kEntry1 to kEntry3 name its list folders, and later tests also
// use them as other entities.
constexpr GUID kList = {0x5E1EC7ED, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x19}};
constexpr GUID kEntry1 = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kEntry2 = {0x00000002, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kEntry3 = {0x00000003, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

// Reads a possibly null wide text as a string, with null reading as empty, so comparisons need no
// null checks.
std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Goes through the public factory rather than the constructor, so each test also relies on
// CreateConfigDatabase choosing the registry provider. The clone test contrasts an empty machine
// name with a named one.
std::unique_ptr<TConfigDatabase> LocalProvider(const WCHAR* machine = u"") {
    TRegistryConfigLocation location(kRoot, TRegistry::kLocalMachine, machine);
    return CreateConfigDatabase(&location);
}

// A location that reports any kind id it is given. It shows that the factory builds nothing for
// kinds other than the registry one.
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

    // Entries compare pairwise and in order, so Load must list the folders in the order they sort
    // in. The sample GUIDs were chosen so that this is also the order Save writes them in.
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

// kBefore and kAfter differ in every field, including the number of list entries and events, so a
// save applied only in part equals neither of them.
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
    // The list folder is deleted and rebuilt whole, so kEntry1, which kAfter drops, disappears. A
    // rollback must bring it back with its values.
    if (!store.DeleteFolder(u"PriorityList")) return false;
    for (const auto& [guid, ip, port] : s.entries) {
        TStringEx folder;
        // The entry's folder path is PriorityList followed by the braced GUID text. CreateFolder
        // makes that folder, and the values then go into it by path.
        TStringEx::Format(folder, u"PriorityList\\%s", TGuid(guid).ToString());
        if (!store.CreateFolder(u"PriorityList", TGuid(guid)) ||
            !store.SetString(folder, u"IP", ip.c_str()) || !store.SetDword(folder, u"Port", port))
            return false;
    }
    // The timestamp's ticks carry listVersion unchanged, so the value round-trips exactly through
    // GetTimestamp in Load.
    if (!SetTimestamp(store, nullptr, u"ListVersion", [&] {
            TDateTime t;
            t.ticks = s.listVersion;
            return t;
        }()))
        return false;
    // The custom event list is also cleared before it is rewritten, so an event dropped from the
    // sample does not survive the save.
    if (!store.DeleteFolder(u"CustomEventList")) return false;
    TCustomEventList events(0);
    for (const auto& [id, text] : s.events) events.Add(std::make_unique<TCustomEvent>(id, text.c_str()));
    // The version is the last write. A save cut short at any earlier write therefore never records
    // the new version.
    return WriteCustomEventFolders(store, u"CustomEventList", events) && store.WriteVersion(&s.version);
}

// Reads the sample back through a store of its own (reading: one opened for reading).
Sample Load(TConfigDatabase& db, bool reading = false) {
    // Every read's result is ignored. A missing value leaves its field at the default, and the
    // comparison with a whole sample catches that.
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
    // Entries are taken in the order EnumSubFolders lists the names, and each folder name is
    // parsed back into its GUID.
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
        // The caller owns the name array and frees it with FreeNameArray, passing the same count.
        FreeNameArray(names, count);
    }
    TDateTime t;
    if (GetTimestamp(*store, nullptr, u"ListVersion", t)) s.listVersion = t.ticks;
    TCustomEventList events(0);
    ReadCustomEventFolders(*store, u"CustomEventList", events);
    for (const auto& e : events.GetItems()) s.events.emplace_back(e->Id, Text(e->Description));
    store->ReadVersion(&s.version);
    // Releasing with Ok ends the unit even for a load and must answer 1. A unit that could not
    // read the hive answers 0 here.
    EXPECT_EQ(db.ReleaseStoreOk(store), 1u);
    return s;
}

// ASSERTs in a void helper return only from the helper. A failed save is still recorded, but the
// calling test goes on.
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

// Only the registry location builds a provider. The null location and every other kind id tried
// return null.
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

    // ReleaseConfigDatabase destroys the provider and nulls the holder. Releasing again, or
    // through a null holder, must then do nothing.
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
    // The original provider is destroyed before the clone is used, so the clone must not depend on
    // it for the machine, the root code or the path.
    remote.reset();
    TConfigStore* store = clone->OpenEntityStore(TGuid(kList));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetDword(nullptr, u"Port", 7999));
    ASSERT_EQ(clone->ReleaseStoreOk(store), 1u);

    TStringEx key(kRoot);
    key += u"\\{5E1EC7ED-0000-4000-8000-000000000019}";
    DWORD port = 0;
    // The clone's write must land in the named machine's hive and not in this machine's.
    EXPECT_FALSE(registry.ReadDword(TRegistry::kLocalMachine, key, u"Port", port)) << "not on this machine";
    TRegistry standby(TRegistry::kLocalMachine, TStringEx(u"standby2"));
    EXPECT_TRUE(standby.ReadDword(TRegistry::kLocalMachine, key, u"Port", port));
    EXPECT_EQ(port, 7999u);
}

TEST_F(RegistryProviderTest, EnumEntitiesListsExactlyTheKeysNamedByGuids) {
    // Only the two braced non-null GUIDs and the braced lower-case one should be listed. The plain
    // word, the null GUID, the unbraced GUID and the braced GUID with trailing text must all be
    // skipped.
    const WCHAR* keys[] = {
        u"{00000002-0000-4000-8000-000000000002}",  u"Plain",
        u"{00000000-0000-0000-0000-000000000000}",  u"00000003-0000-4000-8000-000000000003",
        u"{00000003-0000-4000-8000-000000000003}x", u"{00000001-0000-4000-8000-000000000001}",
        u"{a0000001-0000-4000-8000-00000000000a}"};
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    TGuidList guids;
    // The list starts non-empty to show that EnumEntities clears it before it lists anything.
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
    // kEntry1 comes first even though its key was created after kEntry2's. The lower-case name
    // sorts last.
    const std::vector<GUID> expected = {kEntry1, kEntry2, lower};  // the registry's order of the names
    EXPECT_EQ(std::vector<GUID>(guids.begin(), guids.end()), expected);
}

TEST_F(RegistryProviderTest, StoresAndTheirRelease) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    EXPECT_EQ(db->OpenEntityStore(TGuid()), nullptr) << "the null GUID would be the whole root";

    // Two stores of one entity on one thread are separate objects. The second joins the first's
    // unit, so it reads the first's uncommitted write.
    TConfigStore* a = db->OpenEntityStore(TGuid(kList));
    TConfigStore* b = db->OpenEntityStore(TGuid(kList));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->IsRegistry(), 1u);
    EXPECT_EQ(a->GetEntityGuid(), TGuid(kList));
    ASSERT_TRUE(a->SetDword(u"F", u"V", 3));
    uint32_t n = 0;
    EXPECT_TRUE(b->GetDword(u"F", u"V", &n)) << "two stores of one entity work on one key";
    // The inner store is released first. The shared unit commits only when a, the outer store, is
    // released.
    EXPECT_EQ(db->ReleaseStoreOk(b), 1u);
    EXPECT_EQ(db->ReleaseStoreOk(a), 1u);

    // The global store is the root key itself, so its sub-folders are the entities' keys. Only
    // kList's key exists at this point.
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
    // A store that reports another kind is neither ended nor deleted by the provider.
    // ReleaseStoreOk answers 0 and ReleaseStoreFailed ignores it, which is why a stack object can
    // be passed.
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
    // The rollback must also restore the deleted list folders and events, and Load compares all of
    // them.
    db->ReleaseStoreFailed(store);
    EXPECT_TRUE(Load(*db) == kBefore) << "a failed unit of work is undone";

    // Another thread's unit of work waits for this one and then sees all of it.
    store = db->OpenEntityStore(TGuid(kList));
    ASSERT_TRUE(Save(*store, kAfter));
    Sample loaded;
    // The other thread loads through a writing store, so its unit waits for this one. The sleep
    // gives it time to start waiting before the commit. After the commit it must see all of kAfter
    // and no mix of the two samples.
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
    // This time the inner store fails. Its failure spoils the shared unit, so the outer store's Ok
    // release answers 0 and nothing is kept.
    db->ReleaseStoreFailed(inner);
    EXPECT_EQ(db->ReleaseStoreOk(outer), 0u) << "the outer store reports that its work was not kept";
    EXPECT_TRUE(Load(*db) == kBefore);

    // A clean save afterwards shows that the failed units left no lock or pending state behind.
    SaveAndCommit(*db, kAfter);
    EXPECT_TRUE(Load(*db) == kAfter);
}

TEST_F(RegistryProviderTest, SaveFailingAtAnyWriteLeavesThePreviousEntity) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);
    ASSERT_TRUE(Load(*db) == kBefore);

    // Makes write 1, then 2, then 3 and so on fail, until a save completes with no armed write
    // left to hit. Every round before that must roll back to kBefore.
    unsigned failingWrite = 1;
    for (;; ++failingWrite) {
        SCOPED_TRACE(testing::Message() << "write " << failingWrite << " fails");
        TConfigStore* store = db->OpenEntityStore(TGuid(kList));
        ASSERT_NE(store, nullptr);
        registry::FailNthWrite(failingWrite);
        const bool saved = Save(*store, kAfter);
        // The failure is disarmed before the release, so the rollback and the check's Load run
        // normally.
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

    // The pipe tells the parent that the child has written half a save and still holds its unit
    // open.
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
        // The child never releases its store and only waits to be killed. Its unit is therefore
        // neither committed nor rolled back by the store code.
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // SIGKILL gives the child no chance to clean up. The parent then checks that the hive shows
    // nothing of the unfinished unit.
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
    // The reading thread is joined before this thread commits. If a load waited for the writer,
    // this test would hang instead of passing.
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
    // Each value becomes a "folder:name=text" line, with dword values in decimal and anything else
    // read through GetString. A folder's values come before its sub-folders, and each sub-folder
    // is walked with its full path.
    std::u16string out;
    // An empty folder means the entity's own key, which the store takes as null.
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

// A load reads its entity's whole subtree in two queries at most once its key is found (the key with its
// folders, then what lies deeper): the statements it runs do not grow with the depth of the entity's folders.
// What it reads is what is stored, names compare without case, and a change another connection commits is
// seen by the next load.
TEST_F(RegistryProviderTest, ALoadRunsAsManyStatementsWhateverTheDepthOfItsFolders) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    constexpr GUID kEntry4 = {0x00000004, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};
    const GUID guids[] = {kEntry1, kEntry2, kEntry3, kEntry4};
    // Folder chains of depth 1, 4, 12 and 40, with two values at each level, so a Walk sees 2 ×
    // depth lines.
    const int depths[] = {1, 4, 12, 40};
    for (int e = 0; e < 4; ++e) {
        TConfigStore* store = db->OpenEntityStore(TGuid(guids[e]));
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->SetDword(nullptr, u"Type", 6));
        std::u16string folder;
        for (int level = 1; level <= depths[e]; ++level) {
            const std::string number = std::to_string(level);
            // Builds L1\L2\…\Ln one level at a time, and each set must succeed on a path the store
            // has not seen before.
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
        // The path and the value name are given in a different case from the stored L1 and Level.
        // A match adds the extra line that depth 3 and deeper expect.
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
    // Loading kList first pays the one-time look-up of the provider's root, so that cost is not
    // counted against the first measured load.
    first = db->OpenEntityStoreForReading(TGuid(kList));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(db->ReleaseStoreOk(first), 1u);
    uint64_t statements[4] = {};
    for (int e = 0; e < 4; ++e) {
        SCOPED_TRACE(depths[e]);
        const std::u16string seen = load(e, &statements[e]);
        // For depth 1 this gives 2 lines. For depth 4 it gives 8 + 1 = 9, the extra line coming
        // from the case-blind look-up.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), u'\n'), 2 * depths[e] + (depths[e] >= 3 ? 1 : 0));
        if (depths[e] >= 3) {
            EXPECT_NE(seen.find(u"L1\\L2\\L3:Level=3\n"), std::u16string::npos);
            EXPECT_NE(seen.find(u"found without case"), std::u16string::npos);
        }
    }
    // Depth 1 may need one statement fewer, since its only folder sits directly under the key.
    // From depth 4 upward the count must be the same.
    EXPECT_LE(statements[0], statements[1]);
    EXPECT_LE(statements[1], statements[0] + 1);
    for (int e = 2; e < 4; ++e) EXPECT_EQ(statements[1], statements[e]) << depths[e];
    EXPECT_LE(statements[1], 6u);

    // A write from another provider on another thread, naming the path and value in another case,
    // must reach the stored L5 value and be seen by the next load.
    std::thread([&] {
        std::unique_ptr<TConfigDatabase> other = LocalProvider();
        TConfigStore* store = other->OpenEntityStore(TGuid(guids[2]));
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(store->SetString(u"l1\\l2\\l3\\l4\\l5", u"NAME", u"changed"));
        EXPECT_EQ(other->ReleaseStoreOk(store), 1u);
    }).join();
    EXPECT_NE(load(2, nullptr).find(u"L1\\L2\\L3\\L4\\L5:Name=changed\n"), std::u16string::npos);
}

// A save of a new entity as the serializer makes it (the version and stored header read, the header and
// version written): the reads cost one look-up of the entity's key, and the header one statement, whatever
// its groups.
TEST_F(RegistryProviderTest, ASaveOfANewEntityRunsAsManyStatementsWhateverItsHeader) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    constexpr GUID kEntry4 = {0x00000004, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};
    SaveAndCommit(*db, kBefore);  // the provider's root exists, and the transaction knows the way there
    // Counts the serializer's steps for a new entity. Both reads fail because nothing is stored,
    // then the header and the version are written.
    auto save = [&](const GUID& guid, bool whole) {
        TEntity entity(guid, 6);
        if (whole) {
            entity.SetName(u"Camera hall");
            entity.SetDescription(u"North entrance");
            entity.SetParentGuid(kList);
            entity.SetRemoteGuid(kList);
            entity.SetApplicationGuid(kList);
            entity.SetIsRunning(1);
        }
        const uint64_t before = registry::StatementsRun();
        TConfigStore* store = db->OpenEntityStore(TGuid(guid));
        EXPECT_NE(store, nullptr);
        if (!store) return uint64_t{0};
        uint32_t version = 0;
        EXPECT_FALSE(store->ReadVersion(&version));
        TEntity stored(guid);
        EXPECT_FALSE(store->GetEntityConfig(stored));
        EXPECT_TRUE(store->SetEntityConfig(entity));
        EXPECT_TRUE(store->WriteVersion(&kConfigSchemaVersion));
        EXPECT_EQ(db->ReleaseStoreOk(store), 1u);
        return registry::StatementsRun() - before;
    };
    // A header holding only a type and one with every field set must run the same number of
    // statements.
    const uint64_t typeOnly = save(kEntry1, false);
    const uint64_t whole = save(kEntry4, true);
    EXPECT_EQ(typeOnly, whole);
    EXPECT_LE(whole, 8u);
    // Reading the description back shows the whole header was really written and not only counted.
    TEntity loaded(GUID_NULL);
    TConfigStore* store = db->OpenEntityStoreForReading(TGuid(kEntry4));
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->GetEntityConfig(loaded));
    EXPECT_EQ(Text(loaded.GetDescription()), u"North entrance");
    EXPECT_EQ(db->ReleaseStoreOk(store), 1u);
}

// A hive that cannot be read is not an empty one: loads fail, the entity is not "absent", and the
// enumeration fails instead of listing nothing.
TEST_F(RegistryProviderTest, AnUnreadableHiveIsNeverTakenForAnEmptyOne) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    // Before any save the entity is absent, which is a different answer from unreadable.
    EXPECT_EQ(db->FindEntity(TGuid(kList)), TEntityPresence::kAbsent);
    SaveAndCommit(*db, kBefore);
    EXPECT_EQ(db->FindEntity(TGuid(kList)), TEntityPresence::kStored);

    // The hives are closed and forgotten so that the next access opens the overwritten file
    // afresh.
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(hives.Path());
    {
        std::ofstream garbage(hives.Path() + "/local.db", std::ios::binary | std::ios::trunc);
        // Overwrites the local hive file with 4096 bytes of a fixed pattern that holds no hive.
        for (int i = 0; i < 4096; ++i) garbage.put(static_cast<char>(i * 31));
    }
    EXPECT_EQ(db->FindEntity(TGuid(kList)), TEntityPresence::kUnreadable);
    // Opening still succeeds. Only the reads and the release report the damage.
    TConfigStore* store = db->OpenEntityStoreForReading(TGuid(kList));
    ASSERT_NE(store, nullptr);
    uint32_t version = 7;
    EXPECT_EQ(store->ReadVersion(&version), 0u);
    EXPECT_EQ(db->ReleaseStoreOk(store), 0u) << "a unit that could not read the hive is not a success";
    TGuidList guids;
    // The list is seeded so that a failure visibly empties it.
    guids.Add(kEntry1);
    EXPECT_EQ(db->EnumEntities(guids), 0u);
    EXPECT_EQ(guids.GetCount(), 0u);
    // Forgotten again so the damaged hive is not kept open past the test.
    registry::Hive::Forget(hives.Path());
}

TEST_F(RegistryProviderTest, ASaveThatCannotBeginFailsWithinOneBusyTimeOut) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    SaveAndCommit(*db, kBefore);
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(hives.Path());
    // The busy timeout is set through the environment after the hives were forgotten, so the next
    // open of the hive uses it.
    constexpr int kBusyMs = 300;
    setenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS", std::to_string(kBusyMs).c_str(), 1);
    // A separate process takes the hive's write lock and prints "held" once it has it. The parent
    // waits for that line before it saves.
    registry_test::ProbeRun run = registry_test::StartProbe(hives.Path(), {"hold", "Elsewhere", "a", "held"});
    ASSERT_EQ("held", registry_test::ReadLine(run.out));

    const auto start = std::chrono::steady_clock::now();
    TConfigStore* store = db->OpenEntityStore(TGuid(kList));
    // The store still opens. The save must then fail and the release answer 0, all within a few
    // timeouts.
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

namespace {

// Every read of the store on a set of (folder, value) pairs, as text: the result and what the read left in
// the caller's output, which starts out holding something of its own each time.
std::vector<std::u16string> Answers(TConfigStore& store) {
    // A 600-character name, together with the folder Long, probes how value names beyond the usual
    // length are answered.
    const std::u16string longName(600, u'n');
    // Null and empty both mean the entity's key. The others cover a case-blind path, depth, a
    // missing folder, a dot-dot step and a doubled separator.
    const WCHAR* folders[] = {nullptr,  u"",          u"Folder",      u"fOLDER", u"Folder\\Deeper\\Deepest",
                              u"Nope",  u"Folder\\..", u"Folder\\\\A", u"Long"};
    const WCHAR* names[] = {u"Type",  u"Name",  u"Plain",    u"Text",  u"text",      u"NoZero", u"Odd",
                            u"Inner", u"Empty", u"Expand",   u"Number", u"Short",    u"Quad",   u"Blob",
                            u"blob",  u"NoBytes", u"Large", u"LargeText", u"Leaf", u"Missing", u"",
                            u"a\\b",  u"\u00e9t\u00e9", u"\u00c9T\u00c9", longName.c_str()};
    std::vector<std::u16string> out;
    auto line = [&](const WCHAR* folder, const WCHAR* name, const char* what, uint32_t result,
                    const std::u16string& left) {
        out.push_back(Text(folder) + u"|" + Text(name).substr(0, 20) + u"|" +
                      std::u16string(what, what + std::strlen(what)) + u"=" +
                      std::u16string(1, static_cast<char16_t>(u'0' + result)) + u" " + left);
    };
    auto hex = [](const BYTE* data, size_t n) {
        std::u16string s;
        for (size_t i = 0; i < n; ++i) {
            static const char digits[] = "0123456789ABCDEF";
            s += static_cast<char16_t>(digits[data[i] >> 4]);
            s += static_cast<char16_t>(digits[data[i] & 15]);
        }
        return s;
    };
    for (const WCHAR* folder : folders) {
        for (const WCHAR* name : names) {
            TStringEx text(u"default");
            uint32_t r = store.GetString(folder, name, text);
            // The text and its length mod 10 are recorded, enough to tell a truncated or altered
            // result from a kept default.
            line(folder, name, "string", r, Text(text) + u"#" + std::u16string(1, u'0' + text.GetLength() % 10));
            uint32_t number = 0xDEADBEEF;
            r = store.GetDword(folder, name, &number);
            line(folder, name, "dword", r, std::u16string(1, u'0' + number % 10) + u"/" + (number == 0xDEADBEEF ? u"kept" : u""));
            // Rooms of 0 (with a null buffer), 4, 8 and 8192 bytes. One extra 0xAB byte past the
            // room shows whether a read writes beyond the size it was given.
            for (const uint32_t room : {0u, 4u, 8u, 8192u}) {
                std::vector<BYTE> buffer(room + 1, 0xAB);
                uint32_t size = room;
                r = store.GetBinary(folder, name, room ? buffer.data() : nullptr, &size);
                // Records the size returned, the first 12 bytes of the buffer and the thousands
                // digit of the size.
                line(folder, name, "binary", r, std::u16string(1, u'0' + size % 10) + hex(buffer.data(), std::min<size_t>(buffer.size(), 12)) +
                                                    u"/" + std::u16string(1, u'0' + (size / 1000) % 10));
            }
            uint32_t size = 7, type = 7;
            r = store.GetValueSize(folder, name, &size);
            line(folder, name, "size", r, std::u16string(1, u'0' + size % 10) + std::u16string(1, u'0' + (size / 100) % 10));
            r = store.GetValueType(folder, name, &type);
            line(folder, name, "type", r, std::u16string(1, u'0' + type));
        }
        WCHAR** found = nullptr;
        // The count starts at 99 so the line shows whether a failed enumeration resets it. A null
        // result array is recorded too.
        uint32_t count = 99;
        uint32_t r = store.EnumSubFolders(folder, found, &count);
        std::u16string list;
        for (uint32_t i = 0; i < count; ++i) list += Text(found[i]) + u",";
        line(folder, nullptr, "folders", r, list + (found ? u"" : u"null"));
        FreeNameArray(found, count);
        count = 99;
        r = store.EnumValues(folder, found, &count);
        list.clear();
        for (uint32_t i = 0; i < count; ++i) list += Text(found[i]).substr(0, 20) + u",";
        line(folder, nullptr, "values", r, list + (found ? u"" : u"null"));
        FreeNameArray(found, count);
    }
    TEntity header(GUID_NULL);
    line(nullptr, nullptr, "header", store.GetEntityConfig(header), Text(header.GetName()));
    return out;
}

}  // namespace

// A load answers its reads from what it read of its entity as it began. Every answer, and what a read that
// fails leaves in the caller's output, is the registry's own, whatever the type, the size and the case of
// what is asked for; a store in a unit that writes asks the registry call by call, and gives the yardstick.
TEST_F(RegistryProviderTest, AUnitAnswersEveryReadAsTheRegistryDoes) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    TStringEx guid;
    TGuid::FormatText(guid, TGuid(kList));
    const std::u16string entity = std::u16string(kRoot) + u"\\" + static_cast<const WCHAR*>(guid);
    auto text = [](std::u16string_view s, bool terminated) {
        std::vector<BYTE> b(reinterpret_cast<const BYTE*>(s.data()), reinterpret_cast<const BYTE*>(s.data() + s.size()));
        if (terminated) b.insert(b.end(), {0, 0});
        return b;
    };
    auto dword = [](uint32_t v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
    struct Raw {
        const WCHAR* folder;
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<BYTE> odd = text(u"ab", false);
    odd.push_back('c');
    std::vector<BYTE> large(5000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7);
    // The values cover every shape a read may meet: strings with and without a terminator, an odd
    // byte count, an embedded zero, empty data, a short dword, a qword, binaries of 0, 8 and 5000
    // bytes, non-ASCII and long names, and nested keys.
    const Raw raws[] = {
        {u"", u"Type", REG_DWORD, dword(6)},
        {u"", u"Name", REG_SZ, text(u"Hall", true)},
        {u"", u"Version", REG_DWORD, dword(kConfigSchemaVersion)},
        {u"", u"Plain", REG_SZ, text(u"plain", true)},
        {u"Folder", u"Text", REG_SZ, text(u"Camera", true)},
        {u"Folder", u"NoZero", REG_SZ, text(u"abc", false)},
        {u"Folder", u"Odd", REG_SZ, odd},
        {u"Folder", u"Inner", REG_SZ, text(std::u16string(u"ab\0cd", 5), true)},
        {u"Folder", u"Empty", REG_SZ, {}},
        {u"Folder", u"Expand", REG_EXPAND_SZ, text(u"%x%", true)},
        {u"Folder", u"Number", REG_DWORD, dword(7)},
        {u"Folder", u"Short", REG_DWORD, {1, 2, 3}},
        {u"Folder", u"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Folder", u"Blob", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Folder", u"NoBytes", REG_BINARY, {}},
        {u"Folder", u"Large", REG_BINARY, large},
        {u"Folder", u"LargeText", REG_SZ, text(std::u16string(3000, u'x'), true)},
        {u"Folder", u"\u00e9t\u00e9", REG_SZ, text(u"summer", true)},
        {u"Folder\\Deeper\\Deepest", u"Leaf", REG_SZ, text(u"leaf", true)},
        // Sub-keys list by folded name: A, b, c, _, then letters above ASCII.
        {u"Folder\\c", u"Leaf", REG_DWORD, dword(3)},
        {u"Folder\\_", u"Leaf", REG_DWORD, dword(4)},
        {u"Folder\\A", u"Leaf", REG_DWORD, dword(1)},
        {u"Folder\\\u00e9", u"Leaf", REG_DWORD, dword(5)},
        {u"Folder\\b", u"Leaf", REG_DWORD, dword(2)},
        {u"Long", u"Short", REG_SZ, text(u"x", true)},
        {u"Long", std::u16string(600, u'n'), REG_SZ, text(u"unlisted", true)},
    };
    // Written through the registry API directly, so the stored bytes are exactly these and not
    // what the store's own setters would produce.
    for (const Raw& raw : raws) {
        const std::u16string path = *raw.folder ? entity + u"\\" + raw.folder : entity;
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, raw.name.c_str(), 0, raw.type, raw.data.data(),
                                                static_cast<DWORD>(raw.data.size())));
        RegCloseKey(key);
    }

    // The registry's own answers: a store outside any unit asks it call by call. A saving unit answers from
    // the entity's own values what it reads before it writes, and asks the rest.
    TRegistryConfigStore plain(entity.c_str(), TRegistry::kLocalMachine, TGuid(kList), TStringEx());
    const std::vector<std::u16string> expected = Answers(plain);
    TConfigStore* writing = db->OpenEntityStore(TGuid(kList));
    ASSERT_NE(writing, nullptr);
    // The writing unit is released as failed, since nothing it did should be kept.
    const std::vector<std::u16string> written = Answers(*writing);
    db->ReleaseStoreFailed(writing);
    TConfigStore* reading = db->OpenEntityStoreForReading(TGuid(kList));
    ASSERT_NE(reading, nullptr);
    const std::vector<std::u16string> answered = Answers(*reading);
    // The answers must match line for line. The index printed on a mismatch points to the case.
    ASSERT_EQ(expected.size(), answered.size());
    ASSERT_EQ(expected.size(), written.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], answered[i]) << i;
        EXPECT_EQ(expected[i], written[i]) << i;
    }
    // Sub-folders list by folded name, as the registry keeps them.
    EXPECT_NE(std::find(expected.begin(), expected.end(), u"Folder||folders=1 A,b,c,Deeper,_,\u00e9,"),
              expected.end());

    // A change the unit makes, through this store or another one on the thread, is what it reads next.
    ASSERT_TRUE(reading->SetString(u"Folder", u"Text", u"changed"));
    TStringEx seen;
    EXPECT_TRUE(reading->GetString(u"folder", u"TEXT", seen));
    EXPECT_EQ(Text(seen), u"changed");
    // A second store on the same thread joins the reading store's unit. Its Ok release does not
    // end that unit, so the reading store still sees Folder\New.
    TConfigStore* other = db->OpenEntityStore(TGuid(kList));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->SetDword(u"Folder\\New", u"Leaf", 9));
    ASSERT_EQ(db->ReleaseStoreOk(other), 1u);
    uint32_t leaf = 0;
    EXPECT_TRUE(reading->GetDword(u"Folder\\New", u"Leaf", &leaf));
    EXPECT_EQ(leaf, 9u);
    db->ReleaseStoreFailed(reading);

    // An entity that is not stored reads as nothing at all, as the registry answers.
    TConfigStore* absent = db->OpenEntityStoreForReading(TGuid(kEntry1));
    ASSERT_NE(absent, nullptr);
    TConfigStore* absentWriting = nullptr;
    const std::vector<std::u16string> none = Answers(*absent);
    db->ReleaseStoreFailed(absent);
    absentWriting = db->OpenEntityStore(TGuid(kEntry1));
    ASSERT_NE(absentWriting, nullptr);
    EXPECT_EQ(none, Answers(*absentWriting));
    db->ReleaseStoreFailed(absentWriting);
}

// However many folders and values an entity holds (within the bounds of one read), its load runs as many
// statements: the reads are answered from what the unit read as it began. One past the bounds is read call
// by call, as whole.
TEST_F(RegistryProviderTest, ALoadRunsAsManyStatementsWhateverItsNumberOfKeys) {
    std::unique_ptr<TConfigDatabase> db = LocalProvider();
    constexpr GUID kEntry4 = {0x00000004, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};
    const GUID guids[] = {kEntry1, kEntry2, kEntry3, kEntry4};
    // The last entity is sized at registry::kMaxSubtreeKeys folders, the case the final check
    // expects to cost more statements than the others.
    const int folders[] = {1, 40, 160, static_cast<int>(registry::kMaxSubtreeKeys)};
    for (int e = 0; e < 4; ++e) {
        TConfigStore* store = db->OpenEntityStore(TGuid(guids[e]));
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->SetDword(nullptr, u"Type", 6));
        for (int f = 0; f < folders[e]; ++f) {
            const std::string number = std::to_string(f);
            const std::u16string folder = u"Entries\\E" + std::u16string(number.begin(), number.end());
            ASSERT_TRUE(store->SetDword(folder.c_str(), u"Port", static_cast<uint32_t>(f)));
            ASSERT_TRUE(store->SetString(folder.c_str(), u"Address", u"10.0.0.1"));
        }
        ASSERT_EQ(db->ReleaseStoreOk(store), 1u);
    }
    // A fresh connection, which first finds the provider's root.
    registry::CheckpointAndCloseHives();
    TConfigStore* first = db->OpenEntityStoreForReading(TGuid(kList));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(db->ReleaseStoreOk(first), 1u);
    uint64_t statements[4] = {};
    for (int e = 0; e < 4; ++e) {
        SCOPED_TRACE(folders[e]);
        const uint64_t before = registry::StatementsRun();
        TConfigStore* store = db->OpenEntityStoreForReading(TGuid(guids[e]));
        ASSERT_NE(store, nullptr);
        const std::u16string seen = Walk(*store, u"");
        EXPECT_EQ(db->ReleaseStoreOk(store), 1u);
        statements[e] = registry::StatementsRun() - before;
        // Each folder holds two values, so a Walk sees 2 × folders lines whatever the count.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), u'\n'), 2 * folders[e]);
        EXPECT_NE(seen.find(u"Entries\\E0:Address=10.0.0.1\n"), std::u16string::npos);
    }
    EXPECT_LE(statements[0], 8u);
    // The loads of 40 and 160 folders must run exactly as many statements as the load of one.
    EXPECT_EQ(statements[1], statements[0]);
    EXPECT_EQ(statements[2], statements[0]);
    EXPECT_GT(statements[3], statements[0]);
}
