#include "platform/ado/server_catalog.h"

#include <sqlite3.h>

#include "platform/ado/name_compare.h"

namespace ado::server {
namespace {

// Written to user_version with the schema; a file that already reads this number is taken as
// ready, and the schema is not run again.
constexpr int kSchemaVersion = 1;

// The ConfigValues checks tie IsFolder to Type 0 and allow exactly the value column of the row's
// Type to be non-NULL. The primary key includes IsFolder, so a folder and a value of one name are
// two rows. Every Guid column uses COLLATE NOCASE, so UNIQUE, the keys and the WHERE clauses match
// a GUID in any case.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS EntityConfig ("
    " Name TEXT NOT NULL DEFAULT '',"
    " Description TEXT NOT NULL DEFAULT '',"
    " EntityType INTEGER NOT NULL DEFAULT 254,"
    " Guid TEXT NOT NULL COLLATE NOCASE UNIQUE,"
    " ParentGuid TEXT NOT NULL DEFAULT '',"
    " RemoteGuid TEXT NOT NULL DEFAULT '',"
    " ApplicationGuid TEXT NOT NULL DEFAULT '',"
    " IsRunning INTEGER NOT NULL DEFAULT 0,"
    " timestampIsRunning BLOB, timestampRemoteGuid BLOB, timestampParentGuid BLOB,"
    " timestampApplicationGuid BLOB, timestampDescription BLOB, timestampName BLOB,"
    " Created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TABLE IF NOT EXISTS ConfigValues ("
    " Guid TEXT NOT NULL COLLATE NOCASE,"
    " Keyname TEXT NOT NULL,"
    " ValueName TEXT NOT NULL,"
    " IsFolder INTEGER NOT NULL CHECK (IsFolder = (Type = 0)),"
    " Type INTEGER NOT NULL CHECK (Type BETWEEN 0 AND 3),"
    " ValueInt INTEGER, ValueStr TEXT, ValueBin BLOB,"
    " CHECK ((Type = 0 AND ValueInt IS NULL AND ValueStr IS NULL AND ValueBin IS NULL)"
    "     OR (Type = 1 AND ValueInt IS NOT NULL AND ValueStr IS NULL AND ValueBin IS NULL)"
    "     OR (Type = 2 AND ValueInt IS NULL AND ValueStr IS NOT NULL AND ValueBin IS NULL)"
    "     OR (Type = 3 AND ValueInt IS NULL AND ValueStr IS NULL AND ValueBin IS NOT NULL)),"
    " PRIMARY KEY (Guid, Keyname, ValueName, IsFolder));"
    "CREATE TABLE IF NOT EXISTS EntityVersion ("
    " Guid TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,"
    " Version INTEGER NOT NULL);";

// The folder parent\name (name alone at the root), and every path below it by its bytes, so that no
// character of a name can act as a pattern.
constexpr const char16_t* kDeleteFolder =
    u"WITH Target(Path) AS (SELECT CASE WHEN ?2 = '' THEN ?3 ELSE ?2 || '\\' || ?3 END),"
    u" Below(Prefix) AS (SELECT CAST(Path || '\\' AS BLOB) FROM Target)"
    u" DELETE FROM ConfigValues WHERE Guid = ?1 AND ("
    u"  (Keyname = ?2 AND ValueName = ?3 AND IsFolder = 1)"
    u"  OR Keyname = (SELECT Path FROM Target)"
    u"  OR substr(CAST(Keyname AS BLOB), 1, length((SELECT Prefix FROM Below))) = (SELECT Prefix FROM "
    u"Below))";

// Session::Run requires exactly the listed count of values, and a multi-statement entry such as
// spDeleteEntity runs inside one savepoint. spSetValue derives IsFolder from the type (?4 = 0 is 1
// only for a folder). On a key conflict it replaces the type and all three value columns, so
// turning an Int into a Str also clears ValueInt, as the CHECK requires. StrSize reads the stored
// bytes of the text, so with UTF-16 storage 'ab' gives 4.
const Procedure kProcedures[] = {
    {u"spGetConfigValues",
     1,
     {u"SELECT Keyname, ValueName, Type, ValueInt, CASE WHEN Type = 1 THEN 4 ELSE 0 END AS IntSize,"
      u" ValueStr, CASE WHEN Type = 2 THEN length(CAST(ValueStr AS BLOB)) ELSE 0 END AS StrSize,"
      u" ValueBin, CASE WHEN Type = 3 THEN length(ValueBin) ELSE 0 END AS BinSize"
      u" FROM ConfigValues WHERE Guid = ?1 ORDER BY rowid"}},
    {u"spSetValue",
     7,
     {u"INSERT INTO ConfigValues (Guid, Keyname, ValueName, IsFolder, Type, ValueInt, ValueStr, ValueBin)"
      u" VALUES (?1, ?2, ?3, ?4 = 0, ?4, ?5, ?6, ?7)"
      u" ON CONFLICT (Guid, Keyname, ValueName, IsFolder) DO UPDATE SET Type = excluded.Type,"
      u" ValueInt = excluded.ValueInt, ValueStr = excluded.ValueStr, ValueBin = excluded.ValueBin"}},
    {u"spDeleteFolder", 3, {kDeleteFolder}},
    {u"spDeleteEntity",
     1,
     {u"DELETE FROM ConfigValues WHERE Guid = ?1", u"DELETE FROM EntityConfig WHERE Guid = ?1",
      u"DELETE FROM EntityVersion WHERE Guid = ?1"}},
    {u"spGetEntityConfig",
     1,
     {u"SELECT Name, Description, EntityType, Guid, ParentGuid, RemoteGuid, ApplicationGuid, IsRunning,"
      u" timestampIsRunning, timestampRemoteGuid, timestampParentGuid, timestampApplicationGuid,"
      u" timestampDescription, timestampName, Created FROM EntityConfig WHERE Guid = ?1"}},
    {u"spReadVersion", 1, {u"SELECT Version FROM EntityVersion WHERE Guid = ?1"}},
    {u"spWriteVersion",
     2,
     {u"INSERT INTO EntityVersion (Guid, Version) VALUES (?1, ?2)"
      u" ON CONFLICT (Guid) DO UPDATE SET Version = excluded.Version"}},
    {u"spGetChangeStamp", 0, {u"SELECT data_version AS ChangeStamp FROM pragma_data_version()"}},
};

// Runs one or more SQL statements with no callback and no error text; only the result code reaches
// the caller.
int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int UserVersion(sqlite3* db, int* version) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            *version = sqlite3_column_int(stmt, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

// Any version other than kSchemaVersion, including 0 on a new file, runs the schema and stamps the
// version in one transaction, so a file is never stamped without its tables. A connection that
// waited for the lock behind another that created them meets IF NOT EXISTS and changes nothing.
int CreateSchema(sqlite3* db) {
    int version = 0;
    int rc = UserVersion(db, &version);
    if (rc != SQLITE_OK || version == kSchemaVersion) return rc;
    // Two connections may meet a fresh file at once: the schema goes in under the write lock.
    rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    rc = Exec(db, kSchema);
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA user_version = 1");
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    // This also runs when COMMIT itself failed, so the handle is not left inside an open
    // transaction.
    if (rc != SQLITE_OK) Exec(db, "ROLLBACK");
    return rc;
}

}  // namespace

// A linear search over the fixed table; EqualsNoCase lets spsetvalue find spSetValue.
const Procedure* FindProcedure(std::u16string_view name) {
    for (const Procedure& p : kProcedures)
        if (detail::EqualsNoCase(p.name, name)) return &p;
    return nullptr;
}

// *db is cleared first, so it stays null on every failure.
int OpenCatalog(const std::string& path, sqlite3** db) {
    *db = nullptr;
    sqlite3* handle = nullptr;
    // NOMUTEX leaves serialization to the caller; Session takes its own mutex around each use of
    // the handle.
    int rc = sqlite3_open_v2(path.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // This is the default wait for another connection's lock; Session::SetLockWait can replace it
    // later.
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(handle, kLockWaitMs);
    // The encoding takes effect only on a file without tables; text keeps its UTF-16 code units as bound.
    if (rc == SQLITE_OK) rc = Exec(handle, "PRAGMA encoding = 'UTF-16le'");
    // WAL lets readers go on while one connection writes; NORMAL sync keeps the file consistent
    // but may drop the last commits on a power loss.
    if (rc == SQLITE_OK) rc = Exec(handle, "PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) rc = Exec(handle, "PRAGMA synchronous = NORMAL");
    if (rc == SQLITE_OK) rc = CreateSchema(handle);
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed on any
    // failed step.
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return rc;
    }
    *db = handle;
    return SQLITE_OK;
}

}  // namespace ado::server
