// Rows that can be changed: a single-table SELECT read with each row's rowid, and the writes by that key.
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/ado/ado_codes.h"
#include "platform/ado/name_compare.h"
#include "platform/ado/session.h"
#include "platform/ado/sqlite_value.h"

namespace ado::detail {
namespace {

constexpr const char16_t* kNotOneTable =
    u"The rows cannot be changed: only a SELECT of columns of one table, with no join, sub-query, "
    u"compound or computed column, can be.";
constexpr const char16_t* kRowGone =
    u"Row cannot be located for updating. Some values may have been changed since it was last read.";

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

std::u16string Text16(const void* p) {
    return p ? std::u16string(static_cast<const char16_t*>(p)) : std::u16string();
}

bool IsIdentifierChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

bool IsBlankTail(const void* tail) {
    for (auto p = static_cast<const char16_t*>(tail); p && *p; ++p)
        if (*p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n' && *p != u';') return false;
    return true;
}

// The text after a leading "SELECT" keyword, or nothing when the text is no plain SELECT.
std::optional<std::u16string_view> AfterSelect(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    constexpr std::u16string_view kSelect = u"SELECT";
    if (text.size() - i < kSelect.size() || !EqualsNoCase(text.substr(i, kSelect.size()), kSelect))
        return std::nullopt;
    i += kSelect.size();
    if (i < text.size() && IsIdentifierChar(text[i])) return std::nullopt;
    return text.substr(i);
}

std::u16string Quoted(std::u16string_view name) {
    std::u16string out = u"\"";
    for (char16_t c : name) {
        out += c;
        if (c == u'"') out += c;
    }
    return out + u"\"";
}

ColumnAffinity AffinityOf(std::u16string type) {
    for (char16_t& c : type)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    auto has = [&](std::u16string_view part) { return type.find(part) != std::u16string::npos; };
    if (has(u"INT")) return ColumnAffinity::Integer;
    if (has(u"CHAR") || has(u"CLOB") || has(u"TEXT")) return ColumnAffinity::Text;
    if (has(u"BLOB")) return ColumnAffinity::Blob;
    if (type.empty()) return ColumnAffinity::Any;
    if (has(u"REAL") || has(u"FLOA") || has(u"DOUB")) return ColumnAffinity::Real;
    return ColumnAffinity::Numeric;
}

// What the statement reads, as SQLite's authorizer reports it while the statement is prepared.
struct Reads {
    int selects = 0;
    bool other = false;
    std::set<std::pair<std::string, std::string>> tables;  // (database, table)
};

int Observe(void* user, int action, const char* a, const char*, const char* database, const char*) {
    auto* reads = static_cast<Reads*>(user);
    if (action == SQLITE_SELECT)
        ++reads->selects;
    else if (action == SQLITE_READ)
        reads->tables.emplace(database ? database : "", a ? a : "");
    else if (action != SQLITE_FUNCTION)
        reads->other = true;
    return SQLITE_OK;
}

// Prepares "SELECT rowid, <rest of text>" and answers it when its rows are those of one table of the
// main database, each with its rowid first; fills table with the table and its columns. Null otherwise,
// with table->refusal set. Nothing is run.
Statement PrepareKeyed(sqlite3* db, std::u16string_view text, KeyedTable* table) {
    Statement none(nullptr, sqlite3_finalize);
    const std::optional<std::u16string_view> rest = AfterSelect(text);
    if (!rest) {
        table->refusal = u"The rows cannot be changed: only the rows of a SELECT can be.";
        return none;
    }
    const std::u16string keyed = u"SELECT rowid," + std::u16string(*rest);
    Reads reads;
    sqlite3_stmt* raw = nullptr;
    const void* tail = nullptr;
    sqlite3_set_authorizer(db, Observe, &reads);
    const int rc = sqlite3_prepare16_v2(db, keyed.c_str(),
                                        static_cast<int>((keyed.size() + 1) * sizeof(char16_t)), &raw, &tail);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    Statement stmt(raw, sqlite3_finalize);
    const int columns = stmt ? sqlite3_column_count(stmt.get()) : 0;
    if (rc != SQLITE_OK || !stmt || !IsBlankTail(tail) || !sqlite3_stmt_readonly(stmt.get()) ||
        reads.selects != 1 || reads.other || reads.tables.size() != 1 ||
        reads.tables.begin()->first != "main" || columns < 2) {
        table->refusal = kNotOneTable;
        return none;
    }
    const std::string& name = reads.tables.begin()->second;
    if (sqlite3_strnicmp(name.c_str(), "sqlite_", 7) == 0) {
        table->refusal = u"The rows cannot be changed: they are the server's own.";
        return none;
    }
    // The first column must be the table's rowid: a table without one, or with a column of that name,
    // has no key to find a row again.
    const char* type = nullptr;
    int primaryKey = 0;
    if (sqlite3_table_column_metadata(db, "main", name.c_str(), "rowid", &type, nullptr, nullptr, &primaryKey,
                                      nullptr) != SQLITE_OK ||
        !primaryKey || !type || sqlite3_stricmp(type, "INTEGER") != 0) {
        table->refusal = u"The rows cannot be changed: their table has no rowid to find a row by.";
        return none;
    }
    table->name = Text16(sqlite3_column_table_name16(stmt.get(), 0));
    for (int i = 0; i < columns; ++i) {
        const std::u16string origin = Text16(sqlite3_column_origin_name16(stmt.get(), i));
        const char* database = sqlite3_column_database_name(stmt.get(), i);
        const char* from = sqlite3_column_table_name(stmt.get(), i);
        if (origin.empty() || !database || std::string(database) != "main" || !from || name != from) {
            *table = KeyedTable();
            table->refusal = kNotOneTable;
            return none;
        }
        if (i == 0) continue;
        for (const std::u16string& seen : table->columns)
            if (EqualsNoCase(seen, origin)) {
                *table = KeyedTable();
                table->refusal = u"The rows cannot be changed: a column of the table comes twice.";
                return none;
            }
        table->columns.push_back(origin);
        table->affinities.push_back(AffinityOf(Text16(sqlite3_column_decltype16(stmt.get(), i))));
    }
    return stmt;
}

// The statement of one write and its parameters; it answers the row's rowid and columns as stored.
std::pair<std::u16string, std::vector<Value>> WriteStatement(const KeyedTable& table, const RowWrite& write) {
    const std::u16string target = u"main." + Quoted(table.name);
    std::u16string stored = u"rowid";
    for (const std::u16string& column : table.columns) stored += u", " + Quoted(column);
    const Value key = Value::Integer(ValueKind::I8, write.key);
    std::u16string names, marks, sets;
    for (size_t i = 0; i < write.columns.size(); ++i) {
        const std::u16string name = Quoted(table.columns.at(write.columns[i]));
        names += (i ? u", " : u"") + name;
        marks += i ? u", ?" : u"?";
        sets += (i ? u", " : u"") + name + u" = ?";
    }
    std::vector<Value> parameters = write.values;
    switch (write.kind) {
        case RowWrite::Kind::Insert:
            if (write.columns.empty())
                return {u"INSERT INTO " + target + u" DEFAULT VALUES RETURNING " + stored, {}};
            return {
                u"INSERT INTO " + target + u" (" + names + u") VALUES (" + marks + u") RETURNING " + stored,
                parameters};
        case RowWrite::Kind::Update:
            parameters.push_back(key);
            if (write.columns.empty())
                return {u"SELECT " + stored + u" FROM " + target + u" WHERE rowid = ?", parameters};
            return {u"UPDATE " + target + u" SET " + sets + u" WHERE rowid = ? RETURNING " + stored,
                    parameters};
        case RowWrite::Kind::Delete:
            return {u"DELETE FROM " + target + u" WHERE rowid = ? RETURNING rowid", {key}};
    }
    return {};
}

}  // namespace

HRESULT Session::RunKeyed(std::u16string_view text, const std::vector<Value>& parameters, KeyedRowset* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = KeyedRowset();
    const HRESULT ready = Ready(text, parameters);
    if (FAILED(ready)) return ready;
    Statement stmt = PrepareKeyed(db_, text, &out->table);
    if (!stmt) return RunStatements({std::u16string(text)}, parameters, true, nullptr, &out->rowset);

    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt.get())) != parameters.size()) {
        out->table = KeyedTable();
        return Fail(DB_E_ERRORSINCOMMAND, u"The command has another number of parameters.");
    }
    int rc = SQLITE_OK;
    for (size_t i = 0; i < parameters.size(); ++i)
        if ((rc = Bind(stmt.get(), static_cast<int>(i + 1), parameters[i])) != SQLITE_OK) {
            out->table = KeyedTable();
            return FailSqlite(rc);
        }
    const int columns = sqlite3_column_count(stmt.get());
    for (int i = 1; i < columns; ++i)
        out->rowset.columns.push_back(Text16(sqlite3_column_name16(stmt.get(), i)));
    std::set<int64_t> seen;
    bool repeated = false;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const int64_t key = sqlite3_column_int64(stmt.get(), 0);
        repeated |= !seen.insert(key).second;
        out->keys.push_back(key);
        std::vector<Value> row;
        row.reserve(columns - 1);
        for (int i = 1; i < columns; ++i) row.push_back(Column(stmt.get(), i));
        out->rowset.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        *out = KeyedRowset();
        return FailSqlite(rc);
    }
    if (repeated) {
        // A row met twice (a cross join with a table without rowid) could be changed from either copy.
        out->table = KeyedTable();
        out->table.refusal = u"The rows cannot be changed: a row of the table comes more than once.";
        out->keys.clear();
    }
    return S_OK;
}

HRESULT Session::WriteRow(const std::u16string& sql, const std::vector<Value>& parameters,
                          RowWritten* written) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare16_v2(db_, sql.c_str(), static_cast<int>((sql.size() + 1) * sizeof(char16_t)),
                                  &raw, nullptr);
    Statement stmt(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) return FailSqlite(rc);
    for (size_t i = 0; i < parameters.size(); ++i)
        if ((rc = Bind(stmt.get(), static_cast<int>(i + 1), parameters[i])) != SQLITE_OK)
            return FailSqlite(rc);
    bool found = false;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        found = true;
        written->key = sqlite3_column_int64(stmt.get(), 0);
        written->stored.clear();
        for (int i = 1; i < sqlite3_column_count(stmt.get()); ++i)
            written->stored.push_back(Column(stmt.get(), i));
    }
    if (rc != SQLITE_DONE) return FailSqlite(rc);
    if (!found) return Fail(DB_E_CONCURRENCYVIOLATION, kRowGone);
    return S_OK;
}

HRESULT Session::WriteRows(const KeyedTable& table, const std::vector<RowWrite>& writes,
                           std::vector<RowWritten>* written) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (written) written->clear();
    if (!db_) return adErrObjectClosed;
    if (table.name.empty()) return Fail(adErrFeatureNotAvailable, table.refusal);
    std::vector<RowWritten> results(writes.size());
    // One savepoint around them all: it is the transaction itself outside BeginTrans.
    auto undo = [&](HRESULT hr) {
        sqlite3_exec(db_, "ROLLBACK TO ado_rows", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE ado_rows", nullptr, nullptr, nullptr);
        return hr;
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        const auto [sql, parameters] = WriteStatement(table, writes[i]);
        const HRESULT ready = Ready(sql, parameters);
        if (FAILED(ready)) return i == 0 ? ready : undo(ready);
        if (i == 0) {
            const int rc = sqlite3_exec(db_, "SAVEPOINT ado_rows", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) return FailSqlite(rc);
        }
        const HRESULT hr = WriteRow(sql, parameters, &results[i]);
        if (FAILED(hr)) return undo(hr);
        if (writes[i].kind == RowWrite::Kind::Delete) results[i] = RowWritten();
    }
    if (!writes.empty()) {
        const int rc = sqlite3_exec(db_, "RELEASE ado_rows", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return undo(FailSqlite(rc));
    }
    if (written) *written = std::move(results);
    return S_OK;
}

}  // namespace ado::detail
