// TServiceUser: what a transaction service (net/tcp/transaction_service.h) raises on its user, the RPC layer
// (net/rpc/object_proxy_stub.h). The TCP service raises OnInvokeInd, OnInvokeConfirm, OnResultInd,
// OnResultConfirm, OnServiceClosed and OnServiceAbort; the datagram service also the others.
//
// Contract:
// - Indications carry the transaction's key; their data is valid only during the call (the user copies what
//   it keeps).
// - OnInvokeInd(key, class, address, port, userAck, data, size): a peer started a transaction.
//   OnInvokeConfirm: the peer answered an invoke. OnResultInd: the peer sent a result. OnResultConfirm: the
//   peer acknowledged a result. OnAbortInd(key, abortType, reason): the transaction was aborted.
//   OnCompleteInd / OnReleaseInd: the datagram service released a transaction.
// - OnServiceClosed(code): reception has ended. OnServiceAbort(code): a send failed.
// - GetMonitor: the datagram service's monitor (null: none); the TCP service never asks.
// - Indications come on the service's receiving thread, except OnServiceAbort, which comes on the thread
// whose
//   send failed.
#pragma once

#include "net/tcp/transaction_key.h"
#include "platform/base/types.h"

class TWTPMonitor;

class TServiceUser {
public:
    virtual TWTPMonitor* GetMonitor() = 0;
    virtual void OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port,
                             BYTE userAck, const BYTE* data, DWORD size) = 0;
    virtual void OnInvokeConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) = 0;
    virtual void OnResultInd(const TTransactionKey& key, const BYTE* data, DWORD size) = 0;
    virtual void OnResultConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) = 0;
    virtual void OnAbortInd(const TTransactionKey& key, DWORD abortType, DWORD reason) = 0;
    virtual void OnCompleteInd(const TTransactionKey& key) = 0;
    virtual void OnReleaseInd(const TTransactionKey& key) = 0;
    virtual void OnServiceClosed(DWORD code) = 0;
    virtual void OnServiceAbort(DWORD code) = 0;

protected:
    virtual ~TServiceUser() = default;
};
