/*
 * Stores each entity as rows of one WITHOUT ROWID table keyed by the folded full path of each
 * value. Save replaces an entity by deleting one key range and inserting its rows, and Load reads
 * it back with one range query. Both bound that range by the entity key from registry::FoldKey
 * followed by a folded separator, and both count every statement they run in statements, keeping
 * the per-call difference in lastStatements. Prepared statements are made once in the constructor
 * and reset after each step so they can be reused.
 */
#include "bench/raw_path_store.h"

#include <cstring>
#include <vector>

#include "bench/raw_sqlite_store.h"
#include "core/guid.h"
#include "core/string_ex.h"
#include "platform/registry/registry_name.h"

namespace store_bench {
namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr const char16_t* kRoot = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\VexarionDirectory2.0\\";

std::u16string EntityPath(int64_t index) {
    TStringEx text;
    TGuid::FormatText(text, TGuid(EntityGuid(index)));
    return kRoot + std::u16string(static_cast<const WCHAR*>(text));
}

// The statement is reset right after stepping so the next call can bind and step it again. Both
// DONE and ROW count as success.
bool Step(sqlite3_stmt* stmt, uint64_t& statements) {
    ++statements;
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// The folded separator and the code unit after it: a key's range is [key "\", key "]").
void AppendSeparator(std::string& fold, char16_t separator) {
    // The code unit is appended as two bytes, high byte first. For '\\' (0x5C) that is 00 5C, and
    // the upper bound uses 0x5D. Every path that continues the entity key with a separator then
    // falls in the half-open range between them, provided the fold lays out its units this way.
    fold.push_back(static_cast<char>(separator >> 8));
    fold.push_back(static_cast<char>(separator & 0xFF));
}

std::vector<uint8_t> Text(const std::u16string& s) {
    std::vector<uint8_t> d((s.size() + 1) * 2, 0);
    std::memcpy(d.data(), s.data(), s.size() * 2);
    return d;
}

std::vector<uint8_t> Dword(uint32_t v) {
    std::vector<uint8_t> d(4);
    // The value is copied in host byte order.
    std::memcpy(d.data(), &v, 4);
    return d;
}

}  // namespace

std::vector<PathRow> PriorityListRows() {
    const std::vector<uint8_t> stamp = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<PathRow> rows = {{u"Type", kRegDword, Dword(19)},
                                 {u"Name", kRegSz, Text(u"Directory group")},
                                 {u"NameTimestamp", kRegBinary, stamp},
                                 {u"ListVersion", kRegBinary, stamp},
                                 {u"Version", kRegDword, Dword(0x0002014F)}};
    for (uint32_t i = 0; i < static_cast<uint32_t>(kEntriesPerList); ++i) {
        // The folder name takes one character from u'0'+i. For i=3 the folder is "SYS-003\\", and
        // its four values become "SYS-003\\IP" and so on.
        const std::u16string folder = u"SYS-00" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\\";
        rows.push_back({folder + u"IP", kRegSz, Text(u"10.0.0.1")});
        rows.push_back({folder + u"Port", kRegDword, Dword(7999)});
        rows.push_back({folder + u"ConnectionType", kRegDword, Dword(0)});
        rows.push_back({folder + u"Priority", kRegDword, Dword(i)});
    }
    return rows;
}

RawPathStore::RawPathStore(const std::string& path, std::vector<PathRow> rows) : rows(std::move(rows)) {
    // NOMUTEX opens the connection without SQLite's own serialization, so one thread at a time
    // must use this store.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_busy_timeout(db, 10000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    // WITHOUT ROWID makes path the table's own B-tree key. A range of paths is therefore one
    // contiguous scan.
    Exec(
        "CREATE TABLE vals(path BLOB PRIMARY KEY, name BLOB NOT NULL, type INTEGER NOT NULL,"
        " data BLOB NOT NULL) WITHOUT ROWID");
    sqlite3_prepare_v3(db, "INSERT OR REPLACE INTO vals(path, name, type, data) VALUES(?, ?, ?, ?)", -1,
                       SQLITE_PREPARE_PERSISTENT, &put, nullptr);
    sqlite3_prepare_v3(db, "SELECT path, name, type, data FROM vals WHERE path >= ? AND path < ?", -1,
                       SQLITE_PREPARE_PERSISTENT, &range, nullptr);
    sqlite3_prepare_v3(db, "DELETE FROM vals WHERE path >= ? AND path < ?", -1, SQLITE_PREPARE_PERSISTENT,
                       &drop, nullptr);
    sqlite3_prepare_v3(db, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &begin, nullptr);
    sqlite3_prepare_v3(db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit, nullptr);
}

RawPathStore::~RawPathStore() {
    // Every prepared statement is finalized before closing, because sqlite3_close refuses to close
    // a connection that still has unfinalized statements.
    for (sqlite3_stmt* stmt : {put, range, drop, begin, commit}) sqlite3_finalize(stmt);
    sqlite3_close(db);
}

bool RawPathStore::Exec(const char* sql) {
    ++statements;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string RawPathStore::EntityKey(int64_t index) const {
    return registry::FoldKey(EntityPath(index));
}

bool RawPathStore::Put(const std::u16string& path, uint32_t type, const void* data, size_t size) {
    const std::string fold = registry::FoldKey(path);
    // The stored name is the text after the last backslash. With no backslash, rfind gives npos,
    // +1 wraps to 0, and the whole path is the name.
    const size_t cut = path.rfind(u'\\') + 1;
    // SQLITE_STATIC is enough here because fold and path outlive the Step below, which runs before
    // this function returns.
    sqlite3_bind_blob64(put, 1, fold.data(), fold.size(), SQLITE_STATIC);
    sqlite3_bind_blob64(put, 2, path.data() + cut, (path.size() - cut) * 2, SQLITE_STATIC);
    sqlite3_bind_int64(put, 3, type);
    sqlite3_bind_blob64(put, 4, data, size, SQLITE_STATIC);
    return Step(put, statements);
}

bool RawPathStore::Save(int64_t index) {
    const uint64_t start = statements;
    // IMMEDIATE takes the write lock at BEGIN, so the delete and the inserts cannot be refused
    // halfway through by another writer.
    if (!Exec("BEGIN IMMEDIATE")) return false;
    const std::u16string entity = EntityPath(index) + u"\\";
    std::string low = registry::FoldKey(EntityPath(index)), high = low;
    AppendSeparator(low, u'\\');
    AppendSeparator(high, u'\\' + 1);
    sqlite3_bind_blob64(drop, 1, low.data(), low.size(), SQLITE_STATIC);
    sqlite3_bind_blob64(drop, 2, high.data(), high.size(), SQLITE_STATIC);
    // Deleting the whole range first removes rows the new set no longer has. A plain INSERT OR
    // REPLACE would leave them behind.
    bool ok = Step(drop, statements);
    for (const PathRow& row : rows) ok = ok && Put(entity + row.path, row.type, row.data.data(), row.data.size());
    if (ok) {
        ok = Exec("COMMIT");
        // For R rows a successful Save counts BEGIN, the delete, R inserts and COMMIT, which is
        // R+3. A failed Save leaves lastStatements as it was.
        lastStatements = statements - start;
        return ok;
    }
    Exec("ROLLBACK");
    return false;
}

bool RawPathStore::Load(int64_t index) {
    const uint64_t start = statements;
    // This is a plain, deferred BEGIN, since a read takes no write lock.
    if (!Step(begin, statements)) return false;
    std::string low = EntityKey(index), high = low;
    AppendSeparator(low, u'\\');
    AppendSeparator(high, u'\\' + 1);
    sqlite3_bind_blob64(range, 1, low.data(), low.size(), SQLITE_STATIC);
    sqlite3_bind_blob64(range, 2, high.data(), high.size(), SQLITE_STATIC);
    struct Row {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    std::vector<Row> read;
    // The range query is counted once, however many rows it steps through, so a successful Load
    // counts three statements.
    ++statements;
    while (sqlite3_step(range) == SQLITE_ROW) {
        const auto* name = static_cast<const char16_t*>(sqlite3_column_blob(range, 1));
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(range, 3));
        read.push_back({std::u16string(name, static_cast<size_t>(sqlite3_column_bytes(range, 1)) / 2),
                        static_cast<uint32_t>(sqlite3_column_int64(range, 2)),
                        std::vector<uint8_t>(data, data + sqlite3_column_bytes(range, 3))});
    }
    sqlite3_reset(range);
    if (!Step(commit, statements)) return false;
    lastStatements = statements - start;
    // Only the number of rows is checked, not their names or contents.
    return read.size() == rows.size();
}

}  // namespace store_bench
