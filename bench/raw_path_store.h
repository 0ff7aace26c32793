// The rows of a saved priority-list entity in the plainest SQLite form: one table keyed by each value's
// full path, so that an entity is one range of the primary key. The second yardstick of bench_store: what
// reading an entity costs when SQLite does nothing but hand the rows out (one range query per entity).
//
// A row's key is the folded form of "<entity key>\[<folder>\]<value name>" (registry::FoldKey: names
// compare without case, as in the hive); the hive's journal and synchronous settings; prepared statements
// kept for the whole run; one transaction per entity.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace store_bench {

class RawPathStore {
public:
    // A fresh database file at path.
    explicit RawPathStore(const std::string& path);
    ~RawPathStore();
    RawPathStore(const RawPathStore&) = delete;
    RawPathStore& operator=(const RawPathStore&) = delete;

    // Writes (or rewrites) the entity's 31 rows in one transaction.
    bool Save(int64_t index);
    // Reads the entity's rows back, names and data copied out, in one transaction; false unless all 31
    // are there.
    bool Load(int64_t index);

private:
    bool Exec(const char* sql);
    bool Put(const std::u16string& path, uint32_t type, const void* data, size_t size);
    // The folded key of the entity's own key, and the bounds of its range.
    std::string EntityKey(int64_t index) const;

    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* range = nullptr;
    sqlite3_stmt* drop = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
};

}  // namespace store_bench
