/*
 * Gathers a statement's session, text, type and input parameters and hands them to the session to
 * run. Execute goes through Session::Run, and ExecuteKeyed sends text through RunKeyed, so that
 * its rows come back changeable.
 */
#include "platform/ado/command.h"

namespace ado {

HRESULT Command::put_ActiveConnection(const Connection* connection) {
    std::shared_ptr<detail::Session> session = connection ? connection->Session() : nullptr;
    // A null or closed connection fails and leaves any earlier session in place.
    if (!session) return adErrInvalidConnection;
    session_ = std::move(session);
    return S_OK;
}

HRESULT Command::put_CommandText(const WCHAR* text) {
    text_ = text ? text : u"";
    return S_OK;
}

HRESULT Command::put_CommandType(LONG type) {
    // Any other type fails and keeps the previous one.
    if (type != adCmdText && type != adCmdStoredProc && type != adCmdUnknown) return adErrInvalidArgument;
    type_ = type;
    return S_OK;
}

HRESULT Command::AppendParameter(LONG dataType, Value value) {
    // Null fits any of the three types, but the type must still be one of them: adInteger with an
    // I8 fails, and so does adInteger with Null.
    const bool fits = value.kind == ValueKind::Null ||
                      (dataType == adVarWChar && value.kind == ValueKind::Text) ||
                      (dataType == adInteger && value.kind == ValueKind::I4) ||
                      (dataType == adVarBinary && value.kind == ValueKind::Bytes);
    if (!fits || (dataType != adVarWChar && dataType != adInteger && dataType != adVarBinary))
        return adErrInvalidArgument;
    parameters_.push_back(std::move(value));
    return S_OK;
}

HRESULT Command::Execute(LONG* recordsAffected, LONG options, Rowset* rows) {
    if (!session_) return adErrInvalidConnection;
    // adOptionUnspecified is never read as a bit mask, so it never drops the rows.
    const bool wantRows = rows && !(options != adOptionUnspecified && (options & adExecuteNoRecords));
    return session_->Run(type_, text_, parameters_, recordsAffected, wantRows ? rows : nullptr);
}

HRESULT Command::ExecuteKeyed(KeyedRowset* rows) {
    *rows = KeyedRowset();
    if (!session_) return adErrInvalidConnection;
    if (type_ == adCmdStoredProc) {
        rows->table.refusal = u"The rows cannot be changed: they come from a stored procedure.";
        return session_->Run(type_, text_, parameters_, nullptr, &rows->rowset);
    }
    return session_->RunKeyed(text_, parameters_, rows);
}

}  // namespace ado
