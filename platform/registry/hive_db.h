// One SQLite connection to a hive file, with the hive's schema and its key and value queries.
//
// A hive holds a tree of keys (five roots, ids kRootClassesRoot..kRootCurrentConfig) and the values of each
// key. Keys never reuse an id, so a handle on a deleted key never lands on a new one. Used by one thread at
// a time; the caller brackets the queries in a transaction (see Hive).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace registry {

using KeyId = int64_t;
inline constexpr KeyId kRootClassesRoot = 1;
inline constexpr KeyId kRootCurrentUser = 2;
inline constexpr KeyId kRootLocalMachine = 3;
inline constexpr KeyId kRootUsers = 4;
inline constexpr KeyId kRootCurrentConfig = 5;

struct StoredValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct KeyInfo {
    DWORD sub_keys = 0;
    DWORD max_sub_key_name = 0;
    DWORD values = 0;
    DWORD max_value_name = 0;
    DWORD max_value_data = 0;
    int64_t written = 0;  // 100-ns ticks since 1601
};

class HiveDb {
public:
    // Opens (creating when missing) the hive file and its schema. Null with *error set on failure.
    static std::unique_ptr<HiveDb> Open(const std::string& path, LONG* error);
    ~HiveDb();
    HiveDb(const HiveDb&) = delete;
    HiveDb& operator=(const HiveDb&) = delete;

    // The process that opened the connection; a child of fork must not use it.
    pid_t Owner() const { return owner_; }
    // Abandons the connection without closing it (it belongs to the parent of a fork).
    void Abandon() { db_ = nullptr; }

    LONG Exec(const char* sql);
    // Inside a transaction opened with Exec; false once SQLite has rolled it back on its own (as it may
    // after a full disk or an I/O error).
    bool InTransaction() const;

    LONG CheckKey(KeyId key);
    LONG FindChild(KeyId parent, std::u16string_view name, KeyId* child);
    LONG CreateChild(KeyId parent, std::u16string_view name, KeyId* child);
    LONG DeleteKey(KeyId key);
    LONG ChildAt(KeyId parent, DWORD index, std::u16string* name, int64_t* written);
    LONG Info(KeyId key, KeyInfo* info);

    LONG GetValue(KeyId key, std::u16string_view name, StoredValue* value);
    LONG ValueAt(KeyId key, DWORD index, StoredValue* value);
    LONG SetValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size);
    LONG DeleteValue(KeyId key, std::u16string_view name);

private:
    explicit HiveDb(sqlite3* db);
    sqlite3_stmt* Prepare(const char* sql, LONG* error);
    LONG CreateSchema();
    LONG Touch(KeyId key);

    sqlite3* db_;
    pid_t owner_;
    std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;
};

}  // namespace registry
