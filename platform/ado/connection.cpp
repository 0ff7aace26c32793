/*
 * Wraps one detail::Session: the connection is open exactly while session_ is set, and each call
 * forwards to the session or fails with adErrObjectClosed. Open builds the session from the
 * connection string and turns away any user name or password; a command timeout set earlier is
 * applied once it opens. Errors live in the session, so ErrorCount, ErrorItem and ClearErrors see
 * what commands on the same session added.
 */
#include "platform/ado/connection.h"

namespace ado {

Connection::~Connection() {
    // A Command may still hold this session, but it is closed here all the same.
    if (session_) session_->Close();
}

HRESULT Connection::Open(const WCHAR* connectionString, const WCHAR* user, const WCHAR* password, LONG) {
    if (session_) return adErrObjectOpen;
    // Only integrated security is taken: any non-empty user name or password fails.
    if ((user && *user) || (password && *password)) return DB_SEC_E_AUTH_FAILED;
    Error error;
    session_ = detail::Session::Open(connectionString ? connectionString : u"", &error);
    if (!session_) return error.number;
    // 0 means no timeout has been set, so the session keeps its own lock wait.
    if (commandTimeout_ != 0) session_->SetLockWait(commandTimeout_);
    return S_OK;
}

HRESULT Connection::Close() {
    if (!session_) return adErrObjectClosed;
    session_->Close();
    session_.reset();
    return S_OK;
}

HRESULT Connection::get_State(LONG* state) const {
    if (!state) return E_POINTER;
    *state = session_ ? adStateOpen : adStateClosed;
    return S_OK;
}

HRESULT Connection::put_ConnectionTimeout(LONG seconds) {
    if (seconds < 0) return adErrInvalidArgument;
    timeout_ = seconds;
    return S_OK;
}

HRESULT Connection::put_CommandTimeout(LONG seconds) {
    if (seconds < 0) return adErrInvalidArgument;
    commandTimeout_ = seconds;
    // Also applied at once to an open session.
    if (session_) session_->SetLockWait(seconds);
    return S_OK;
}

HRESULT Connection::Execute(const WCHAR* text, LONG* recordsAffected, LONG) {
    if (!session_) return adErrObjectClosed;
    return session_->Run(adCmdText, text ? text : u"", {}, recordsAffected, nullptr);
}

HRESULT Connection::BeginTrans(LONG* level) {
    if (!session_) return adErrObjectClosed;
    const HRESULT hr = session_->Begin();
    // One level at most: 1 on success and 0 on failure.
    if (level) *level = SUCCEEDED(hr) ? 1 : 0;
    return hr;
}

HRESULT Connection::CommitTrans() {
    return session_ ? session_->Commit() : adErrObjectClosed;
}

HRESULT Connection::RollbackTrans() {
    return session_ ? session_->Rollback() : adErrObjectClosed;
}

LONG Connection::ErrorCount() const {
    // -1 when closed, so a closed connection is told apart from one with no errors.
    return session_ ? static_cast<LONG>(session_->Errors().size()) : -1;
}

HRESULT Connection::ErrorItem(LONG index, Error* out) const {
    if (!session_) return adErrObjectClosed;
    if (!out) return E_POINTER;
    // Works on a copy of the errors, then checks the index against it.
    const std::vector<Error> errors = session_->Errors();
    if (index < 0 || static_cast<size_t>(index) >= errors.size()) return adErrItemNotFound;
    *out = errors[index];
    return S_OK;
}

HRESULT Connection::ClearErrors() {
    if (!session_) return adErrObjectClosed;
    session_->ClearErrors();
    return S_OK;
}

}  // namespace ado
