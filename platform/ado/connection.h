// ado::Connection: the ADO Connection object of the stand-in, a session with the configuration server
// (server_catalog.h) over SQLite.
//
// Contract (every call answers an HRESULT; failures leave the object as it was unless said):
// - Open(connection string, user, password, options): opens the catalog the string names
//   (connection_string.h), creating its folder, file and schema when missing. Integrated security only:
//   a user or password that is not empty fails with DB_SEC_E_AUTH_FAILED; a string that does not parse
//   fails with DB_E_ERRORSOCCURRED; a catalog that cannot be opened with E_FAIL ("SQL Server does not exist
//   or access denied"). adErrObjectOpen when already open.
// - Close: rolls back an open transaction and closes; adErrObjectClosed when not open. The destructor
//   closes.
// - get_State: adStateOpen or adStateClosed. A connection whose server dropped it stays open: only its
//   Errors tell.
// - put_ConnectionTimeout(seconds): recorded; opening a file does not wait.
// - put_CommandTimeout(seconds): how long a statement or BeginTrans waits for another connection's lock
//   before it fails (DB_E_ERRORSINCOMMAND); 0, the default, keeps the server's own bound of 10 s, so no
//   wait is unbounded. Kept across Close and Open; a negative time fails with adErrInvalidArgument.
// - Execute(text, records affected, options): one statement of text, rows (if any) dropped. *affected is
//   the number of rows the statement changed (0 for a write that changed none) or -1 when it only read.
// - BeginTrans / CommitTrans / RollbackTrans: one transaction at a time (XACT_E_XTIONEXISTS,
//   XACT_E_NOTRANSACTION otherwise). BeginTrans takes the catalog's write lock, waiting up to 10 s for
//   another connection's transaction. A CommitTrans that fails has rolled the transaction back. A
//   transaction the server rolled back by itself (a full disk, an I/O error) refuses every later statement
//   with DB_E_ERRORSINCOMMAND and its CommitTrans fails, so nothing runs outside it; RollbackTrans ends it.
// - Errors: every failed call replaces the collection with its error(s); successful calls leave it.
//   ErrorCount is -1 without an open connection; ErrorItem fails with adErrItemNotFound out of range.
// Statements that carry values do so as parameters (command.h); nothing here pastes values into text.
// One thread at a time per connection.
#pragma once

#include <memory>

#include "platform/ado/ado_codes.h"
#include "platform/ado/session.h"
#include "platform/ado/unknown.h"
#include "platform/base/types.h"

namespace ado {

class Connection : public Unknown {
public:
    Connection() = default;
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    HRESULT Open(const WCHAR* connectionString, const WCHAR* user, const WCHAR* password, LONG options);
    HRESULT Close();
    HRESULT get_State(LONG* state) const;
    HRESULT put_ConnectionTimeout(LONG seconds);
    HRESULT put_CommandTimeout(LONG seconds);
    HRESULT Execute(const WCHAR* text, LONG* recordsAffected, LONG options);
    HRESULT BeginTrans(LONG* level);
    HRESULT CommitTrans();
    HRESULT RollbackTrans();

    LONG ErrorCount() const;
    HRESULT ErrorItem(LONG index, Error* out) const;
    HRESULT ClearErrors();

    // The session commands and recordsets run on; null while closed.
    std::shared_ptr<detail::Session> Session() const { return session_; }

private:
    std::shared_ptr<detail::Session> session_;
    LONG timeout_ = 0;
    LONG commandTimeout_ = 0;
};

}  // namespace ado
