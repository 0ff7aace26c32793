// The SQL store's caches and statements, seen through the server's statement log.
#include "persistence/sql/sql_config_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity.h"
#include "persistence/ado/ado_connection.h"
#include "persistence/sql/sql_config_connection.h"
#include "persistence/sql/sql_config_database.h"
#include "platform/ado/ado_test_seams.h"

namespace {

using ado::testing::LoggedStatement;
using Params = std::vector<std::u16string>;

constexpr GUID kEntity = {0x6B1E0C3A, 0x42D1, 0x4F0B, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr const char16_t* kGuid = u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}";

std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

class SqlStoreTest : public ::testing::Test {
protected:
    SqlStoreTest() { Open(); }
    ~SqlStoreTest() override {
        // Failure injection armed by a test is reset before the store is released; a null store
        // means the test already released it and did not open it again.
        ado::testing::FailNthStatement(0);
        if (store) db.ReleaseStoreFailed(store);
    }

    void Open() {
        // OpenEntityStore hands out the base store type; the cast yields null for any other store,
        // which the assertion then reports.
        store = dynamic_cast<TSqlConfigStore*>(db.OpenEntityStore(TGuid(kEntity)));
        ASSERT_NE(store, nullptr);
    }
    // Commits the unit and opens the entity again (the kept store comes back with its caches).
    void Reopen() {
        // The store pointer is cleared before Open, so if Open's assertion stops, the destructor
        // does not release the same store a second time.
        ASSERT_EQ(db.ReleaseStoreOk(store), 1u);
        store = nullptr;
        Open();
    }
    // The spSetValue calls since the last look, and nothing else sent meanwhile but reads.
    std::vector<Params> SetValueCalls() {
        // log.Take hands out what was logged since the previous Take and empties the log, so each
        // look sees only the statements sent since the last one.
        std::vector<Params> calls;
        for (const LoggedStatement& s : log.Take())
            if (s.text == u"spSetValue") calls.push_back(s.parameters);
        return calls;
    }
    // Sent drains the log as well, so calling it twice counts two separate spans of statements.
    size_t Sent(const std::u16string& text) {
        size_t n = 0;
        for (const LoggedStatement& s : log.Take()) n += s.text == text;
        return n;
    }
    // A statement run behind the store's back, on its own connection.
    void Execute(const WCHAR* text, std::initializer_list<TAdoParameter> parameters) {
        // A second connection to the same database bypasses the store's caches; callers release
        // the store first and open it again afterwards, so its caches start empty and read what
        // was written here.
        TSqlConfigConnection other(u"VexaConfig", u"");
        ASSERT_TRUE(other.Open());
        uint32_t affected = 0;
        // The span covers the initializer list's contiguous parameters; the affected-row count is
        // read but not checked.
        ASSERT_TRUE(other.Ado().ExecuteCommand(text, ado::adCmdText,
                                               std::span(parameters.begin(), parameters.size()), &affected));
    }

    ado::testing::TemporaryServerFolder server;
    TSqlConfigDatabase db{u"VexaConfig", u""};
    TSqlConfigStore* store = nullptr;
    // Records every statement the server runs; the helpers above drain it.
    ado::testing::StatementLog log;
};

TEST_F(SqlStoreTest, AnUnchangedWriteSendsNothing) {
    // Root-level values need no folder rows, so the four new values make exactly four spSetValue
    // calls.
    ASSERT_TRUE(store->SetDword(nullptr, u"Port", 7999));
    ASSERT_TRUE(store->SetString(nullptr, u"IP", u"10.0.0.1"));
    ASSERT_TRUE(store->SetBinary(nullptr, u"Stamp", "12345678", 8));
    ASSERT_TRUE(store->SetString(nullptr, u"Empty", u""));
    EXPECT_EQ(SetValueCalls().size(), 4u);
    Reopen();
    // The kept store comes back from Reopen with its caches, so they are dropped to make the
    // comparisons below use rows loaded from the database.
    store->DropCaches();  // from the database, not from what this store wrote
    EXPECT_TRUE(store->SetDword(nullptr, u"Port", 7999));
    EXPECT_TRUE(store->SetString(nullptr, u"IP", u"10.0.0.1"));
    EXPECT_TRUE(store->SetBinary(nullptr, u"Stamp", "12345678", 8));
    // A null text compares equal to the stored empty text, so nothing is sent.
    EXPECT_TRUE(store->SetString(nullptr, u"Empty", nullptr)) << "an empty text equals a missing one";
    EXPECT_TRUE(SetValueCalls().empty());

    // The parameters are Guid, Keyname, ValueName, Type, ValueInt, ValueStr and ValueBin; the root
    // is the empty Keyname, so 8000 becomes {kGuid, "", "Port", "1", "8000", "NULL", "NULL"}.
    EXPECT_TRUE(store->SetDword(nullptr, u"Port", 8000));
    EXPECT_EQ(SetValueCalls(), (std::vector<Params>{{kGuid, u"", u"Port", u"1", u"8000", u"NULL", u"NULL"}}))
        << "one call with only ValueInt set";
    // A Str write over the cached Int of that name is a change, sent with only ValueStr set and
    // Type 2.
    EXPECT_TRUE(store->SetString(nullptr, u"Port", u"8001"));
    EXPECT_EQ(SetValueCalls(), (std::vector<Params>{{kGuid, u"", u"Port", u"2", u"NULL", u"8001", u"NULL"}}))
        << "another type is another value";
}

TEST_F(SqlStoreTest, APathGetsItsFolderRowsFirst) {
    // Neither A nor A\B exists yet, so the walk goes up to the root and creates A under "", then B
    // under A, and only then writes the value: three calls in that order.
    ASSERT_TRUE(store->SetString(u"A\\B", u"Name", u"x"));
    EXPECT_EQ(SetValueCalls(),
              (std::vector<Params>{{kGuid, u"", u"A", u"0", u"NULL", u"NULL", u"NULL"},
                                   {kGuid, u"A", u"B", u"0", u"NULL", u"NULL", u"NULL"},
                                   {kGuid, u"A\\B", u"Name", u"2", u"NULL", u"x", u"NULL"}}));
    ASSERT_TRUE(store->SetDword(u"A\\B", u"Port", 1));
    // A is already cached after the first write, so for A\C only the folder C is created before
    // the value.
    ASSERT_TRUE(store->SetDword(u"A\\C", u"Port", 1));
    EXPECT_EQ(SetValueCalls(), (std::vector<Params>{{kGuid, u"A\\B", u"Port", u"1", u"1", u"NULL", u"NULL"},
                                                    {kGuid, u"A", u"C", u"0", u"NULL", u"NULL", u"NULL"},
                                                    {kGuid, u"A\\C", u"Port", u"1", u"1", u"NULL", u"NULL"}}))
        << "folders the cache holds are not created again";

    // A name that is a path makes one row per folder, never a row holding the separator.
    ASSERT_TRUE(store->CreateFolder(u"A", u"D\\E"));
    EXPECT_EQ(SetValueCalls(),
              (std::vector<Params>{{kGuid, u"A", u"D", u"0", u"NULL", u"NULL", u"NULL"},
                                   {kGuid, u"A\\D", u"E", u"0", u"NULL", u"NULL", u"NULL"}}));
    // 200 + 1 + 54 = 255 characters, exactly the limit; appending "r" makes 256, and the write
    // that would create that folder fails.
    const std::u16string longPath = std::u16string(200, u'p') + u"\\" + std::u16string(54, u'q');
    EXPECT_TRUE(store->CreateFolder(nullptr, longPath.c_str())) << "255 characters";
    EXPECT_FALSE(store->SetDword((longPath + u"r").c_str(), u"V", 1)) << "256 characters";
}

TEST_F(SqlStoreTest, DeleteFolderDeletesTheSubFoldersFirst) {
    ASSERT_TRUE(store->SetString(u"A\\B", u"Name", u"x"));
    ASSERT_TRUE(store->SetDword(u"A", u"Port", 1));
    ASSERT_TRUE(store->SetDword(u"AB", u"Port", 1));
    // Discards the setup statements so that only the deletions are inspected.
    log.Take();
    EXPECT_EQ(store->DeleteFolder(u""), 0u) << "an empty path would name every folder at the root";
    // Children go first: A\B is deleted as (A, B), then A as ("", A); the folder AB merely shares
    // the prefix and survives.
    ASSERT_TRUE(store->DeleteFolder(u"A"));
    std::vector<Params> deletes;
    for (const LoggedStatement& s : log.Take())
        if (s.text == u"spDeleteFolder") deletes.push_back(s.parameters);
    EXPECT_EQ(deletes, (std::vector<Params>{{kGuid, u"A", u"B"}, {kGuid, u"", u"A"}}));
    TStringEx name(u"kept");
    // A missing value answers 0 and leaves the output string as it was.
    EXPECT_FALSE(store->GetString(u"A\\B", u"Name", name));
    EXPECT_EQ(Text(name), u"kept");
    uint32_t port = 0;
    EXPECT_TRUE(store->GetDword(u"AB", u"Port", &port));
    // The deletion drops the value cache, so the read at the GetString loads once and the GetDword
    // that follows is answered from the cache.
    EXPECT_EQ(Sent(u"spGetConfigValues"), 1u) << "the values are read again after a deletion";
}

TEST_F(SqlStoreTest, ValuesOfAnyLengthReadBackAfterAReload) {
    std::vector<uint8_t> bin(5000);
    // Each byte is i * 13 truncated to 8 bits, so the 5000 bytes are not one repeated value.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<uint8_t>(i * 13);
    const std::u16string text(3000, u'\u00e9');
    ASSERT_TRUE(store->SetBinary(u"F", u"Large", bin.data(), 5000));
    ASSERT_TRUE(store->SetString(u"F", u"Long", text.c_str()));
    // A value and a folder of one name are separate.
    ASSERT_TRUE(store->SetDword(nullptr, u"F", 5));
    // The first pass reads from the cache that the writes filled; the second commits, drops the
    // caches and reads the rows back from the database.
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "after a reload" : "from the cache");
        if (reload) {
            Reopen();
            store->DropCaches();
        }
        std::vector<uint8_t> back(6000);
        // Passed in as the buffer's capacity of 6000 and expected back as the stored length of
        // 5000.
        uint32_t size = static_cast<uint32_t>(back.size());
        ASSERT_TRUE(store->GetBinary(u"F", u"Large", back.data(), &size));
        EXPECT_EQ(size, 5000u);
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), back.begin()));
        TStringEx s;
        ASSERT_TRUE(store->GetString(u"F", u"Long", s));
        EXPECT_EQ(Text(s), text);
        uint32_t measure = 0;
        EXPECT_TRUE(store->GetValueSize(u"F", u"Long", &measure));
        // 3000 UTF-16 code units of two bytes each: 6000, with no terminator.
        EXPECT_EQ(measure, 6000u) << "UTF-16 bytes";
        uint32_t n = 0;
        EXPECT_TRUE(store->GetDword(nullptr, u"F", &n));
        EXPECT_EQ(n, 5u);
        WCHAR** names = nullptr;
        uint32_t count = 0;
        // The root holds both the folder F and the Int value F, yet only the folder is listed.
        ASSERT_TRUE(store->EnumSubFolders(nullptr, names, &count));
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(Text(names[0]), u"F");
        FreeNameArray(names, count);
    }
}

TEST_F(SqlStoreTest, EnumValuesListsIntThenStrThenBin) {
    // The expected order is c (Int), then A before b (Str, since 'A' sorts before 'b' in code-unit
    // order), then a (Bin); the folder is not a value and is left out.
    ASSERT_TRUE(store->SetBinary(u"V", u"a", "x", 1));
    ASSERT_TRUE(store->SetString(u"V", u"b", u"x"));
    ASSERT_TRUE(store->SetDword(u"V", u"c", 1));
    ASSERT_TRUE(store->SetString(u"V", u"A", u"x"));
    ASSERT_TRUE(store->CreateFolder(u"V", u"folder"));
    WCHAR** names = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(store->EnumValues(u"V", names, &count));
    std::vector<std::u16string> listed(names, names + count);
    FreeNameArray(names, count);
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"c", u"A", u"b", u"a"}));
}

TEST_F(SqlStoreTest, HeaderCachesAndTheirWrites) {
    TEntity absent(GUID_NULL);
    // Before any header row exists, the read answers 0.
    EXPECT_EQ(store->GetEntityConfig(absent), 0u) << "no row";

    // Nothing marked present: the row is inserted when missing, an existing one is left as it is.
    TEntity nothing(kEntity);
    EXPECT_EQ(store->SetEntityConfig(nothing), 1u);
    EXPECT_EQ(store->SetEntityConfig(nothing), 1u) << "nothing to update succeeds";

    // Entity type 19 and the 1100-character name are checked on read-back below.
    TEntity full(kEntity, 19);
    full.SetName(std::u16string(1100, u'n').c_str());
    full.SetDescription(u"d");
    // The stored running flag reads back as 1, not 7.
    full.SetIsRunning(7);
    full.SetParentGuid(kEntity);
    full.SetRemoteGuid(GUID_NULL);
    full.SetApplicationGuid(kEntity);
    TDateTime stamp;
    stamp.ticks = 0x0102030405060708;
    full.SetNameTimestamp(stamp);
    ASSERT_EQ(store->SetEntityConfig(full), 1u);
    // Drains the log so the two writes below can be shown to send nothing: the same full header,
    // and a partial one whose marked fields equal the stored ones.
    log.Take();
    EXPECT_EQ(store->SetEntityConfig(full), 1u);
    TEntity partial(kEntity);
    partial.SetName(std::u16string(1100, u'n').c_str());
    partial.SetNameTimestamp(stamp);
    EXPECT_EQ(store->SetEntityConfig(partial), 1u);
    EXPECT_TRUE(log.Take().empty()) << "a header equal to the stored one is not sent";

    partial.SetDescription(u"changed");
    ASSERT_EQ(store->SetEntityConfig(partial), 1u);
    // Only the description differs, and the write goes out as a single statement.
    EXPECT_EQ(log.Take().size(), 1u);
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "from the database" : "from the cache");
        if (reload) store->DropCaches();
        TEntity read(GUID_NULL);
        ASSERT_EQ(store->GetEntityConfig(read), 1u) << "a Name of 1100 characters reads back";
        EXPECT_EQ(read.GetName().GetLength(), 1100u);
        EXPECT_EQ(Text(read.GetDescription()), u"changed");
        EXPECT_EQ(read.GetIsRunning(), 1u);
        EXPECT_EQ(read.GetEntityType(), 19u);
        EXPECT_EQ(read.GetNameTimestamp(), stamp);
        EXPECT_EQ(TGuid(read.GetParentGuid()), TGuid(kEntity));
        EXPECT_EQ(TGuid(read.GetGuid()), TGuid(kEntity));
        // The cached pass sends no header query, while the pass after DropCaches sends exactly
        // one.
        EXPECT_EQ(Sent(u"spGetEntityConfig"), reload ? 1u : 0u);
    }

    ASSERT_TRUE(store->DeleteEntity());
    TEntity gone(GUID_NULL);
    EXPECT_EQ(store->GetEntityConfig(gone), 0u);
    // DeleteEntity drops the header cache, so this read queries the database and finds no row.
    EXPECT_EQ(Sent(u"spGetEntityConfig"), 1u) << "read from the database again";
}

// Other writers of the same procedures store "(null)" for a missing text: it reads back as the empty text,
// in value rows and in the header, and this store's own writes of it read back the same way.
TEST_F(SqlStoreTest, NullTextReadsAsEmptyText) {
    // The store is committed and released before rows are written behind its back.
    ASSERT_EQ(db.ReleaseStoreOk(store), 1u);
    store = nullptr;
    Execute(
        u"INSERT INTO ConfigValues (Guid, Keyname, ValueName, IsFolder, Type, ValueStr)"
        u" VALUES (?, '', 'Stored', 0, 2, '(null)')",
        {TAdoParameter::Text(kGuid)});
    // Every timestamp column gets an 8-byte zero blob so the row has all columns, which
    // GetEntityConfig needs before it answers 1.
    Execute(
        u"INSERT INTO EntityConfig (Guid, Name, Description, timestampIsRunning, timestampRemoteGuid,"
        u" timestampParentGuid, timestampApplicationGuid, timestampDescription, timestampName)"
        u" VALUES (?, '(null)', '(null)', zeroblob(8), zeroblob(8), zeroblob(8), zeroblob(8),"
        u" zeroblob(8), zeroblob(8))",
        {TAdoParameter::Text(kGuid)});
    Open();
    TStringEx text(u"preset");
    ASSERT_TRUE(store->GetString(nullptr, u"Stored", text));
    EXPECT_EQ(Text(text), u"");
    TEntity header(GUID_NULL);
    ASSERT_EQ(store->GetEntityConfig(header), 1u);
    EXPECT_EQ(Text(header.GetName()), u"");
    EXPECT_EQ(Text(header.GetDescription()), u"");
    // The name counts as present even though it reads back as the empty text.
    EXPECT_TRUE(header.GetFieldMask().HasName());

    // Writing "(null)" itself is indistinguishable from a missing text, both from the cache and
    // after a reload.
    ASSERT_TRUE(store->SetString(nullptr, u"Written", u"(null)"));
    TEntity named(kEntity);
    named.SetName(u"(null)");
    named.SetDescription(u"kept");
    ASSERT_EQ(store->SetEntityConfig(named), 1u);
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "from the database" : "from the cache");
        if (reload) store->DropCaches();
        text = u"preset";
        ASSERT_TRUE(store->GetString(nullptr, u"Written", text));
        EXPECT_EQ(Text(text), u"");
        TEntity read(GUID_NULL);
        ASSERT_EQ(store->GetEntityConfig(read), 1u);
        EXPECT_EQ(Text(read.GetName()), u"");
        EXPECT_EQ(Text(read.GetDescription()), u"kept");
    }
}

TEST_F(SqlStoreTest, VersionWritesOnceAndReadsFromItsCache) {
    uint32_t version = 5;
    // With no stored version the read answers 0 and leaves the caller's 5 untouched.
    EXPECT_FALSE(store->ReadVersion(&version));
    EXPECT_EQ(version, 5u);
    ASSERT_TRUE(store->WriteVersion(&kConfigSchemaVersion));
    // The second write equals the cached version and is not sent; the read that follows comes from
    // the cache, so no spReadVersion is sent.
    ASSERT_TRUE(store->WriteVersion(&kConfigSchemaVersion));
    EXPECT_EQ(Sent(u"spWriteVersion"), 1u);
    EXPECT_TRUE(store->ReadVersion(&version));
    EXPECT_EQ(version, kConfigSchemaVersion);
    EXPECT_EQ(Sent(u"spReadVersion"), 0u);
}

TEST_F(SqlStoreTest, ACacheThatCannotLoadStaysStale) {
    ASSERT_TRUE(store->SetDword(u"F", u"V", 1));
    Reopen();
    store->DropCaches();
    log.Take();
    // The next statement, which is the value load, fails: GetDword answers 0 and n keeps 9.
    ado::testing::FailNthStatement(1);  // the load
    uint32_t n = 9;
    EXPECT_FALSE(store->GetDword(u"F", u"V", &n));
    EXPECT_EQ(n, 9u);
    // Armed again, so the load attempted by SetDword fails too while its spSetValue still runs;
    // the three loads counted are the two failed ones and the successful one at 415, and 416 is
    // answered from the cache.
    ado::testing::FailNthStatement(1);
    ASSERT_TRUE(store->SetDword(u"F", u"W", 2)) << "a write still reaches the database, uncached";
    EXPECT_TRUE(store->GetDword(u"F", u"W", &n)) << "and the next operation loads";
    EXPECT_TRUE(store->GetDword(u"F", u"V", &n));
    EXPECT_EQ(Sent(u"spGetConfigValues"), 3u);

    // An integer beyond 32 bits, written behind the store's back, is no Int value.
    ASSERT_EQ(db.ReleaseStoreOk(store), 1u);
    store = nullptr;
    // 3 * 65536 * 65536 = 12884901888 does not fit in 32 bits, so V no longer reads as an Int
    // while W still does.
    Execute(u"UPDATE ConfigValues SET ValueInt = ? * 65536 * 65536 WHERE ValueName = 'V'",
            {TAdoParameter::Integer(3)});
    Open();
    EXPECT_FALSE(store->GetDword(u"F", u"V", &n));
    EXPECT_TRUE(store->GetDword(u"F", u"W", &n));
}

}  // namespace
