/*
 * Lays out each entity the way a registry hive does, as rows of a keys table that forms a tree
 * through parent ids and a vals table that holds each key's values. Every name is stored both as
 * written and folded, and unique indexes on (parent, fold) and (key, fold) make lookups ignore
 * case. The constructor builds the fixed chain of root keys. Save then finds or adds the entity's
 * key under it, upserts the header values and replaces the entry subkeys. Load fetches each value
 * with its own query, and Enumerate lists the GUID-named keys under the root.
 */
#include "bench/raw_sqlite_store.h"

#include <cstring>

#include "core/guid.h"
#include "core/string_ex.h"
#include "platform/registry/registry_name.h"

namespace store_bench {
namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// The entity's key name is its GUID as text, the form that Enumerate parses back.
std::u16string GuidName(int64_t index) {
    TStringEx text;
    TGuid::FormatText(text, TGuid(EntityGuid(index)));
    return std::u16string(static_cast<const WCHAR*>(text));
}

std::u16string EntryName(int i) {
    // For i=2 the name is "SYS-002".
    return u"SYS-00" + std::u16string(1, static_cast<char16_t>(u'0' + i));
}

std::vector<uint8_t> Dword(uint32_t v) {
    std::vector<uint8_t> d(4);
    std::memcpy(d.data(), &v, 4);
    return d;
}

std::vector<uint8_t> Text(const std::u16string& s) {
    std::vector<uint8_t> d((s.size() + 1) * 2, 0);
    std::memcpy(d.data(), s.data(), s.size() * 2);
    return d;
}

void BindBlob(sqlite3_stmt* stmt, int i, const void* data, size_t size) {
    // An empty blob is bound with zeroblob because binding a null data pointer would store NULL,
    // which the NOT NULL columns reject.
    if (size == 0)
        sqlite3_bind_zeroblob(stmt, i, 0);
    else
        sqlite3_bind_blob64(stmt, i, data, size, SQLITE_TRANSIENT);
}

// Binds the name and its folded form to two adjacent parameters, matching the name and fold column
// pairs of keys and vals.
void BindName(sqlite3_stmt* stmt, int nameAt, const std::u16string& name) {
    BindBlob(stmt, nameAt, name.data(), name.size() * 2);
    const std::string fold = registry::FoldKey(name);
    BindBlob(stmt, nameAt + 1, fold.data(), fold.size());
}

bool Step(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

}  // namespace

GUID EntityGuid(int64_t index) {
    // Data1 is index+1, so index 0 gives 1. The other fields are the same for every entity.
    return GUID{
        static_cast<uint32_t>(index + 1), 0x2E46, 0x4031, {0xAA, 0x14, 0xAE, 0xA7, 0x8C, 0x96, 0x85, 0xD8}};
}

RawStore::RawStore(const std::string& path) {
    // FULLMUTEX makes SQLite serialize the use of this connection across threads.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    sqlite3_busy_timeout(db, 10000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(
        "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);"
        "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
        "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);");
    findKey = Prepare("SELECT id FROM keys WHERE parent = ? AND fold = ?");
    addKey = Prepare("INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, 0)");
    // The upsert keeps an existing value's row and its stored name spelling, replacing only its
    // type and data.
    putValue = Prepare(
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    getValue = Prepare("SELECT data FROM vals WHERE key = ? AND fold = ?");
    // Only the children of the given key are deleted, with their values. Deeper descendants are
    // not reached.
    dropValues = Prepare("DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE parent = ?)");
    dropKeys = Prepare("DELETE FROM keys WHERE parent = ?");
    children = Prepare("SELECT id, name FROM keys WHERE parent = ? ORDER BY fold");
    // The provider's root, "SOFTWARE\Norvane\VexarionDirectory2.0", below a root of the hive.
    Exec("BEGIN");
    // Starting from parent 0, each AddKey returns the new id into root, so root ends as the id of
    // the last of the four keys.
    root = 0;
    for (const char16_t* part : {u"HKEY_LOCAL_MACHINE", u"SOFTWARE", u"Norvane", u"VexarionDirectory2.0"})
        AddKey(root, part, &root);
    Exec("COMMIT");
}

RawStore::~RawStore() {
    for (sqlite3_stmt* stmt : {findKey, addKey, putValue, getValue, dropValues, dropKeys, children})
        sqlite3_finalize(stmt);
    sqlite3_close(db);
}

sqlite3_stmt* RawStore::Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return stmt;
}

bool RawStore::Exec(const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RawStore::FindKey(int64_t parent, const std::u16string& name, int64_t* id) {
    sqlite3_bind_int64(findKey, 1, parent);
    const std::string fold = registry::FoldKey(name);
    BindBlob(findKey, 2, fold.data(), fold.size());
    const bool found = sqlite3_step(findKey) == SQLITE_ROW;
    // Matching uses the folded name, so a lookup differing only in case finds the same key.
    if (found) *id = sqlite3_column_int64(findKey, 0);
    sqlite3_reset(findKey);
    return found;
}

bool RawStore::AddKey(int64_t parent, const std::u16string& name, int64_t* id) {
    sqlite3_bind_int64(addKey, 1, parent);
    BindName(addKey, 2, name);
    if (!Step(addKey)) return false;
    *id = sqlite3_last_insert_rowid(db);
    return true;
}

bool RawStore::PutValue(int64_t key, const Value& value) {
    sqlite3_bind_int64(putValue, 1, key);
    BindName(putValue, 2, value.name);
    sqlite3_bind_int64(putValue, 4, value.type);
    BindBlob(putValue, 5, value.data.data(), value.data.size());
    return Step(putValue);
}

bool RawStore::GetValue(int64_t key, const std::u16string& name, std::vector<uint8_t>* data) {
    sqlite3_bind_int64(getValue, 1, key);
    const std::string fold = registry::FoldKey(name);
    BindBlob(getValue, 2, fold.data(), fold.size());
    const bool found = sqlite3_step(getValue) == SQLITE_ROW;
    if (found) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(getValue, 0));
        data->assign(p, p + sqlite3_column_bytes(getValue, 0));
    }
    sqlite3_reset(getValue);
    return found;
}

bool RawStore::Save(int64_t index) {
    if (!Exec("BEGIN IMMEDIATE")) return false;
    int64_t entity = 0;
    // The entity key is reused when present and added otherwise, so a second Save of the same
    // index does not hit the unique index.
    bool ok = FindKey(root, GuidName(index), &entity) || AddKey(root, GuidName(index), &entity);
    const uint8_t stamp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Value header[] = {{u"Type", kRegDword, Dword(19)},
                            {u"Name", kRegSz, Text(u"Directory group")},
                            {u"NameTimestamp", kRegBinary, {stamp, stamp + 8}},
                            {u"ListVersion", kRegBinary, {stamp, stamp + 8}},
                            {u"Version", kRegDword, Dword(0x0002014F)}};
    for (const Value& v : header) ok = ok && PutValue(entity, v);
    sqlite3_bind_int64(dropValues, 1, entity);
    sqlite3_bind_int64(dropKeys, 1, entity);
    // Values go first because their DELETE finds the child keys through a subquery on keys, which
    // would match nothing once dropKeys had run.
    ok = ok && Step(dropValues) && Step(dropKeys);
    // The loop stops at the first failure, and ok then leads to ROLLBACK.
    for (int i = 0; ok && i < kEntriesPerList; ++i) {
        int64_t entry = 0;
        ok = AddKey(entity, EntryName(i), &entry) && PutValue(entry, {u"IP", kRegSz, Text(u"10.0.0.1")}) &&
             PutValue(entry, {u"Port", kRegDword, Dword(7999)}) &&
             PutValue(entry, {u"ConnectionType", kRegDword, Dword(0)}) &&
             PutValue(entry, {u"Priority", kRegDword, Dword(static_cast<uint32_t>(i))});
    }
    if (ok) return Exec("COMMIT");
    Exec("ROLLBACK");
    return false;
}

bool RawStore::Load(int64_t index) {
    if (!Exec("BEGIN")) return false;
    int64_t entity = 0;
    std::vector<uint8_t> data;
    bool ok = FindKey(root, GuidName(index), &entity);
    for (const char16_t* name : {u"Version", u"Type", u"Name", u"NameTimestamp", u"ListVersion"})
        ok = ok && GetValue(entity, name, &data);
    std::vector<int64_t> entries;
    sqlite3_bind_int64(children, 1, entity);
    while (ok && sqlite3_step(children) == SQLITE_ROW) entries.push_back(sqlite3_column_int64(children, 0));
    sqlite3_reset(children);
    for (int64_t entry : entries)
        for (const char16_t* name : {u"IP", u"Port", u"ConnectionType", u"Priority"})
            ok = ok && GetValue(entry, name, &data);
    Exec("COMMIT");
    // Load succeeds only if the entity key and every value were found and the entity has exactly
    // kEntriesPerList entries.
    return ok && entries.size() == kEntriesPerList;
}

bool RawStore::Enumerate(TGuidList& guids) {
    // The list is cleared first, so it is empty if BEGIN fails.
    guids.Clear();
    if (!Exec("BEGIN")) return false;
    sqlite3_bind_int64(children, 1, root);
    std::u16string name;
    while (sqlite3_step(children) == SQLITE_ROW) {
        const auto* p = static_cast<const char16_t*>(sqlite3_column_blob(children, 1));
        name.assign(p, static_cast<size_t>(sqlite3_column_bytes(children, 1)) / 2);
        TGuid guid;
        // Child names that do not parse as a GUID, or that parse to the null GUID, are skipped.
        if (guid.FromString(name.c_str()) && !guid.IsNull()) guids.Append(*guid.GetGuid());
    }
    sqlite3_reset(children);
    return Exec("COMMIT");
}

}  // namespace store_bench
