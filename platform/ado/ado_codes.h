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

// CursorTypeEnum: accepted and recorded; every recordset here moves both ways over rows fetched when it
// opens.
inline constexpr LONG adOpenForwardOnly = 0;
inline constexpr LONG adOpenStatic = 3;
// LockTypeEnum: read-only rows cannot be changed; pessimistic and optimistic write each change at once;
// batch optimistic keeps the changes until UpdateBatch.
inline constexpr LONG adLockReadOnly = 1;
inline constexpr LONG adLockPessimistic = 2;
inline constexpr LONG adLockOptimistic = 3;
inline constexpr LONG adLockBatchOptimistic = 4;

// AffectEnum
inline constexpr LONG adAffectCurrent = 1;
inline constexpr LONG adAffectAll = 3;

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
inline constexpr HRESULT adErrDataConversion = VexaHr(0x800A0D5D);
inline constexpr HRESULT adErrItemNotFound = VexaHr(0x800A0CC1);
inline constexpr HRESULT adErrObjectClosed = VexaHr(0x800A0E78);
inline constexpr HRESULT adErrObjectOpen = VexaHr(0x800A0E79);
inline constexpr HRESULT adErrInvalidConnection = VexaHr(0x800A0E7D);
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = VexaHr(0x80040E14);
inline constexpr HRESULT DB_E_ERRORSOCCURRED = VexaHr(0x80040E21);
inline constexpr HRESULT DB_E_DELETEDROW = VexaHr(0x80040E23);
inline constexpr HRESULT DB_E_CONCURRENCYVIOLATION = VexaHr(0x80040E38);
inline constexpr HRESULT DB_SEC_E_AUTH_FAILED = VexaHr(0x80040E4D);
inline constexpr HRESULT XACT_E_NOTRANSACTION = VexaHr(0x8004D00E);
inline constexpr HRESULT XACT_E_XTIONEXISTS = VexaHr(0x8004D013);

}  // namespace ado
