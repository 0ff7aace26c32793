// The rows of a saved entity in the plainest SQLite form: one table keyed by each value's full path, so
// that an entity is one range of the primary key. The second yardstick of bench_store: what reading an
// entity costs when SQLite does nothing but hand the rows out (one range query per entity).
//
// A row's key is the folded form of "<entity key>\[<folder>\]<value name>" (registry::FoldKey: names
// compare without case, as in the hive); the hive's journal and synchronous settings; prepared statements
// kept for the whole run; one transaction per entity.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace store_bench {

// One value of an entity: its path below the entity's key ("Name", "SYS-000\IP"), type and bytes.
struct PathRow {
    std::u16string path;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// The 31 rows of the priority list that bench_store saves (raw_sqlite_store.h).
std::vector<PathRow> PriorityListRows();

class RawPathStore {
public:
    // A fresh database file at path, for entities holding these rows.
    RawPathStore(const std::string& path, std::vector<PathRow> rows);
    ~RawPathStore();
    RawPathStore(const RawPathStore&) = delete;
    RawPathStore& operator=(const RawPathStore&) = delete;

    // Writes (or rewrites) the entity's rows in one transaction.
    bool Save(int64_t index);
    // Reads the entity's rows back, names and data copied out, in one transaction; false unless all of
    // them are there.
    bool Load(int64_t index);
    // The SQL statements the last Save or Load ran.
    double StatementsPerEntity() const { return static_cast<double>(lastStatements); }

private:
    bool Exec(const char* sql);
    bool Put(const std::u16string& path, uint32_t type, const void* data, size_t size);
    // The folded key of the entity's own key, and the bounds of its range.
    std::string EntityKey(int64_t index) const;

    std::vector<PathRow> rows;
    uint64_t statements = 0;
    uint64_t lastStatements = 0;
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* range = nullptr;
    sqlite3_stmt* drop = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
};

}  // namespace store_bench
