/*
 * Every transaction-service operation is a no-op: NewInvokeKey gives a value-initialized key, and
 * each request, response and abort answers FALSE without looking at its arguments.
 */
#include "net/transaction_service.h"

TTransactionKey TTransactionService::NewInvokeKey() { return {}; }

BOOL TTransactionService::InvokeRequest(const TTransactionKey&, DWORD, DWORD, DWORD, DWORD, const BYTE*, DWORD) {
    return FALSE;
}

BOOL TTransactionService::InvokeResponse(const TTransactionKey&, const BYTE*, DWORD) { return FALSE; }
BOOL TTransactionService::ResultRequest(const TTransactionKey&, const BYTE*, DWORD) { return FALSE; }
BOOL TTransactionService::ResultResponse(const TTransactionKey&, const BYTE*, DWORD) { return FALSE; }
BOOL TTransactionService::AbortRequest(const TTransactionKey&, DWORD) { return FALSE; }
