// The SQL provider: its connection string, units of work, the kept store, threads waiting for the
// connection, and the serializer saving over it.
#include "persistence/sql/sql_config_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/sql/sql_config_connection.h"
#include "persistence/sql/sql_config_location.h"
#include "persistence/sql/sql_config_store.h"
#include "platform/ado/ado_test_seams.h"
#include "platform/base/code_page.h"

namespace {

// Two distinct entity GUIDs used throughout; the EnumEntities test inserts their text forms, one
// in upper case and one in lower case, and expects these values back.
constexpr GUID kA = {0x0000000A, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
constexpr GUID kB = {0x0000000B, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0B}};
constexpr const WCHAR* kDatabase = u"VexaConfig";

// Turns a possibly null WCHAR pointer into a u16string, with null giving the empty text, so
// EXPECT_EQ compares texts and not pointers.
std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Builds the provider through CreateConfigDatabase from an SQL location, by default kDatabase on
// the local server (empty name); the tests expect nullptr for any name the provider refuses.
std::unique_ptr<TConfigDatabase> Provider(const WCHAR* database = kDatabase, const WCHAR* server = u"") {
    const TSqlConfigLocation location(database, server);
    return CreateConfigDatabase(&location);
}

class SqlProviderTest : public ::testing::Test {
protected:
    // Disarms statement fault injection (0 fails nothing) so that a test which stops early does
    // not leave a fault armed for the next one.
    ~SqlProviderTest() override { ado::testing::FailNthStatement(0); }

    // How many times the values of an entity were loaded since the last look.
    size_t Loads() {
        // Take hands over the statements logged since the previous Take and empties the log, so
        // each call counts only the loads since the last call; a bare Loads() resets the count.
        size_t n = 0;
        for (const auto& s : log.Take()) n += s.text == u"spGetConfigValues";
        return n;
    }
    // A whole unit of its own: open, read, release Ok. A failed read leaves the value at 0, which
    // is how a missing value shows.
    static uint32_t Read(TConfigDatabase& db, const GUID& guid, const WCHAR* name) {
        TConfigStore* store = db.OpenEntityStore(TGuid(guid));
        EXPECT_NE(store, nullptr);
        uint32_t value = 0;
        if (store) {
            (void)store->GetDword(nullptr, name, &value);  // a missing value reads as 0
            EXPECT_EQ(db.ReleaseStoreOk(store), 1u);
        }
        return value;
    }
    // A whole unit that writes one value and commits; ASSERT stops the test at the first failing
    // step, since later checks build on the write.
    static void Write(TConfigDatabase& db, const GUID& guid, const WCHAR* name, uint32_t value) {
        TConfigStore* store = db.OpenEntityStore(TGuid(guid));
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->SetDword(nullptr, name, value));
        ASSERT_EQ(db.ReleaseStoreOk(store), 1u);
    }

    ado::testing::TemporaryServerFolder server;
    ado::testing::StatementLog log;
};

// With an empty server, DATA SOURCE starts directly with the backslash of the named instance; the
// database name is quoted in both strings.
TEST(SqlConnectionString, GoldenStrings) {
    EXPECT_EQ(Text(TSqlConfigConnection::ConnectionString(u"VexaConfig", u"")),
              u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial "
              u"Catalog=\"VexaConfig\"");
    EXPECT_EQ(Text(TSqlConfigConnection::ConnectionString(u"VexaConfig", u"STANDBY-2")),
              u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=STANDBY-2\\Vexarion;"
              u"Initial Catalog=\"VexaConfig\"");
}

// A clone works on the same catalog and sees db's committed write; a provider on another server
// name has its own catalog, where V is missing and reads 0.
TEST_F(SqlProviderTest, CreateAndCloneOpenTheNamedCatalogAndRefuseBadNames) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->IsSql(), 1u);
    EXPECT_EQ(db->IsRegistry() + db->IsXml(), 0u);
    EXPECT_EQ(db->OpenGlobalStore(), nullptr);
    Write(*db, kA, u"V", 1);
    std::unique_ptr<TConfigDatabase> clone = CloneConfigDatabase(db.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Read(*clone, kA, u"V"), 1u);
    std::unique_ptr<TConfigDatabase> remote = Provider(kDatabase, u"standby-2");
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(Read(*remote, kA, u"V"), 0u) << "another server's catalog";

    const WCHAR* const badNames[] = {u"",     u"..",  u"a\\b", u"a/b",
                                     u"a\"b", u"a;b", u"a=b",  u"x\";User ID=sa;x=\""};
    for (const WCHAR* name : badNames) {
        SCOPED_TRACE(text::Utf16ToUtf8(name));
        EXPECT_EQ(Provider(name, u""), nullptr);
        // The empty name is a valid server (the local one), so the server case tries a name with a
        // space and a backslash in its place.
        EXPECT_EQ(Provider(kDatabase, *name ? name : u"a b\\c"), nullptr);
    }
}

TEST_F(SqlProviderTest, TheKeptStoreComesBackForTheSameEntityOnly) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    Write(*db, kA, u"V", 1);
    Write(*db, kB, u"V", 2);
    // Resets the count. The second Write opened B, which dropped A's kept store, so the read of A
    // below loads once.
    Loads();
    TConfigStore* a = db->OpenEntityStore(TGuid(kA));
    uint32_t v = 0;
    ASSERT_TRUE(a->GetDword(nullptr, u"V", &v));
    ASSERT_EQ(db->ReleaseStoreOk(a), 1u);
    EXPECT_EQ(Loads(), 1u);

    // The last unit committed with a known stamp and nothing changed since, so OpenEntityStore
    // hands back the kept object instead of a new one.
    TConfigStore* again = db->OpenEntityStore(TGuid(kA));
    EXPECT_EQ(again, a) << "the same store object";
    ASSERT_TRUE(again->GetDword(nullptr, u"V", &v));
    EXPECT_EQ(Loads(), 0u) << "with its caches";
    ASSERT_EQ(db->ReleaseStoreOk(again), 1u);

    // Opening B first makes a new store and destroys A's kept one, so A then loads again: one load
    // for each.
    EXPECT_EQ(Read(*db, kB, u"V"), 2u);
    EXPECT_EQ(Read(*db, kA, u"V"), 1u);
    EXPECT_EQ(Loads(), 2u) << "opening B first dropped A's store";

    // This open may get A's kept store back; ReleaseStoreFailed deletes it and rolls the unit
    // back, so the next read loads from the database and sees 1.
    TConfigStore* failed = db->OpenEntityStore(TGuid(kA));
    ASSERT_TRUE(failed->SetDword(nullptr, u"V", 9));
    db->ReleaseStoreFailed(failed);
    EXPECT_EQ(Read(*db, kA, u"V"), 1u) << "a failed unit is undone and its store not kept";
    EXPECT_EQ(Loads(), 1u);
}

TEST_F(SqlProviderTest, AFailedBeginOrCommitKeepsNothing) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    Write(*db, kA, u"V", 1);
    // Statement 1 after arming is BeginTrans of the next open: the open answers nullptr and gives
    // the connection back, as the following Read shows.
    ado::testing::FailNthStatement(1);
    EXPECT_EQ(db->OpenEntityStore(TGuid(kA)), nullptr) << "BeginTrans failed";
    EXPECT_EQ(Read(*db, kB, u"V"), 0u) << "and the next open works";

    TConfigStore* store = db->OpenEntityStore(TGuid(kA));
    ASSERT_TRUE(store->SetDword(nullptr, u"V", 2));
    // SetDword has already run, so the next statement is the commit: EndUnit rolls back and
    // answers 0, and the store with 2 in its cache is not kept.
    ado::testing::FailNthStatement(1);  // the commit
    EXPECT_EQ(db->ReleaseStoreOk(store), 0u);
    Loads();
    EXPECT_EQ(Read(*db, kA, u"V"), 1u);
    EXPECT_EQ(Loads(), 1u) << "no store with uncommitted caches was kept";

    // Stores that are not the provider's running ones are left alone.
    TSqlConfigStore stray{TGuid(kA)};
    // The stray store was never lent, so Remove finds it in no unit and the provider neither
    // deletes it nor ends anything; the calls with null do nothing either.
    EXPECT_EQ(db->ReleaseStoreOk(&stray), 0u);
    db->ReleaseStoreFailed(&stray);
    db->ReleaseStoreFailed(nullptr);
    EXPECT_EQ(db->ReleaseStoreOk(nullptr), 0u);
}

// A unit whose transaction the full disk made the server roll back fails whole: its later writes are not
// kept one by one outside it, so the failed release leaves the entity as it was.
TEST_F(SqlProviderTest, AUnitThatFillsTheDiskKeepsNothing) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    Write(*db, kA, u"Before", 1);
    Write(*db, kA, u"After", 1);
    TConfigStore* store = db->OpenEntityStore(TGuid(kA));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetDword(nullptr, u"Before", 2));
    {
        // While full is in scope the catalogs are full, so the 64 KiB write fails; the write after
        // the scope still fails, because the unit's transaction is gone.
        ado::testing::FullCatalogs full;
        const std::vector<uint8_t> big(64 << 10, 0x5A);
        EXPECT_FALSE(store->SetBinary(nullptr, u"Big", big.data(), static_cast<uint32_t>(big.size())));
    }
    EXPECT_FALSE(store->SetDword(nullptr, u"After", 2));
    db->ReleaseStoreFailed(store);
    EXPECT_EQ(Read(*db, kA, u"Before"), 1u);
    EXPECT_EQ(Read(*db, kA, u"After"), 1u);

    // Released Ok, the unit fails all the same.
    store = db->OpenEntityStore(TGuid(kA));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetDword(nullptr, u"Before", 2));
    {
        ado::testing::FullCatalogs full;
        const std::vector<uint8_t> big(64 << 10, 0x5A);
        EXPECT_FALSE(store->SetBinary(nullptr, u"Big", big.data(), static_cast<uint32_t>(big.size())));
    }
    // No failure was recorded for this release, but the commit fails after the server's rollback,
    // so EndUnit rolls back and answers 0.
    EXPECT_EQ(db->ReleaseStoreOk(store), 0u);
    EXPECT_EQ(Read(*db, kA, u"Before"), 1u);
}

TEST_F(SqlProviderTest, NestedStoresJoinTheUnitOfTheirThread) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    Write(*db, kA, u"V", 1);

    // outer takes the connection and begins the unit; inner, on the same thread, finds the
    // connection lent to this thread and joins without a new transaction.
    TConfigStore* outer = db->OpenEntityStore(TGuid(kA));
    TConfigStore* inner = db->OpenEntityStore(TGuid(kB));  // would wait for itself if it did not join
    ASSERT_TRUE(outer && inner);
    ASSERT_TRUE(inner->SetDword(nullptr, u"V", 2));
    TGuidList guids;
    EXPECT_EQ(db->EnumEntities(guids), 1u) << "an enumeration joins too";
    // Answers 1 without committing: outer is still out, so the unit runs on and its end decides.
    EXPECT_EQ(db->ReleaseStoreOk(inner), 1u);
    ASSERT_TRUE(outer->SetDword(nullptr, u"V", 3));
    // The failed release of the last store rolls back the whole unit, taking the inner store's
    // write with it.
    db->ReleaseStoreFailed(outer);
    EXPECT_EQ(Read(*db, kB, u"V"), 0u) << "the inner store's work went with the outer";
    EXPECT_EQ(Read(*db, kA, u"V"), 1u);

    outer = db->OpenEntityStore(TGuid(kA));
    inner = db->OpenEntityStore(TGuid(kB));
    ASSERT_TRUE(outer->SetDword(nullptr, u"V", 3));
    // A failed inner release marks the unit failed, so the later Ok release of the last store
    // rolls back.
    db->ReleaseStoreFailed(inner);
    EXPECT_EQ(db->ReleaseStoreOk(outer), 0u) << "an inner failure dooms the unit";
    EXPECT_EQ(Read(*db, kA, u"V"), 1u);

    // Two stores of one entity in one unit: what one writes, the other reads after it is released.
    outer = db->OpenEntityStore(TGuid(kA));
    uint32_t v = 0;
    ASSERT_TRUE(outer->GetDword(nullptr, u"V", &v));
    // A second store of A in the same unit: its Ok release makes Remove drop outer's caches, so
    // outer reads 4 from the database.
    inner = db->OpenEntityStore(TGuid(kA));
    ASSERT_TRUE(inner->SetDword(nullptr, u"V", 4));
    EXPECT_EQ(db->ReleaseStoreOk(inner), 1u);
    ASSERT_TRUE(outer->GetDword(nullptr, u"V", &v));
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(db->ReleaseStoreOk(outer), 1u);
    EXPECT_EQ(Read(*db, kA, u"V"), 4u);
}

TEST_F(SqlProviderTest, ASecondThreadWaitsForTheConnection) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    // Holds the unit, so the other thread's open blocks on the condition variable until this store
    // is released.
    TConfigStore* store = db->OpenEntityStore(TGuid(kA));
    ASSERT_TRUE(store->SetDword(nullptr, u"V", 5));
    std::atomic<bool> opened{false};
    uint32_t seen = 0;
    std::thread other([&] {
        TConfigStore* mine = db->OpenEntityStore(TGuid(kA));
        opened = true;
        if (!mine) return;
        EXPECT_TRUE(mine->GetDword(nullptr, u"V", &seen));
        EXPECT_EQ(db->ReleaseStoreOk(mine), 1u);
    });
    // Shows only that the open did not return within 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened) << "the connection is out";
    // Commits 5 and gives the connection back, which wakes the waiting thread; its new unit reads
    // the committed value.
    ASSERT_EQ(db->ReleaseStoreOk(store), 1u);
    other.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(seen, 5u);
}

TEST_F(SqlProviderTest, ADroppedConnectionIsOpenedAgain) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    Write(*db, kA, u"V", 1);
    TConfigStore* store = db->OpenEntityStore(TGuid(kA));
    // Lost while a store is out: the write fails and the failed release rolls back; the next open
    // finds the connection unusable and reopens it.
    ado::testing::LoseConnections();
    EXPECT_FALSE(store->SetDword(nullptr, u"V", 2));
    db->ReleaseStoreFailed(store);
    EXPECT_EQ(Read(*db, kA, u"V"), 1u);
    Write(*db, kA, u"V", 3);

    ado::testing::LoseConnections();  // while idle: the next open finds out at BeginTrans
    EXPECT_EQ(Read(*db, kA, u"V"), 3u);
}

TEST_F(SqlProviderTest, EnumEntitiesListsTheHeadersThatAreGuids) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    TGuidList guids;
    guids.Add(kA);
    // The list is cleared first, so the entry added above is gone and nothing is listed.
    EXPECT_EQ(db->EnumEntities(guids), 1u);
    EXPECT_EQ(guids.GetCount(), 0u);
    // A separate connection inserts header rows directly: upper-case GUID text, text that is no
    // GUID, the empty text, and lower-case GUID text.
    TSqlConfigConnection raw(kDatabase, u"");
    ASSERT_TRUE(raw.Open());
    for (const WCHAR* guid : {u"{0000000B-0000-4000-8000-00000000000B}", u"not a guid", u"",
                              u"{0000000a-0000-4000-8000-00000000000a}"}) {
        const TAdoParameter parameters[] = {TAdoParameter::Text(guid)};
        uint32_t affected = 0;
        ASSERT_TRUE(raw.Ado().ExecuteCommand(u"INSERT INTO EntityConfig (Guid) VALUES (?)", ado::adCmdText,
                                             parameters, &affected));
    }
    ASSERT_EQ(db->EnumEntities(guids), 1u);
    std::vector<TGuid> listed(guids.begin(), guids.end());
    // Sorted because the query sets no order; the two unparsable rows are left out, and the
    // lower-case text parses to kA.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<TGuid>{TGuid(kA), TGuid(kB)}));
    // Statement 1 is BeginTrans and statement 2 the SELECT: the enumeration rolls back, answers 0
    // and leaves the list cleared.
    ado::testing::FailNthStatement(2);  // the query, after BeginTrans
    EXPECT_EQ(db->EnumEntities(guids), 0u);
    EXPECT_EQ(guids.GetCount(), 0u);
    EXPECT_EQ(db->EnumEntities(guids), 1u) << "the connection went back";
}

// The serializer over the SQL provider: a priority list whose save fails at any statement keeps the
// previous list, and a clone's save is seen by the first provider's next load.
class SqlSerializerTest : public SqlProviderTest {
protected:
    SqlSerializerTest() {
        RegisterEntityClasses();
        serializer.SetDatabase(Provider());
    }

    // Entries get ports 7999, 8000, 8001 in list order, so the last port digits that Loaded prints
    // (9, 0, 1) show the entries' order.
    static TPriorityListEntity List(const WCHAR* name, std::initializer_list<const WCHAR*> systems,
                                    double version) {
        TPriorityListEntity list(kA);
        list.SetName(name);
        uint32_t priority = 0;
        for (const WCHAR* system : systems) {
            list.AddEntry(system, u"10.0.0.1", 7999 + priority, 0, priority);
            ++priority;
        }
        list.SetListVersion(version);
        return list;
    }
    // Loads kA into a fresh entity and flattens it: the name first, then one text per entry as
    // name@ip:last digit of the port.
    std::vector<std::u16string> Loaded(TEntityConfigSerializer& from) {
        TPriorityListEntity list(kA);
        EXPECT_TRUE(from.Load(list));
        std::vector<std::u16string> out = {Text(list.GetName())};
        for (const TPriorityEntry& e : list.GetPriorityList())
            out.push_back(Text(e.Name) + u"@" + Text(e.IP) + u":" +
                          std::u16string(1, char16_t(u'0' + e.Port % 10)));
        return out;
    }

    TEntityConfigSerializer serializer;
};

TEST_F(SqlSerializerTest, ASaveFailingAtAnyStatementKeepsThePreviousList) {
    const TPriorityListEntity first = List(u"Group", {u"SYS-A", u"SYS-B", u"SYS-C"}, 100);
    const TPriorityListEntity second = List(u"Group (new)", {u"SYS-C", u"SYS-D"}, 200);
    ASSERT_TRUE(serializer.Save(first));
    const std::vector<std::u16string> before = Loaded(serializer);
    ASSERT_EQ(before.size(), 4u);
    const std::vector<std::u16string> after = {u"Group (new)", u"SYS-C@10.0.0.1:9", u"SYS-D@10.0.0.1:0"};

    unsigned failed = 0;
    // Fails statement 1, 2, 3 and so on of the save in turn; a fault still pending after the save
    // means the save ran fewer statements, which ends the loop.
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "statement " << n << " fails");
        ado::testing::FailNthStatement(n);
        const bool saved = serializer.Save(second);
        const bool reached = !ado::testing::StatementFaultPending();
        ado::testing::FailNthStatement(0);
        if (!reached) break;  // the save has fewer statements
        if (saved) {
            // A statement whose failure the save could do without (a cache or stamp read): all of it is kept.
            ASSERT_EQ(Loaded(serializer), after);
            ASSERT_TRUE(serializer.Save(first));
        } else {
            ++failed;
            ASSERT_EQ(Loaded(serializer), before);
        }
    }
    EXPECT_GT(failed, 10u) << "the save failed at each of its writes";
    ASSERT_TRUE(serializer.Save(second));
    EXPECT_EQ(Loaded(serializer), after);
}

TEST_F(SqlSerializerTest, ACloneWriteIsSeenByTheFirstProvidersNextLoad) {
    ASSERT_TRUE(serializer.Save(List(u"Group", {u"SYS-A"}, 100)));
    ASSERT_EQ(Loaded(serializer).front(), u"Group");  // its store and caches are kept
    // The copy gets its own SQL provider on the same catalog; its committed save changes the
    // database, so the first provider's next open does not reuse its kept store and loads SYS-B.
    TEntityConfigSerializer clone(serializer);
    ASSERT_NE(clone.GetDatabase(), nullptr);
    EXPECT_EQ(clone.GetDatabase()->IsSql(), 1u);
    ASSERT_TRUE(clone.Save(List(u"Group", {u"SYS-B"}, 200)));
    EXPECT_EQ(Loaded(serializer), (std::vector<std::u16string>{u"Group", u"SYS-B@10.0.0.1:9"}));
}

// Without the stamp check, db's kept store, whose cache still says 1, would take the third write
// for an equal value and send nothing, leaving 2 stored.
TEST_F(SqlProviderTest, AKeptStoreDoesNotSkipAWriteThatAnotherProviderMadeStale) {
    std::unique_ptr<TConfigDatabase> db = Provider();
    std::unique_ptr<TConfigDatabase> clone = CloneConfigDatabase(db.get());
    Write(*db, kA, u"V", 1);  // db keeps A's store, whose cache says 1
    Write(*clone, kA, u"V", 2);
    Write(*db, kA, u"V", 1);  // equal to the kept cache, not to the database
    EXPECT_EQ(Read(*clone, kA, u"V"), 1u);
    EXPECT_EQ(Read(*db, kA, u"V"), 1u);
}

}  // namespace
