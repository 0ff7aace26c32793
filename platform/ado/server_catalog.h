// The server side of the ADO stand-in: a catalog is one SQLite database file holding the configuration
// schema, and the stored procedures are fixed statements that take their values as bound parameters only.
//
// Schema (created with the file, UTF-16 text, WAL journal):
// - EntityConfig: one row per entity header. Name, Description, EntityType, Guid, ParentGuid, RemoteGuid,
//   ApplicationGuid, IsRunning, timestampIsRunning, timestampRemoteGuid, timestampParentGuid,
//   timestampApplicationGuid, timestampDescription, timestampName, Created (its default, the time of the
//   insert). Guid is unique.
// - ConfigValues: one row per folder (Type 0) or value (Type 1 Int, 2 Str, 3 Bin) of an entity: Guid,
//   Keyname (the folder path, empty for the root), ValueName, IsFolder, Type, ValueInt, ValueStr, ValueBin;
//   exactly the value column of its type is set. A folder and a value of one name are two rows.
// - EntityVersion: Guid, Version.
// GUIDs compare equal without regard to case (never with LIKE); names compare by code unit.
//
// Procedures (names compare without case; parameters in this order):
//   spGetConfigValues (guid)            rows Keyname, ValueName, Type, ValueInt, IntSize, ValueStr, StrSize,
//                                       ValueBin, BinSize (sizes in bytes: 4, UTF-16 bytes, bytes; 0 for
//                                       other types)
//   spSetValue (guid, keyname, valuename, type, valueInt, valueStr, valueBin)
//                                       inserts or replaces the row of that folder or value
//   spDeleteFolder (guid, parent, name) deletes the folder row parent\name and every row inside it
//   spDeleteEntity (guid)               deletes the entity's values, header and version
//   spGetEntityConfig (guid)            the entity's EntityConfig row
//   spReadVersion (guid)                row Version
//   spWriteVersion (guid, version)      inserts or replaces the version
//   spGetChangeStamp ()                 row ChangeStamp: a number that changes exactly when another
//                                       connection has committed a change to the catalog since this
//                                       connection last read it (this connection's own commits leave it)
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace ado::server {

// How long a statement waits for another connection's lock unless the connection sets its own time.
inline constexpr int kLockWaitMs = 10000;

struct Procedure {
    std::u16string_view name;
    int parameters;
    std::vector<const char16_t*> statements;
};

// The procedure of that name, or null.
const Procedure* FindProcedure(std::u16string_view name);

// Opens the database file (creating the file and its schema when missing) with the server's settings.
// SQLITE_OK with *db set, or an SQLite error code with *db null.
int OpenCatalog(const std::string& path, sqlite3** db);

}  // namespace ado::server
