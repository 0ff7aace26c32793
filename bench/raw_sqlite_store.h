// The same rows as a saved priority-list entity, written and read straight through SQLite: the yardstick
// the registry store is measured against in bench_store.
//
// One database file in the hive's schema, the hive's journal and synchronous settings, prepared
// statements kept for the whole run, one transaction per entity. An entity is the key "{GUID}" below a
// root key, holding Type, Name, NameTimestamp, ListVersion and Version, and five entry keys of four
// values each: the 31 rows the registry provider writes for it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/guid_list.h"

namespace store_bench {

inline constexpr int kEntriesPerList = 5;

// The GUID of the index-th entity of a run.
GUID EntityGuid(int64_t index);

class RawStore {
public:
    // A fresh database file at path.
    explicit RawStore(const std::string& path);
    ~RawStore();
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    // Writes (or rewrites) the entity's rows in one transaction.
    bool Save(int64_t index);
    // Reads the entity's rows back in one transaction; false when any is missing.
    bool Load(int64_t index);
    // The GUIDs of every stored entity, in the registry's order.
    bool Enumerate(TGuidList& guids);

private:
    struct Value {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };

    sqlite3_stmt* Prepare(const char* sql);
    bool Exec(const char* sql);
    bool FindKey(int64_t parent, const std::u16string& name, int64_t* id);
    bool AddKey(int64_t parent, const std::u16string& name, int64_t* id);
    bool PutValue(int64_t key, const Value& value);
    bool GetValue(int64_t key, const std::u16string& name, std::vector<uint8_t>* data);

    sqlite3* db = nullptr;
    int64_t root = 0;
    sqlite3_stmt* findKey = nullptr;
    sqlite3_stmt* addKey = nullptr;
    sqlite3_stmt* putValue = nullptr;
    sqlite3_stmt* getValue = nullptr;
    sqlite3_stmt* dropValues = nullptr;
    sqlite3_stmt* dropKeys = nullptr;
    sqlite3_stmt* children = nullptr;
};

}  // namespace store_bench
