// ado::Command: a parameterised statement of the ADO stand-in: stored-procedure name or text with one "?"
// per parameter, and its input parameters in order.
//
// Contract:
// - put_ActiveConnection(connection): the command runs on that connection's session (an open
//   connection: adErrInvalidConnection otherwise); it keeps the session, not the object.
// - put_CommandText, put_CommandType (adCmdText, adCmdStoredProc or adCmdUnknown, which is text).
// - AppendParameter(data type, value): one input parameter. adVarWChar takes Text or Null, adInteger I4 or
//   Null, adVarBinary Bytes or Null; any other pairing fails with adErrInvalidArgument and appends nothing.
// - Execute(records affected, options, rows): runs the statement. Text is one statement (a second one
//   fails) whose placeholders must match the parameters in number; a procedure must get its own number of
//   parameters (server_catalog.h). rows (null, or with adExecuteNoRecords, to drop them) receives what
//   the statement answered. *affected as Connection::Execute. Errors go to the connection's collection.
// - ExecuteKeyed(rows): runs a text command as Execute does and answers its rows with the key that lets
//   them be changed (Session::RunKeyed); a procedure's rows come without it, with the reason.
// A command is a plain value: a copy runs the same statement again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ado/connection.h"

namespace ado {

class Command : public Unknown {
public:
    HRESULT put_ActiveConnection(const Connection* connection);
    HRESULT put_CommandText(const WCHAR* text);
    HRESULT put_CommandType(LONG type);
    HRESULT AppendParameter(LONG dataType, Value value);
    HRESULT Execute(LONG* recordsAffected, LONG options, Rowset* rows);
    HRESULT ExecuteKeyed(KeyedRowset* rows);

    // The session the command runs on; null before put_ActiveConnection.
    std::shared_ptr<detail::Session> Session() const { return session_; }

private:
    std::shared_ptr<detail::Session> session_;
    std::u16string text_;
    LONG type_ = adCmdUnknown;
    std::vector<Value> parameters_;
};

}  // namespace ado
