// TSqlConfigStore: one entity's configuration in the SQL Server configuration database, on the connection
// its provider lends it, inside the provider's transaction (sql_config_database.h).
//
// The entity's header is its row of EntityConfig, its folders and values are rows read and written by
// the stored procedures (platform/ado/server_catalog.h); every value travels as a parameter.
//
// Caches: the first operation that needs a value loads all value rows of the entity with one query;
// reads are answered from that cache, each write goes to the database first and enters the cache only
// when the database reports a changed row, and a write equal to the cached value is not sent. The header
// and the schema version have one-entry caches of their own. A folder and a value of one name are
// separate entries. A cache that cannot be loaded stays stale: reads find nothing, writes still go to the
// database uncached, and each later operation tries the load again.
//
// Beyond the store contract (config_store.h):
// - Folder paths are at most 255 characters; a longer one fails every operation that would create or
//   delete it.
// - EnumSubFolders lists in code-unit order; EnumValues lists the Int values, then the Str values, then
//   the Bin values, each group in code-unit order.
// - GetValueSize: 4 for Int, the UTF-16 bytes of a Str (no terminator), the length of a Bin.
// - GetEntityConfig answers 1 only when every column of the header row was read.
// - Each write of a path creates its missing folders from the top down, walking up only to the first
//   folder the cache holds.
//
// A store is used by the one thread that holds its provider's connection; it is not locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/entity.h"
#include "persistence/store/config_store.h"

class TSqlConfigConnection;

// One folder or value row of the cache.
struct TConfigValueRecord {
    uint32_t Type = 0;
    uint32_t ValueInt = 0;
    std::u16string ValueStr;
    std::vector<uint8_t> ValueBin;
    uint32_t Size = 0;  // the database's measure; 0 for a folder
};

class TSqlConfigStore : public TConfigStore {
public:
    explicit TSqlConfigStore(const TGuid& guid);

    using TConfigStore::CreateFolder;

    uint32_t GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) override;
    uint32_t SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) override;
    uint32_t GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) override;
    uint32_t SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) override;
    uint32_t GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer, uint32_t* size) override;
    uint32_t SetBinary(const WCHAR* folder, const WCHAR* name, const void* data, uint32_t size) override;
    uint32_t GetEntityConfig(TEntity& entity) override;
    uint32_t SetEntityConfig(const TEntity& entity) override;
    uint32_t GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) override;
    uint32_t CreateFolder(const WCHAR* parent, const WCHAR* name) override;
    uint32_t EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) override;
    uint32_t DeleteFolder(const WCHAR* folder) override;
    uint32_t EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) override;
    uint32_t GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) override;
    uint32_t DeleteEntity() override;
    uint32_t ReadVersion(uint32_t* version) override;
    uint32_t WriteVersion(const uint32_t* version) override;
    uint32_t IsSql() const override { return 1; }

    // The provider lends its connection for a unit of work (null takes it back).
    void Lend(TSqlConfigConnection* lent) { connection = lent; }
    TSqlConfigConnection* GetConnection() const { return connection; }
    // Forgets all three caches: the next operations read from the database again.
    void DropCaches();

private:
    // (Keyname, ValueName, is a folder): code-unit order, as the enumerations hand names out.
    using Key = std::tuple<std::u16string, std::u16string, bool>;

    bool EnsureLoaded();
    bool Load();
    // The value cache is stale: the next operation that needs it loads it again.
    void DropValues() {
        stale = true;
        values.clear();
    }
    const TConfigValueRecord* Find(const std::u16string& folder, const WCHAR* name, bool isFolder) const;
    bool FolderExists(const std::u16string& path) const;
    // Makes the folder and its missing parents exist.
    bool MakeFolder(const std::u16string& path);
    bool CreateFolderRow(const std::u16string& parent, const std::u16string& leaf);
    // Deletes parent\name with its sub-folders (children first).
    bool DeleteTree(const std::u16string& parent, const std::u16string& name);
    std::vector<std::u16string> SubFolderNames(const std::u16string& folder) const;
    uint32_t Write(const WCHAR* folder, const WCHAR* name, TConfigValueRecord record);
    uint32_t HandOut(const std::vector<std::u16string>& list, WCHAR**& names, uint32_t* count) const;

    TSqlConfigConnection* connection = nullptr;
    TStringEx guidText;
    bool stale = true;
    std::map<Key, TConfigValueRecord> values;
    bool versionCached = false;
    uint32_t cachedVersion = 0;
    std::unique_ptr<TEntity> cachedHeader;  // null while not cached
};
