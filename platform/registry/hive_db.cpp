#include "platform/registry/hive_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/system_time.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_name.h"

namespace registry {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

LONG MapError(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
            return ERROR_CANTWRITE;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// Write times follow the calendar clock that the rest of the system reads, so tests can hold it still.
int64_t NowTicks() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// One use of a cached statement: bindings in, rows out, reset when it goes.
class Query {
public:
    Query(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Query() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Int(int64_t v) {
        sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    Query& Blob(const void* data, size_t size) {
        if (size == 0)
            sqlite3_bind_zeroblob(stmt_, ++index_, 0);
        else
            sqlite3_bind_blob64(stmt_, ++index_, data, size, SQLITE_TRANSIENT);
        return *this;
    }
    Query& Name(std::u16string_view name) { return Blob(name.data(), name.size() * sizeof(WCHAR)); }
    Query& Fold(std::u16string_view name) {
        fold_ = FoldKey(name);
        return Blob(fold_.data(), fold_.size());
    }

    // ERROR_SUCCESS with a row, ERROR_FILE_NOT_FOUND without one, else the error.
    LONG Row() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return ERROR_SUCCESS;
        if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
        return MapError(rc);
    }
    LONG Run() {
        int rc = sqlite3_step(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : MapError(rc);
    }

    int64_t ColumnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::u16string ColumnName(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i)) / sizeof(WCHAR);
        std::u16string s(n, u'\0');
        if (n) std::memcpy(s.data(), p, n * sizeof(WCHAR));
        return s;
    }
    std::vector<BYTE> ColumnBytes(int i) const {
        const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, i));
        size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
        return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

    // A row of (name, type, data).
    void ValueRow(StoredValue* value) const {
        value->name = ColumnName(0);
        value->type = static_cast<DWORD>(ColumnInt(1));
        value->data = ColumnBytes(2);
    }

private:
    sqlite3_stmt* stmt_;
    int index_ = 0;
    std::string fold_;
};

}  // namespace

HiveDb::HiveDb(sqlite3* db) : db_(db), owner_(getpid()) {}

HiveDb::~HiveDb() {
    if (!db_) return;
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close(db_);
}

std::unique_ptr<HiveDb> HiveDb::Open(const std::string& path, LONG* error) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    std::unique_ptr<HiveDb> db(new HiveDb(raw));
    if (rc != SQLITE_OK) {
        *error = MapError(rc);
        return nullptr;
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    LONG err = db->Exec("PRAGMA journal_mode=WAL");
    if (err == ERROR_SUCCESS) err = db->Exec("PRAGMA synchronous=NORMAL");
    if (err == ERROR_SUCCESS) err = db->CreateSchema();
    if (err != ERROR_SUCCESS) {
        *error = err;
        return nullptr;
    }
    return db;
}

bool HiveDb::InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

LONG HiveDb::Exec(const char* sql) { return MapError(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

sqlite3_stmt* HiveDb::Prepare(const char* sql, LONG* error) {
    for (auto& entry : statements_)
        if (entry.first == sql) return entry.second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        *error = MapError(rc);
        return nullptr;
    }
    statements_.emplace_back(sql, stmt);
    return stmt;
}

LONG HiveDb::CreateSchema() {
    static const char* const kVersion = "PRAGMA user_version";
    auto version = [&](LONG* err) -> int64_t {
        sqlite3_stmt* stmt = Prepare(kVersion, err);
        if (!stmt) return -1;
        Query q(stmt);
        *err = q.Row();
        return *err == ERROR_SUCCESS ? q.ColumnInt(0) : -1;
    };
    LONG err = ERROR_SUCCESS;
    int64_t v = version(&err);
    if (err != ERROR_SUCCESS) return err;
    if (v == kSchemaVersion) return ERROR_SUCCESS;
    if (v != 0) return ERROR_BADDB;
    if ((err = Exec("BEGIN IMMEDIATE")) != ERROR_SUCCESS) return err;
    v = version(&err);
    if (err == ERROR_SUCCESS && v == 0) {
        err = Exec(
            "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
            " fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
            "CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);"
            "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
            " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
            "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);"
            "PRAGMA user_version=1");
        static const char16_t* const kRoots[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                                 u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"};
        static const char* const kInsertRoot = "INSERT INTO keys(id, parent, name, fold) VALUES(?, 0, ?, ?)";
        for (KeyId id = kRootClassesRoot; err == ERROR_SUCCESS && id <= kRootCurrentConfig; ++id) {
            sqlite3_stmt* stmt = Prepare(kInsertRoot, &err);
            if (!stmt) break;
            std::u16string_view name = kRoots[id - 1];
            err = Query(stmt).Int(id).Name(name).Fold(name).Run();
        }
    } else if (err == ERROR_SUCCESS && v != kSchemaVersion) {
        err = ERROR_BADDB;
    }
    if (err == ERROR_SUCCESS) err = Exec("COMMIT");
    if (err != ERROR_SUCCESS) Exec("ROLLBACK");
    // The cached statements were prepared against the old schema; drop them.
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    statements_.clear();
    return err;
}

LONG HiveDb::Touch(KeyId key) {
    static const char* const kSql = "UPDATE keys SET written = ? WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    return stmt ? Query(stmt).Int(NowTicks()).Int(key).Run() : err;
}

LONG HiveDb::CheckKey(KeyId key) {
    static const char* const kSql = "SELECT 1 FROM keys WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    err = Query(stmt).Int(key).Row();
    return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
}

LONG HiveDb::FindChild(KeyId parent, std::u16string_view name, KeyId* child) {
    static const char* const kSql = "SELECT id FROM keys WHERE parent = ? AND fold = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    err = q.Int(parent).Fold(name).Row();
    if (err == ERROR_SUCCESS) *child = q.ColumnInt(0);
    return err;
}

LONG HiveDb::CreateChild(KeyId parent, std::u16string_view name, KeyId* child) {
    static const char* const kSql = "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    err = Query(stmt).Int(parent).Name(name).Fold(name).Int(NowTicks()).Run();
    if (err != ERROR_SUCCESS) return err;
    *child = sqlite3_last_insert_rowid(db_);
    return Touch(parent);
}

LONG HiveDb::DeleteKey(KeyId key) {
    static const char* const kParent = "SELECT parent FROM keys WHERE id = ?";
    static const char* const kHasChild = "SELECT 1 FROM keys WHERE parent = ? LIMIT 1";
    static const char* const kDropValues = "DELETE FROM vals WHERE key = ?";
    static const char* const kDropKey = "DELETE FROM keys WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    KeyId parent = 0;
    {
        sqlite3_stmt* stmt = Prepare(kParent, &err);
        if (!stmt) return err;
        Query q(stmt);
        if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
        parent = q.ColumnInt(0);
    }
    if (parent == 0) return ERROR_ACCESS_DENIED;
    {
        sqlite3_stmt* stmt = Prepare(kHasChild, &err);
        if (!stmt) return err;
        err = Query(stmt).Int(key).Row();
        if (err == ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
        if (err != ERROR_FILE_NOT_FOUND) return err;
    }
    for (const char* sql : {kDropValues, kDropKey}) {
        sqlite3_stmt* stmt = Prepare(sql, &err);
        if (!stmt) return err;
        if ((err = Query(stmt).Int(key).Run()) != ERROR_SUCCESS) return err;
    }
    return Touch(parent);
}

LONG HiveDb::ChildAt(KeyId parent, DWORD index, std::u16string* name, int64_t* written) {
    static const char* const kSql = "SELECT name, written FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    err = q.Int(parent).Int(index).Row();
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;
    if (err != ERROR_SUCCESS) return err;
    *name = q.ColumnName(0);
    *written = q.ColumnInt(1);
    return ERROR_SUCCESS;
}

LONG HiveDb::Info(KeyId key, KeyInfo* info) {
    static const char* const kKeys =
        "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?";
    static const char* const kValues =
        "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) FROM vals WHERE key = ?";
    static const char* const kWritten = "SELECT written FROM keys WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kKeys, &err);
    if (!stmt) return err;
    {
        Query q(stmt);
        if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err;
        info->sub_keys = static_cast<DWORD>(q.ColumnInt(0));
        info->max_sub_key_name = static_cast<DWORD>(q.ColumnInt(1) / 2);
    }
    if (!(stmt = Prepare(kValues, &err))) return err;
    {
        Query q(stmt);
        if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err;
        info->values = static_cast<DWORD>(q.ColumnInt(0));
        info->max_value_name = static_cast<DWORD>(q.ColumnInt(1) / 2);
        info->max_value_data = static_cast<DWORD>(q.ColumnInt(2));
    }
    if (!(stmt = Prepare(kWritten, &err))) return err;
    Query q(stmt);
    if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
    info->written = q.ColumnInt(0);
    return ERROR_SUCCESS;
}

LONG HiveDb::GetValue(KeyId key, std::u16string_view name, StoredValue* value) {
    static const char* const kSql = "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    if ((err = q.Int(key).Fold(name).Row()) != ERROR_SUCCESS) return err;
    q.ValueRow(value);
    return ERROR_SUCCESS;
}

LONG HiveDb::ValueAt(KeyId key, DWORD index, StoredValue* value) {
    static const char* const kSql = "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    err = q.Int(key).Int(index).Row();
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;
    if (err != ERROR_SUCCESS) return err;
    q.ValueRow(value);
    return ERROR_SUCCESS;
}

LONG HiveDb::SetValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    // An update keeps the value's row, and so its place in the enumeration.
    static const char* const kUpdate = "UPDATE vals SET type = ?, data = ? WHERE key = ? AND fold = ?";
    static const char* const kInsert = "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kUpdate, &err);
    if (!stmt) return err;
    if ((err = Query(stmt).Int(type).Blob(data, size).Int(key).Fold(name).Run()) != ERROR_SUCCESS) return err;
    if (sqlite3_changes(db_) == 0) {
        if (!(stmt = Prepare(kInsert, &err))) return err;
        if ((err = Query(stmt).Int(key).Name(name).Fold(name).Int(type).Blob(data, size).Run()) != ERROR_SUCCESS)
            return err;
    }
    return Touch(key);
}

LONG HiveDb::DeleteValue(KeyId key, std::u16string_view name) {
    static const char* const kSql = "DELETE FROM vals WHERE key = ? AND fold = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    if ((err = Query(stmt).Int(key).Fold(name).Run()) != ERROR_SUCCESS) return err;
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    return Touch(key);
}

}  // namespace registry
