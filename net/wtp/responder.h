// Responder: the side of a transaction of the datagram transaction protocol that received the Invoke
// (net/wtp/transaction.h). Its state machine (the table in responder.cpp) raises the invoke indication,
// acknowledges the Invoke (by itself or with the user's exit data), carries the user's Result with
// retransmission and waits for the initiator's Ack:
//   class 0: OnInvokeInd, OnCompleteInd; nothing goes back;
//   class 1: OnInvokeInd; the Ack leaves with the user's InvokeResponse, or at the first ack-timer expiry
//            (500 ms) when U/P is clear; with U/P set the user must answer within the ack expiry limit
//            (2000 ms), else Abort (provider, 8) both ways; OnCompleteInd one wait interval after the Ack,
//            a retransmitted Invoke meanwhile gets the Ack again;
//   class 2: OnInvokeInd; the user must give the Result within the ack expiry limit, else Abort 8; while it
//            waits (U/P clear, or after the user's InvokeResponse) each ack-timer expiry sends an Ack with
//            RID; the Result is retransmitted like an Invoke (OnAbortInd(0, 1) when never acknowledged); the
//            initiator's Ack raises OnResultConfirm with its exit data, then OnCompleteInd;
//   an Abort from either side ends it in every state; an Ack with Tve/Tok is ignored.
// States: ResponderStates::StateNull -> TWaitUserInvkResp -> TKeepAlive (class 1), StateNull ->
// TWaitUserResultReq -> TWaitResultResp (class 2). Nothing enters TVerifyTID (no TID verification).
#pragma once

#include "net/wtp/transaction.h"

class Responder final : public Transaction {
public:
    Responder(const TWTPStackConfig& config, const TTransactionKey& key, TServiceUser* user,
              WTPActiveObj& activeObject, DatagrmService& datagrams);

    void OnAckPdu(std::unique_ptr<TAckPdu> pdu) override;
    void OnResultPdu(std::unique_ptr<TResultPdu> pdu) override;
    void OnInvokePdu(std::unique_ptr<TInvokePdu> pdu) override;
    void InvokeRequest(std::unique_ptr<TInvokePdu> pdu) override;
    void InvokeResponse(std::unique_ptr<TAckPdu> pdu) override;
    void ResultRequest(std::unique_ptr<TResultPdu> pdu) override;
    void ResultResponse(std::unique_ptr<TAckPdu> pdu) override;

private:
    bool Raise(TransactionEvent event) override;
};
