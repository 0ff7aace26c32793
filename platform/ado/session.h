// One connection's session with the server: the SQLite handle of its catalog, its transaction, its errors
// and whether the server is still reachable. Connections, commands and recordsets of the stand-in share
// it; every call takes its lock, so a session is safe to reach from any thread (ADO's objects themselves
// are used by one thread at a time).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ado_value.h"
#include "platform/base/types.h"

struct sqlite3;

namespace ado {

// One entry of a connection's Errors collection.
struct Error {
    HRESULT number = 0;
    std::u16string description;
    std::u16string source;
};

// The rows a statement answers, fetched whole when it runs.
struct Rowset {
    std::vector<std::u16string> columns;
    std::vector<std::vector<Value>> rows;
};

// What a column of a table takes, by its declared type as SQLite reads it: Integer (a type naming "INT"),
// Text ("CHAR", "CLOB", "TEXT"), Blob ("BLOB"), Real ("REAL", "FLOA", "DOUB"), Numeric (any other), Any
// (no type).
enum class ColumnAffinity { Integer, Text, Blob, Real, Numeric, Any };

// The table the rows of a single-table SELECT come from, so that they can be changed by their key.
struct KeyedTable {
    std::u16string name;  // empty: the rows cannot be changed, for the reason in refusal
    std::u16string refusal;
    std::vector<std::u16string> columns;  // the table's column behind each column of the rows
    std::vector<ColumnAffinity> affinities;
    // The columns of the table's primary and unique keys that the rows do not show. They are read with
    // each row, so that a row another connection put under the same rowid is not taken for the one read.
    std::vector<std::u16string> keyColumns;
};

// Rows and, when they can be changed, the table, each row's key (its rowid) and each row's values of
// the table's keyColumns.
struct KeyedRowset {
    Rowset rowset;
    KeyedTable table;
    std::vector<int64_t> keys;
    std::vector<std::vector<Value>> keyValues;
};

// One change of a row of a KeyedTable. columns index KeyedTable::columns; values go with them.
struct RowWrite {
    enum class Kind { Insert, Update, Delete } kind = Kind::Update;
    int64_t key = 0;  // Update, Delete
    std::vector<size_t> columns;
    std::vector<Value> values;
    // Update, Delete: what the row held when it was read, the value of each column of the rows and then of
    // each of KeyedTable::keyColumns. The row is changed only while it still holds every one of them.
    std::vector<Value> read;
};

// What a written row holds now: its key, the stored value of every column of the rows, as a new read of
// it hands them out, and of every key column (a Delete leaves all empty).
struct RowWritten {
    int64_t key = 0;
    std::vector<Value> stored;
    std::vector<Value> keyValues;
};

namespace detail {

class StatementCache;

class Session {
public:
    // Opens the catalog the connection string names. Null with *error set on failure.
    static std::shared_ptr<Session> Open(std::u16string_view connectionString, Error* error);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs text (one statement) or a stored procedure with its parameters bound in order. *affected: the
    // rows changed, or -1 when nothing was written. rows (when not null) receives the rows of the last
    // statement that answers any; rows->columns stays empty when none does. A procedure runs whole or not
    // at all.
    HRESULT Run(LONG commandType, std::u16string_view text, const std::vector<Value>& parameters,
                LONG* affected, Rowset* rows);
    HRESULT Begin();
    // A commit that fails rolls the transaction back: nothing of it is kept.
    HRESULT Commit();
    HRESULT Rollback();
    // Closes the handle; an open transaction is rolled back. Later calls fail with adErrObjectClosed.
    void Close();
    bool IsOpen();

    // Runs text (one statement) as Run does and answers its rows, the same rows in the same order. When the
    // text is a SELECT of columns of one table (no join, sub-query, compound or computed column; no
    // grouping, aggregate or DISTINCT, whose rows each stand for several; the table has a rowid and no
    // column shadows it; not one of SQLite's own; no row comes twice), out->table names it and out->keys
    // and out->keyValues hold each row's rowid and key values, read by the same statement with those
    // columns added after the caller's own; otherwise out->table.refusal says why the rows cannot be
    // changed. Nothing runs beyond the statement itself and the look-ups of the schema it needs.
    HRESULT RunKeyed(std::u16string_view text, const std::vector<Value>& parameters, KeyedRowset* out);
    // Writes the changes in order, whole or not at all: an Insert takes the given columns (the others their
    // defaults), an Update sets the given columns of the row with its key, a Delete removes it. An Update or
    // Delete whose row is gone, or no longer holds what RowWrite::read says (numbers by value, text by
    // its code units), fails with DB_E_CONCURRENCYVIOLATION. Each write counts as one statement for the
    // seams. written (when not null) receives one RowWritten per write, re-read after it.
    HRESULT WriteRows(const KeyedTable& table, const std::vector<RowWrite>& writes,
                      std::vector<RowWritten>* written);

    std::vector<Error> Errors();
    void ClearErrors();
    // Replaces the collection with this error, as a failed call does, and answers its number.
    HRESULT Report(HRESULT number, std::u16string description);
    // How long a statement waits for another session's lock: seconds, or 0 for the server's own bound.
    void SetLockWait(LONG seconds);

    // The server drops the session: its transaction is rolled back, later calls fail as on a broken
    // network.
    void Lose();
    // With full, the catalog's file may not grow any more as this session writes: a write that needs
    // another page fails as on a full disk. Without, it grows again.
    void LimitGrowth(bool full);

private:
    explicit Session(sqlite3* db);
    // Checks that the session can run a statement and counts it for the fault seam; S_OK to go on.
    HRESULT Admit(std::u16string_view text, const std::vector<Value>& parameters);
    // Admit, and refuses every statement of a transaction the server rolled back by itself.
    HRESULT Ready(std::u16string_view text, const std::vector<Value>& parameters);
    // Runs the statement of one write of WriteRows, which must answer the rowid of the row it wrote, and
    // reads that row again.
    HRESULT WriteRow(const KeyedTable& table, const RowWrite& write, const std::u16string& sql,
                     const std::vector<Value>& parameters, RowWritten* written);
    HRESULT Fail(HRESULT number, std::u16string description);
    HRESULT FailSqlite(int rc);
    HRESULT RunStatements(const std::vector<std::u16string>& statements, const std::vector<Value>& parameters,
                          bool exactParameters, LONG* affected, Rowset* rows);

    std::mutex mutex_;
    sqlite3* db_;
    // The statements of commands and procedures, prepared once for all their runs.
    std::unique_ptr<StatementCache> statements_;
    bool lost_ = false;
    bool transaction_ = false;
    std::vector<Error> errors_;
};

}  // namespace detail
}  // namespace ado
