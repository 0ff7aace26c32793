// TTransactionService: the request side of a transaction service, through which the RPC layer
// (net/rpc/object_proxy_stub.h) talks to its peer: start a transaction (invoke), answer it, send its result,
// acknowledge the result, abort it. The service raises indications on its user (net/tcp/service_user.h).
// Two services implement it: TTCPService (net/tcp/tcp_service.h), one framed message per primitive over a TCP
// connection, and TWTPService (net/wtp/wtp_service.h), the datagram transaction protocol with its own
// retransmission, whose datagram service (net/wtp/datagram_service.h) hands it received PDUs and transport
// failures through the entry points below.
//
// Contract:
// - Bind(user, channel): starts the service for the user (not owned) on the channel (not owned; the TCP
//   service's connection, unused by the datagram service); TRUE when it can carry transactions. Unbind: stops
//   it; when Unbind returns no indication runs or will run.
// - NewInvokeKey(): the key of the next invoke, {0, 0, TID} from the service's TID counter, which then
//   advances (TTransactionKey::NextTid: 0, 1, 2, ... 0x7FFF, 0); one atomic step, so concurrent callers get
//   distinct keys. Base: {0, 0, 0} every time.
// - InvokeRequest(key, class, address, port, userAck, data, size): starts the transaction of a key taken from
//   NewInvokeKey; TRUE when the invoke was handed on (TCP: sent whole). A caller that must find the answer
//   registers the key before this call: the answer may arrive before it returns.
// - InvokeResponse, ResultRequest, ResultResponse(key, data, size): answer the transaction of a received key;
//   TRUE when handed on. AbortRequest(key, reason): aborts it; TRUE when handed on.
// - Base behaviour of the answers and of AbortRequest: nothing, FALSE.
// - OnNAckPdu ... OnInvokePdu(pdu): a received PDU of that kind, handed over by the datagram service on the
//   transport's receiving thread; the service owns it from then on. NotifyClosed / NotifyAbort(code): the
//   transport's reception ended / a send failed. Base behaviour: the PDU is dropped; nothing else (the TCP
//   service receives no PDUs).
// - Any thread; the answers also from inside an indication.
#pragma once

#include <memory>

#include "net/channels/channel.h"
#include "net/tcp/service_user.h"
#include "net/tcp/transaction_key.h"
#include "platform/base/types.h"

class TPdu;

class TTransactionService {
public:
    TTransactionService() = default;
    TTransactionService(const TTransactionService&) = delete;
    TTransactionService& operator=(const TTransactionService&) = delete;
    virtual ~TTransactionService() = default;

    [[nodiscard]] virtual BOOL Bind(TServiceUser* user, TChannel* channel) = 0;
    virtual BOOL Unbind() = 0;
    virtual TTransactionKey NewInvokeKey();
    [[nodiscard]] virtual BOOL InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD address,
                                             DWORD port, DWORD userAck, const BYTE* data, DWORD size);
    virtual BOOL InvokeResponse(const TTransactionKey& key, const BYTE* data, DWORD size);
    virtual BOOL ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size);
    virtual BOOL ResultResponse(const TTransactionKey& key, const BYTE* data, DWORD size);
    virtual BOOL AbortRequest(const TTransactionKey& key, DWORD reason);

    virtual void OnNAckPdu(std::unique_ptr<TPdu> pdu);
    virtual void OnSegInvokePdu(std::unique_ptr<TPdu> pdu);
    virtual void OnSegResultPdu(std::unique_ptr<TPdu> pdu);
    virtual void OnAbortPdu(std::unique_ptr<TPdu> pdu);
    virtual void OnAckPdu(std::unique_ptr<TPdu> pdu);
    virtual void OnResultPdu(std::unique_ptr<TPdu> pdu);
    virtual void OnInvokePdu(std::unique_ptr<TPdu> pdu);
    virtual void NotifyClosed(DWORD code);
    virtual void NotifyAbort(DWORD code);
};
