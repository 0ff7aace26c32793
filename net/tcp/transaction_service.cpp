/*
 * Default bodies of the transaction service. A derived service overrides the primitives and entry
 * points it carries, and every one left here refuses or drops.
 */
#include "net/tcp/transaction_service.h"

#include "net/wtp/wtp_pdu.h"

// The null key on every call, so two invokes through the base alone would share a key.
TTransactionKey TTransactionService::NewInvokeKey() {
    return {};
}

// FALSE with nothing sent, whatever the key and data.
BOOL TTransactionService::InvokeRequest(const TTransactionKey&, DWORD, DWORD, DWORD, DWORD, const BYTE*,
                                        DWORD) {
    return FALSE;
}

BOOL TTransactionService::InvokeResponse(const TTransactionKey&, const BYTE*, DWORD) {
    return FALSE;
}
BOOL TTransactionService::ResultRequest(const TTransactionKey&, const BYTE*, DWORD) {
    return FALSE;
}
BOOL TTransactionService::ResultResponse(const TTransactionKey&, const BYTE*, DWORD) {
    return FALSE;
}
BOOL TTransactionService::AbortRequest(const TTransactionKey&, DWORD) {
    return FALSE;
}

// Each PDU is owned by its parameter, so it is freed when the empty body returns.
void TTransactionService::OnNAckPdu(std::unique_ptr<TPdu>) {}
void TTransactionService::OnSegInvokePdu(std::unique_ptr<TPdu>) {}
void TTransactionService::OnSegResultPdu(std::unique_ptr<TPdu>) {}
void TTransactionService::OnAbortPdu(std::unique_ptr<TPdu>) {}
void TTransactionService::OnAckPdu(std::unique_ptr<TPdu>) {}
void TTransactionService::OnResultPdu(std::unique_ptr<TPdu>) {}
void TTransactionService::OnInvokePdu(std::unique_ptr<TPdu>) {}
void TTransactionService::NotifyClosed(DWORD) {}
void TTransactionService::NotifyAbort(DWORD) {}
