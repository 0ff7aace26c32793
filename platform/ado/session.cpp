/*
 * Owns one SQLite connection to a catalog and runs every command on it under the session's mutex.
 * Run either resolves a stored procedure or takes command text. Ready and Admit refuse a closed,
 * lost or faulted session. RunStatements prepares each statement through the statement cache,
 * binds the values, and fetches every row at once into a Rowset. Bind and Column convert between
 * Value and SQLite storage classes. Fail keeps only the last failure in errors_. Begin, Commit and
 * Rollback track an explicit transaction in transaction_, and compare it with SQLite's autocommit
 * state to notice a rollback SQLite made by itself.
 */
#include "platform/ado/session.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

#include "platform/ado/ado_codes.h"
#include "platform/ado/connection_string.h"
#include "platform/ado/server_catalog.h"
#include "platform/ado/sqlite_value.h"
#include "platform/ado/statement_cache.h"
#include "platform/ado/statement_seams.h"
#include "platform/base/code_page.h"
#include "platform/kernel/state_folder.h"

namespace ado::detail {
namespace {

constexpr const char16_t* kProviderSource = u"Microsoft OLE DB Provider for SQL Server";
// Answered by every call after Lose.
constexpr const char16_t* kNetworkError =
    u"[DBNETLIB][ConnectionWrite (send()).]General network error. Check your network documentation.";
constexpr const char16_t* kNoServer =
    u"[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied.";
// Answered by Ready while SQLite has already ended the session's explicit transaction.
constexpr const char16_t* kTransactionGone =
    u"The current transaction cannot be committed and cannot support operations that write to the log "
    u"file. Roll back the transaction.";

// The connection's message belongs to its most recent SQLite call, so this must run before any
// other call on db. Without a handle, it falls back to SQLite's generic text for the code.
std::u16string SqliteMessage(sqlite3* db, int rc) {
    if (db) {
        const void* text = sqlite3_errmsg16(db);
        if (text) return static_cast<const char16_t*>(text);
    }
    return text::Utf8ToUtf16(sqlite3_errstr(rc));
}

// A null tail counts as blank. Only spaces, tabs, line breaks and semicolons may follow the
// statement, so "SELECT 1; " passes and "SELECT 1; DELETE FROM ConfigValues" does not.
bool IsBlank(const void* tail) {
    for (auto p = static_cast<const char16_t*>(tail); p && *p; ++p)
        if (*p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n' && *p != u';') return false;
    return true;
}

}  // namespace

// Text binds its UTF-16LE bytes, and reals and dates bind as doubles. SQLITE_TRANSIENT makes
// SQLite copy the data, so the Value need not outlive the step.
int Bind(sqlite3_stmt* stmt, int index, const Value& v) {
    switch (v.kind) {
        case ValueKind::Empty:
        case ValueKind::Null:
            return sqlite3_bind_null(stmt, index);
        case ValueKind::Text:
            return sqlite3_bind_text64(stmt, index, reinterpret_cast<const char*>(v.text.data()),
                                       v.text.size() * sizeof(char16_t), SQLITE_TRANSIENT, SQLITE_UTF16LE);
        case ValueKind::Bytes:
            // An empty byte string is a value, not NULL.
            if (v.bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
            return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        case ValueKind::R4:
        case ValueKind::R8:
        case ValueKind::Date:
            return sqlite3_bind_double(stmt, index, v.real);
        case ValueKind::Error:
            // No storage class fits an Error, so the bind fails and RunStatements reports it.
            return SQLITE_MISMATCH;
        default:
            // Every remaining kind binds its integer member.
            return sqlite3_bind_int64(stmt, index, v.integer);
    }
}

// An integer that fits 32 bits reads as I4 and a larger one as I8, so 5 gives I4 and 5000000000
// gives I8. A null pointer, which SQLite gives for an empty blob, yields an empty value rather
// than Null.
Value Column(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            const int64_t n = sqlite3_column_int64(stmt, i);
            return Value::Integer(n >= INT32_MIN && n <= INT32_MAX ? ValueKind::I4 : ValueKind::I8, n);
        }
        case SQLITE_FLOAT:
            return Value::Real(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt, i));
            // The bytes are read after text16, the order SQLite requires for the length to match
            // the converted text; halving gives code units, so 6 bytes give 3.
            const size_t n = static_cast<size_t>(sqlite3_column_bytes16(stmt, i)) / sizeof(char16_t);
            return Value::OfText(p ? std::u16string(p, n) : std::u16string());
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
            const size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
            return Value::OfBytes(p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>());
        }
        default:
            return Value::Null();
    }
}

// A malformed connection string answers DB_E_ERRORSOCCURRED. A catalog that cannot be reached
// answers E_FAIL. Either way the function returns null with *error set. The folders are made
// first, because SQLite creates the file but not the folders above it.
std::shared_ptr<Session> Session::Open(std::u16string_view connectionString, Error* error) {
    CatalogAddress address;
    if (!ParseConnectionString(connectionString, address)) {
        *error = {DB_E_ERRORSOCCURRED, u"Invalid connection string attribute", kProviderSource};
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (!state::MakeFolders(CatalogFolder(address)) ||
        server::OpenCatalog(CatalogPath(address), &db) != SQLITE_OK) {
        *error = {E_FAIL, kNoServer, kProviderSource};
        return nullptr;
    }
    std::shared_ptr<Session> session(new Session(db));
    TrackSession(session);
    return session;
}

// Enough for the procedures and the commands a store sends, which are fixed texts.
constexpr size_t kKeptStatements = 128;

Session::Session(sqlite3* db) : db_(db), statements_(std::make_unique<StatementCache>(db, kKeptStatements)) {}

Session::~Session() {
    Close();
}

// Cached statements are cleared first; otherwise close_v2 would defer the real close until they
// were finalized. A second call finds db_ null and does nothing.
void Session::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return;
    statements_->Clear();
    // Closing rolls back what is still open.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    transaction_ = false;
}

bool Session::IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ != nullptr;
}

std::vector<Error> Session::Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

void Session::ClearErrors() {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.clear();
}

// Rolls back an explicit transaction, or an implicit one that autocommit being off reveals. From
// then on, Admit, Commit and Rollback answer the network error. A closed or already lost session
// is left as it is.
void Session::Lose() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_ || lost_) return;
    if (transaction_ || !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    transaction_ = false;
    lost_ = true;
}

// With full, the limit is pinned to the current size, so a write that needs a new page fails with
// SQLITE_FULL. Otherwise the limit goes back to the largest value.
void Session::LimitGrowth(bool full) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return;
    // SQLite raises a page limit below the file's size to that size, and lowers one above its maximum.
    sqlite3_exec(db_, full ? "PRAGMA max_page_count = 1" : "PRAGMA max_page_count = 2147483647", nullptr,
                 nullptr, nullptr);
}

// Callers already hold mutex_; Report is the locking entry point for outside callers.
HRESULT Session::Fail(HRESULT number, std::u16string description) {
    // As in ADO, an operation that fails replaces the whole collection.
    errors_.assign(1, Error{number, std::move(description), kProviderSource});
    return number;
}

HRESULT Session::FailSqlite(int rc) {
    return Fail(DB_E_ERRORSINCOMMAND, SqliteMessage(db_, rc));
}

// A closed session answers adErrObjectClosed without touching Errors. A lost one fails before
// logging. A statement is logged before a queued fault is consumed, so a statement the fault
// refuses still appears in the log.
HRESULT Session::Admit(std::u16string_view text, const std::vector<Value>& parameters) {
    if (!db_) return adErrObjectClosed;
    if (lost_) return Fail(E_FAIL, kNetworkError);
    LogStatement(text, parameters);
    Error fault;
    if (ConsumeStatementFault(&fault)) return Fail(fault.number, std::move(fault.description));
    return S_OK;
}

HRESULT Session::Ready(std::u16string_view text, const std::vector<Value>& parameters) {
    const HRESULT admitted = Admit(text, parameters);
    if (FAILED(admitted)) return admitted;
    // SQLite rolls a transaction back by itself on a full disk or some I/O errors. What the unit runs
    // afterwards would be kept at once, outside it, and its rollback could undo nothing: it runs nothing
    // more until the transaction ends.
    if (transaction_ && sqlite3_get_autocommit(db_)) return Fail(DB_E_ERRORSINCOMMAND, kTransactionGone);
    return S_OK;
}

HRESULT Session::Report(HRESULT number, std::u16string description) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Fail(number, std::move(description));
}

// Capping at INT_MAX / 1000 keeps the conversion to milliseconds from overflowing. For example, 30
// gives 30000 ms, while 0 or a negative value restores kLockWaitMs.
void Session::SetLockWait(LONG seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return;
    const LONG bounded = std::min<LONG>(seconds, INT_MAX / 1000);
    sqlite3_busy_timeout(db_, bounded > 0 ? bounded * 1000 : server::kLockWaitMs);
}

// The outputs are reset first, so a failure leaves *affected at -1 and *rows empty. A procedure's
// count is checked exactly here, and its statements may then use only some of the numbered values.
// Command text must bind exactly what it names.
HRESULT Session::Run(LONG commandType, std::u16string_view text, const std::vector<Value>& parameters,
                     LONG* affected, Rowset* rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (affected) *affected = -1;
    if (rows) *rows = Rowset();
    const HRESULT ready = Ready(text, parameters);
    if (FAILED(ready)) return ready;
    if (commandType == adCmdStoredProc) {
        const server::Procedure* procedure = server::FindProcedure(text);
        if (!procedure)
            return Fail(DB_E_ERRORSINCOMMAND,
                        u"Could not find stored procedure '" + std::u16string(text) + u"'.");
        if (static_cast<size_t>(procedure->parameters) != parameters.size())
            return Fail(DB_E_ERRORSINCOMMAND, u"Procedure '" + std::u16string(procedure->name) +
                                                  u"' expects another number of parameters.");
        std::vector<std::u16string> statements(procedure->statements.begin(), procedure->statements.end());
        return RunStatements(statements, parameters, false, affected, rows);
    }
    // adCmdUnknown is run as text.
    if (commandType != adCmdText && commandType != adCmdUnknown)
        return Fail(adErrInvalidArgument, u"Unknown command type.");
    return RunStatements({std::u16string(text)}, parameters, true, affected, rows);
}

// Several statements run inside one savepoint, so a procedure applies whole or not at all, both
// inside an explicit transaction and outside one. The undo step rolls back to the savepoint,
// releases it and empties *rows.
HRESULT Session::RunStatements(const std::vector<std::u16string>& statements,
                               const std::vector<Value>& parameters, bool exactParameters, LONG* affected,
                               Rowset* rows) {
    const bool several = statements.size() > 1;
    if (several) {
        const int rc = sqlite3_exec(db_, "SAVEPOINT ado_procedure", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return FailSqlite(rc);
    }
    auto undo = [&](HRESULT hr) {
        if (several) {
            sqlite3_exec(db_, "ROLLBACK TO ado_procedure", nullptr, nullptr, nullptr);
            sqlite3_exec(db_, "RELEASE ado_procedure", nullptr, nullptr, nullptr);
        }
        if (rows) *rows = Rowset();
        return hr;
    };
    int64_t changed = 0;
    bool wrote = false;
    for (const std::u16string& sql : statements) {
        StatementCache::Lease owned;
        const void* tail = nullptr;
        int rc = statements_->Prepare(sql, &owned, &tail);
        // Prepare can succeed with no statement for text holding only whitespace or comments; that
        // is reported as empty text.
        if (rc != SQLITE_OK || !owned)
            return undo(rc != SQLITE_OK ? FailSqlite(rc)
                                        : Fail(DB_E_ERRORSINCOMMAND, u"The command text is empty."));
        sqlite3_stmt* const stmt = owned.get();
        // One statement per command: text can never smuggle a second one in.
        if (!IsBlank(tail)) return undo(Fail(DB_E_ERRORSINCOMMAND, u"A command holds one statement."));
        const int wanted = sqlite3_bind_parameter_count(stmt);
        // Procedures pass false here because Run already checked their exact count.
        if (exactParameters ? static_cast<size_t>(wanted) != parameters.size()
                            : static_cast<size_t>(wanted) > parameters.size())
            return undo(Fail(DB_E_ERRORSINCOMMAND, u"The command has another number of parameters."));
        for (int i = 0; i < wanted; ++i)
            if ((rc = Bind(stmt, i + 1, parameters[i])) != SQLITE_OK) return undo(FailSqlite(rc));
        // The columns are read after the first step: a statement that another connection's change of the
        // schema made SQLite prepare again answers the columns it has now.
        rc = sqlite3_step(stmt);
        const int columns = sqlite3_column_count(stmt);
        Rowset fetched;
        for (int i = 0; i < columns; ++i) {
            const void* name = sqlite3_column_name16(stmt, i);
            fetched.columns.emplace_back(name ? static_cast<const char16_t*>(name) : u"");
        }
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
            std::vector<Value> row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i) row.push_back(Column(stmt, i));
            fetched.rows.push_back(std::move(row));
        }
        // Any code other than SQLITE_DONE aborts, for example SQLITE_BUSY after the lock wait or a
        // CHECK failure; for a procedure, the statements before it are rolled back.
        if (rc != SQLITE_DONE) return undo(FailSqlite(rc));
        // Only statements that can write count toward the total. A read-only command answers -1,
        // and a write that matched no rows answers 0.
        if (!sqlite3_stmt_readonly(stmt)) {
            changed += sqlite3_changes(db_);
            wrote = true;
        }
        // The last statement that yields columns supplies the rows; a write, which has none,
        // leaves earlier rows in place.
        if (rows && columns > 0) *rows = std::move(fetched);
    }
    if (several) {
        const int rc = sqlite3_exec(db_, "RELEASE ado_procedure", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return undo(FailSqlite(rc));
    }
    // The sum is capped at INT32_MAX to fit the LONG result.
    if (affected) *affected = wrote ? static_cast<LONG>(changed > INT32_MAX ? INT32_MAX : changed) : -1;
    return S_OK;
}

HRESULT Session::Begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Admit runs first, so a closed or lost session, or a queued fault, fails before the nesting
    // check.
    const HRESULT admitted = Admit(u"BEGIN TRANSACTION", {});
    if (FAILED(admitted)) return admitted;
    if (transaction_) return Fail(XACT_E_XTIONEXISTS, u"Only one transaction can be active on this session.");
    // The write lock is taken at the start, so two sessions never deadlock on an upgrade from reading.
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return FailSqlite(rc);
    transaction_ = true;
    return S_OK;
}

HRESULT Session::Commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return adErrObjectClosed;
    if (lost_) return Fail(E_FAIL, kNetworkError);
    if (!transaction_) return Fail(XACT_E_NOTRANSACTION, u"No transaction is active.");
    // The flag is cleared before any exit, so every path ends the unit. A fault rolls back, and a
    // rollback SQLite already made is reported. A failed COMMIT, which can leave the transaction
    // open (SQLITE_BUSY, for example), is followed by ROLLBACK.
    transaction_ = false;
    Error fault;
    LogStatement(u"COMMIT TRANSACTION", {});
    if (ConsumeStatementFault(&fault)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return Fail(fault.number, std::move(fault.description));
    }
    // SQLite may have rolled the transaction back by itself (a full disk, an I/O error): nothing to keep.
    if (sqlite3_get_autocommit(db_))
        return Fail(XACT_E_NOTRANSACTION, u"The transaction was rolled back by the server.");
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const HRESULT hr = FailSqlite(rc);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return hr;
    }
    return S_OK;
}

HRESULT Session::Rollback() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return adErrObjectClosed;
    if (lost_) return Fail(E_FAIL, kNetworkError);
    // The statement is logged even when no transaction is active.
    LogStatement(u"ROLLBACK TRANSACTION", {});
    if (!transaction_) return Fail(XACT_E_NOTRANSACTION, u"No transaction is active.");
    transaction_ = false;
    // ROLLBACK is skipped when SQLite has already ended the transaction, since it would fail with
    // none active; the call still answers S_OK.
    if (!sqlite3_get_autocommit(db_)) {
        const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return FailSqlite(rc);
    }
    return S_OK;
}

}  // namespace ado::detail
