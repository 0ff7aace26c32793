// Rows that can be changed: a single-table SELECT read with each row's rowid, and the writes by that key.
#include <sqlite3.h>

#include <functional>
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

// The words of a statement that matter here, outside quotes, brackets and comments: where its result
// columns end (the first FROM outside parentheses; npos when there is none) and whether it has GROUP BY,
// HAVING or DISTINCT. For a text of one SELECT only, so every such word is that SELECT's own; SQLite
// reserves all four, so none of them can be a bare name.
struct SelectWords {
    size_t from = std::u16string_view::npos;
    bool grouped = false;
};

SelectWords WordsOf(std::u16string_view text) {
    SelectWords words;
    const size_t n = text.size();
    int depth = 0;
    size_t i = 0;
    while (i < n) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < n ? text[i + 1] : u'\0';
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            // A quote doubled inside stands for itself; brackets have no escape.
            const char16_t close = c == u'[' ? u']' : c;
            for (++i; i < n; ++i)
                if (text[i] == close) {
                    if (close != u']' && i + 1 < n && text[i + 1] == close)
                        ++i;
                    else
                        break;
                }
            ++i;
        } else if (c == u'-' && next == u'-') {
            i = text.find(u'\n', i);
        } else if (c == u'/' && next == u'*') {
            i = text.find(u"*/", i + 2);
            if (i != std::u16string_view::npos) i += 2;
        } else if (IsIdentifierChar(c)) {
            size_t end = i;
            while (end < n && IsIdentifierChar(text[end])) ++end;
            const std::u16string_view word = text.substr(i, end - i);
            if (depth == 0 && words.from == std::u16string_view::npos && EqualsNoCase(word, u"FROM"))
                words.from = i;
            if (EqualsNoCase(word, u"GROUP") || EqualsNoCase(word, u"HAVING") ||
                EqualsNoCase(word, u"DISTINCT"))
                words.grouped = true;
            i = end;
        } else {
            depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
            ++i;
        }
    }
    return words;
}

Statement Prepare(sqlite3* db, const std::u16string& text, const void** tail) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare16_v2(db, text.c_str(),
                                        static_cast<int>((text.size() + 1) * sizeof(char16_t)), &raw, tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        raw = nullptr;
    }
    return Statement(raw, sqlite3_finalize);
}

// The columns of the table's primary key and of its other unique keys, in the table's order: what tells
// one of its rows from another, besides the rowid (an INTEGER PRIMARY KEY is the rowid itself).
std::vector<std::u16string> KeyColumnsOf(sqlite3* db, const std::string& table) {
    std::vector<std::u16string> key;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT c.name FROM pragma_table_info(?1, 'main') AS c WHERE c.name IN ("
                           " SELECT k.name FROM pragma_index_list(?1, 'main') AS i,"
                           " pragma_index_info(i.name, 'main') AS k WHERE i.\"unique\" AND NOT i.partial)"
                           " ORDER BY c.cid",
                           -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return key;
    }
    Statement stmt(raw, sqlite3_finalize);
    sqlite3_bind_text(stmt.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        key.push_back(Text16(sqlite3_column_text16(stmt.get(), 0)));
    return key;
}

// Whether the statement answers the columns of the rows, then the rowid, then the key columns, all of the
// table: the caller's text has changed nothing of what was added, and no change of the schema since.
bool KeyedColumns(sqlite3_stmt* stmt, const KeyedTable& table) {
    const size_t columns = table.columns.size();
    const size_t all = columns + 1 + table.keyColumns.size();
    if (sqlite3_column_count(stmt) != static_cast<int>(all)) return false;
    for (size_t i = 0; i < all; ++i) {
        const void* from = sqlite3_column_table_name16(stmt, static_cast<int>(i));
        const std::u16string origin = Text16(sqlite3_column_origin_name16(stmt, static_cast<int>(i)));
        const std::u16string& expected = i < columns    ? table.columns[i]
                                         : i == columns ? origin  // "rowid", or the column that is it
                                                        : table.keyColumns[i - columns - 1];
        if (!from || Text16(from) != table.name || origin.empty() || !EqualsNoCase(origin, expected))
            return false;
    }
    return true;
}

// Prepares the caller's SELECT with the table's rowid and its key columns that it does not show added
// after its own columns, so that positions in ORDER BY keep their meaning, and answers it when its rows
// are those of one table of the main database, each row once; fills table with the table and its
// columns. Null otherwise, with table->refusal set. Nothing is run.
Statement PrepareKeyed(sqlite3* db, std::u16string_view text, KeyedTable* table) {
    Statement none(nullptr, sqlite3_finalize);
    if (!AfterSelect(text)) {
        table->refusal = u"The rows cannot be changed: only the rows of a SELECT can be.";
        return none;
    }
    // The caller's text itself decides what the rows are: one that does not prepare, say with an ORDER BY
    // position past its own columns, must not be made valid by the columns added. It is prepared on the
    // schema as it is now: a statement run first loads another connection's change of it.
    sqlite3_exec(db, "SELECT 1 FROM main.sqlite_schema LIMIT 0", nullptr, nullptr, nullptr);
    const std::u16string own(text);
    Reads reads;
    const void* tail = nullptr;
    sqlite3_set_authorizer(db, Observe, &reads);
    Statement stmt = Prepare(db, own, &tail);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    const int columns = stmt ? sqlite3_column_count(stmt.get()) : 0;
    if (!stmt || !IsBlankTail(tail) || !sqlite3_stmt_readonly(stmt.get()) || reads.selects != 1 ||
        reads.other || reads.tables.size() != 1 || reads.tables.begin()->first != "main" || columns < 1) {
        table->refusal = kNotOneTable;
        return none;
    }
    const std::string& name = reads.tables.begin()->second;
    if (sqlite3_strnicmp(name.c_str(), "sqlite_", 7) == 0) {
        table->refusal = u"The rows cannot be changed: they are the server's own.";
        return none;
    }
    // A table without a rowid, or with a column of that name, has no key to find a row again.
    const char* type = nullptr;
    int primaryKey = 0;
    if (sqlite3_table_column_metadata(db, "main", name.c_str(), "rowid", &type, nullptr, nullptr, &primaryKey,
                                      nullptr) != SQLITE_OK ||
        !primaryKey || !type || sqlite3_stricmp(type, "INTEGER") != 0) {
        table->refusal = u"The rows cannot be changed: their table has no rowid to find a row by.";
        return none;
    }
    auto refuse = [&](const char16_t* why) {
        *table = KeyedTable();
        table->refusal = why;
        return Statement(nullptr, sqlite3_finalize);
    };
    table->name = Text16(sqlite3_column_table_name16(stmt.get(), 0));
    for (int i = 0; i < columns; ++i) {
        const std::u16string origin = Text16(sqlite3_column_origin_name16(stmt.get(), i));
        const char* database = sqlite3_column_database_name(stmt.get(), i);
        const char* from = sqlite3_column_table_name(stmt.get(), i);
        if (origin.empty() || !database || std::string(database) != "main" || !from || name != from)
            return refuse(kNotOneTable);
        for (const std::u16string& seen : table->columns)
            if (EqualsNoCase(seen, origin))
                return refuse(u"The rows cannot be changed: a column of the table comes twice.");
        table->columns.push_back(origin);
        table->affinities.push_back(AffinityOf(Text16(sqlite3_column_decltype16(stmt.get(), i))));
    }
    const SelectWords words = WordsOf(text);
    if (words.grouped)
        return refuse(
            u"The rows cannot be changed: a grouped, aggregated or DISTINCT select has rows that "
            u"each stand for several rows of its table.");
    if (words.from == std::u16string_view::npos) return refuse(kNotOneTable);
    for (std::u16string& column : KeyColumnsOf(db, name)) {
        bool shown = false;
        for (const std::u16string& seen : table->columns) shown |= EqualsNoCase(seen, column);
        if (!shown) table->keyColumns.push_back(std::move(column));
    }

    std::u16string keyed(text.substr(0, words.from));
    keyed += u" , rowid";
    for (const std::u16string& column : table->keyColumns) keyed += u", " + Quoted(column);
    keyed += u" ";
    keyed += text.substr(words.from);
    stmt = Prepare(db, keyed, &tail);
    if (!stmt || !IsBlankTail(tail) || !KeyedColumns(stmt.get(), *table)) return refuse(kNotOneTable);
    return stmt;
}

// " AND" and the check of each value read, in the order of RowWrite::read: numbers compare by value, and
// text by its code units (the column's own collation could take a changed text for the one read).
std::u16string ReadChecks(const KeyedTable& table) {
    std::u16string checks;
    for (const auto* names : {&table.columns, &table.keyColumns})
        for (const std::u16string& column : *names)
            checks += u" AND +" + Quoted(column) + u" IS ? COLLATE BINARY";
    return checks;
}

// The columns a row is read again by after it was written: the rowid, every column of the rows, every
// key column.
std::u16string StoredColumns(const KeyedTable& table) {
    std::u16string stored = u"rowid";
    for (const auto* names : {&table.columns, &table.keyColumns})
        for (const std::u16string& column : *names) stored += u", " + Quoted(column);
    return stored;
}

// The statement of one write and its parameters; it answers the rowid of the row it wrote.
std::pair<std::u16string, std::vector<Value>> WriteStatement(const KeyedTable& table, const RowWrite& write) {
    const std::u16string target = u"main." + Quoted(table.name);
    const Value key = Value::Integer(ValueKind::I8, write.key);
    std::u16string names, marks, sets;
    for (size_t i = 0; i < write.columns.size(); ++i) {
        const std::u16string name = Quoted(table.columns.at(write.columns[i]));
        names += (i ? u", " : u"") + name;
        marks += i ? u", ?" : u"?";
        sets += (i ? u", " : u"") + name + u" = ?";
    }
    std::vector<Value> parameters = write.values;
    if (write.kind == RowWrite::Kind::Insert) {
        if (write.columns.empty()) return {u"INSERT INTO " + target + u" DEFAULT VALUES RETURNING rowid", {}};
        return {u"INSERT INTO " + target + u" (" + names + u") VALUES (" + marks + u") RETURNING rowid",
                parameters};
    }
    const std::u16string where = u" WHERE rowid = ?" + ReadChecks(table);
    if (write.kind == RowWrite::Kind::Delete) parameters.clear();
    parameters.push_back(key);
    parameters.insert(parameters.end(), write.read.begin(), write.read.end());
    if (write.kind == RowWrite::Kind::Delete)
        return {u"DELETE FROM " + target + where + u" RETURNING rowid", parameters};
    if (write.columns.empty()) return {u"SELECT rowid FROM " + target + where, parameters};
    return {u"UPDATE " + target + u" SET " + sets + where + u" RETURNING rowid", parameters};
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
    // The caller's columns, then the rowid, then the key columns it does not show; checked again after the
    // first step, which prepares the statement again when another connection changed the schema meanwhile.
    rc = sqlite3_step(stmt.get());
    if ((rc == SQLITE_ROW || rc == SQLITE_DONE) && !KeyedColumns(stmt.get(), out->table)) {
        stmt.reset();
        out->table = KeyedTable();
        out->table.refusal = kNotOneTable;
        return RunStatements({std::u16string(text)}, parameters, true, nullptr, &out->rowset);
    }
    const int columns = static_cast<int>(out->table.columns.size());
    const int all = sqlite3_column_count(stmt.get());
    for (int i = 0; i < columns; ++i)
        out->rowset.columns.push_back(Text16(sqlite3_column_name16(stmt.get(), i)));
    std::set<int64_t> seen;
    bool repeated = false;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.get())) {
        const int64_t key = sqlite3_column_int64(stmt.get(), columns);
        repeated |= !seen.insert(key).second;
        out->keys.push_back(key);
        std::vector<Value> row, keyValues;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) row.push_back(Column(stmt.get(), i));
        for (int i = columns + 1; i < all; ++i) keyValues.push_back(Column(stmt.get(), i));
        out->rowset.rows.push_back(std::move(row));
        out->keyValues.push_back(std::move(keyValues));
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
        out->keyValues.clear();
    }
    return S_OK;
}

HRESULT Session::WriteRow(const KeyedTable& table, const RowWrite& write, const std::u16string& sql,
                          const std::vector<Value>& parameters, RowWritten* written) {
    // Runs one statement, handing each row it answers to row; *found tells whether there was one.
    auto run = [&](const std::u16string& text, const std::vector<Value>& bound, bool* found,
                   const std::function<void(sqlite3_stmt*)>& row) {
        const void* tail = nullptr;
        Statement stmt = Prepare(db_, text, &tail);
        if (!stmt) return FailSqlite(sqlite3_errcode(db_));
        int rc = SQLITE_OK;
        for (size_t i = 0; i < bound.size(); ++i)
            if ((rc = Bind(stmt.get(), static_cast<int>(i + 1), bound[i])) != SQLITE_OK)
                return FailSqlite(rc);
        *found = false;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            *found = true;
            row(stmt.get());
        }
        return rc == SQLITE_DONE ? S_OK : FailSqlite(rc);
    };
    bool found = false;
    HRESULT hr = run(sql, parameters, &found,
                     [&](sqlite3_stmt* stmt) { written->key = sqlite3_column_int64(stmt, 0); });
    if (FAILED(hr)) return hr;
    if (!found) return Fail(DB_E_CONCURRENCYVIOLATION, kRowGone);
    if (write.kind == RowWrite::Kind::Delete) return S_OK;
    // The row as a read of it answers, defaults and the column's own type included: what RETURNING
    // answers for the columns does not always follow the column's type (a whole number in a REAL column
    // comes back as an integer).
    const size_t columns = table.columns.size();
    hr = run(u"SELECT " + StoredColumns(table) + u" FROM main." + Quoted(table.name) + u" WHERE rowid = ?",
             {Value::Integer(ValueKind::I8, written->key)}, &found, [&](sqlite3_stmt* stmt) {
                 written->stored.clear();
                 written->keyValues.clear();
                 for (int i = 1; i < sqlite3_column_count(stmt); ++i)
                     (static_cast<size_t>(i) <= columns ? written->stored : written->keyValues)
                         .push_back(Column(stmt, i));
             });
    if (FAILED(hr)) return hr;
    return found ? S_OK : Fail(DB_E_CONCURRENCYVIOLATION, kRowGone);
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
        const HRESULT hr = WriteRow(table, writes[i], sql, parameters, &results[i]);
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
