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

namespace detail {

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

    std::vector<Error> Errors();
    void ClearErrors();

    // The server drops the session: its transaction is rolled back, later calls fail as on a broken
    // network.
    void Lose();
    // With full, the catalog's file may not grow any more as this session writes: a write that needs
    // another page fails as on a full disk. Without, it grows again.
    void LimitGrowth(bool full);

private:
    explicit Session(sqlite3* db) : db_(db) {}
    // Checks that the session can run a statement and counts it for the fault seam; S_OK to go on.
    HRESULT Admit(std::u16string_view text, const std::vector<Value>& parameters);
    HRESULT Fail(HRESULT number, std::u16string description);
    HRESULT FailSqlite(int rc);
    HRESULT RunStatements(const std::vector<std::u16string>& statements, const std::vector<Value>& parameters,
                          bool exactParameters, LONG* affected, Rowset* rows);

    std::mutex mutex_;
    sqlite3* db_;
    bool lost_ = false;
    bool transaction_ = false;
    std::vector<Error> errors_;
};

}  // namespace detail
}  // namespace ado
