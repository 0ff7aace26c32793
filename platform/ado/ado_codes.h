// The numbers of ADO's enumerations and the result codes the ADO stand-in answers, with ADO's and OLE DB's
// values, so callers test them as they would with ADO.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"

namespace ado {

// ObjectStateEnum
inline constexpr LONG adStateClosed = 0;
inline constexpr LONG adStateOpen = 1;

// CommandTypeEnum
inline constexpr LONG adCmdText = 1;
inline constexpr LONG adCmdStoredProc = 4;
inline constexpr LONG adCmdUnknown = 8;

// CursorTypeEnum, LockTypeEnum: accepted and recorded; every recordset here reads forward over rows
// fetched when it opens.
inline constexpr LONG adOpenForwardOnly = 0;
inline constexpr LONG adOpenStatic = 3;
inline constexpr LONG adLockReadOnly = 1;
inline constexpr LONG adLockOptimistic = 3;

// ExecuteOptionEnum, ConnectOptionEnum
inline constexpr LONG adOptionUnspecified = -1;
inline constexpr LONG adExecuteNoRecords = 0x80;

// DataTypeEnum of the parameters a command takes.
inline constexpr LONG adInteger = 3;
inline constexpr LONG adVarWChar = 202;
inline constexpr LONG adVarBinary = 204;

// Result codes.
inline constexpr HRESULT adErrInvalidArgument = VexaHr(0x800A0BB9);
inline constexpr HRESULT adErrNoCurrentRecord = VexaHr(0x800A0BCD);
inline constexpr HRESULT adErrFeatureNotAvailable = VexaHr(0x800A0CB3);
inline constexpr HRESULT adErrItemNotFound = VexaHr(0x800A0CC1);
inline constexpr HRESULT adErrObjectClosed = VexaHr(0x800A0E78);
inline constexpr HRESULT adErrObjectOpen = VexaHr(0x800A0E79);
inline constexpr HRESULT adErrInvalidConnection = VexaHr(0x800A0E7D);
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = VexaHr(0x80040E14);
inline constexpr HRESULT DB_E_ERRORSOCCURRED = VexaHr(0x80040E21);
inline constexpr HRESULT DB_SEC_E_AUTH_FAILED = VexaHr(0x80040E4D);
inline constexpr HRESULT XACT_E_NOTRANSACTION = VexaHr(0x8004D00E);
inline constexpr HRESULT XACT_E_XTIONEXISTS = VexaHr(0x8004D013);

}  // namespace ado
