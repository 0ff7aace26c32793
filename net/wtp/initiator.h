// Initiator: the side of a transaction of the datagram transaction protocol that sent the Invoke
// (net/wtp/transaction.h). Its state machine (the table in initiator.cpp) decides when the Invoke is sent
// again, when the user gets the invoke confirmation and the result, how the Result is acknowledged and when
// the transaction ends:
//   class 0: the Invoke once, OnInvokeConfirm and OnCompleteInd at once;
//   class 1: OnInvokeConfirm with the exit data of the responder's Ack, then OnCompleteInd;
//   class 2: OnInvokeConfirm (with the Ack's exit data, or none when the Result comes first), OnResultInd;
//            the Result is acknowledged at once (U/P clear) or by the user (ResultResponse, within the ack
//            expiry limit, else Abort reason 8 both ways); OnCompleteInd one wait interval later. Once its
//            Invoke is acknowledged it waits for the Result at most the result limit (net/wtp/transaction.h),
//            then OnAbortInd(0, 1);
//   no answer: the Invoke three times (0, 1000, 3000 ms), OnAbortInd(0, 1) at 13000 ms, the peer not told;
//   an Abort from the peer or the user ends it in every state.
// States: InitiatorStates::TStateNull -> WaitRespMsg -> WaitUserConf (class 2, U/P set) -> KeepAlive.
#pragma once

#include "net/wtp/transaction.h"

class Initiator final : public Transaction {
public:
    Initiator(const TWTPStackConfig& config, const TTransactionKey& key, TServiceUser* user,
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
