// Transaction: one request-response exchange of the datagram transaction protocol, seen from one side:
// Initiator (net/wtp/initiator.h) sent the Invoke, Responder (net/wtp/responder.h) received it. This base
// holds what both share: the key and the peer, the PDUs kept for retransmission, three one-shot timers (ack,
// retry, wait), two counters, the operations that send PDUs and raise indications on the service user, and
// the state (net/wtp/transaction_state.h) whose table decides what each event does.
//
// Contract:
// - Built by the service's active object (net/wtp/wtp_active_obj.h) with a copy of the stack configuration;
// its
//   timers live on that object's timer manager. Every call runs on the service's thread (asserted through
//   the active object), the indications to the user too.
// - The PDU and request entry points (OnAbortPdu ... ResultResponse, AbortRequest) take the PDU: it is kept
// in
//   one of the five PDU slots (replacing what was there) or deleted.
// - Retransmission: the first send has counter 0 (no RID); StartRetryTimer arms interval [counter] while the
//   counter is below the interval count; each expiry raises the counter, and the resends carry RID. With the
//   defaults: sends at 0, 1000 and 3000 ms, give-up at 13000 ms.
// - Acknowledgement expiry: StartAckTimer arms the ack interval while fewer than the expiry count expiries
//   occurred since the counter was reset (defaults: the fourth expiry, 2000 ms, finds the start refused).
// - StartResultLimitTimer: the wait timer armed for the longest a conforming responder takes to deliver a
//   Result after acknowledging the Invoke (ack expiry limit plus the whole retry schedule).
// - Release: OnCompleteInd, then the active object removes the transaction after the event being handled;
//   events reaching it meanwhile are still handled by its current state.
#pragma once

#include <memory>

#include "Os/timer.h"
#include "net/tcp/service_user.h"
#include "net/wtp/transaction_state.h"
#include "net/wtp/wtp_pdu.h"
#include "net/wtp/wtp_stack_config.h"

class DatagrmService;
class WTPActiveObj;

class Transaction {
public:
    Transaction(const TWTPStackConfig& config, const TTransactionKey& key, TServiceUser* user,
                WTPActiveObj& activeObject, DatagrmService& datagrams);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    virtual ~Transaction();

    const TTransactionKey& GetKey() const { return m_key; }
    const TransactionState& GetState() const { return m_state; }

    // What the peer and the user hand in.
    virtual void OnAbortPdu(std::unique_ptr<TAbortPdu> pdu);
    virtual void OnAckPdu(std::unique_ptr<TAckPdu> pdu) = 0;
    virtual void OnResultPdu(std::unique_ptr<TResultPdu> pdu) = 0;
    virtual void OnInvokePdu(std::unique_ptr<TInvokePdu> pdu) = 0;
    virtual void InvokeRequest(std::unique_ptr<TInvokePdu> pdu) = 0;
    virtual void InvokeResponse(std::unique_ptr<TAckPdu> pdu) = 0;
    virtual void ResultRequest(std::unique_ptr<TResultPdu> pdu) = 0;
    virtual void ResultResponse(std::unique_ptr<TAckPdu> pdu) = 0;
    void AbortRequest(std::unique_ptr<TAbortPdu> pdu);
    // Segmentation and negative acknowledgements are not spoken: the peer gets a provider Abort with reason
    // 4, the user its abort indication, and the transaction is released; the PDU is deleted. (The active
    // object answers these PDUs itself when no transaction is at hand.)
    void RejectNAck(std::unique_ptr<TNAckPdu> pdu);
    void RejectSegInvoke(std::unique_ptr<TSegInvokePdu> pdu);
    void RejectSegResult(std::unique_ptr<TSegResultPdu> pdu);

    // The operations the state machines are made of.
    void SendInvoke();
    void SendInvokeAck();
    void SendAck();
    void SendResult();
    void SendResultAck();
    void SendStoredAbort();
    void SendAbort(DWORD reason);
    void SendTidVerify();
    void SendTidOk();
    void NotifyStateChange(DWORD stateId);
    void InvokeInd();
    void InvokeConfirm();
    void ResultInd();
    void ResultConfirm();
    void AbortInd(DWORD reason);
    void AbortIndFromPdu();
    bool StartRetryTimer();
    bool StartWaitTimer();
    bool StartAckTimer();
    bool StartResultLimitTimer();
    void StopRetryTimer();
    void StopWaitTimer();
    void StopAckTimer();
    void Release();
    void ResetRetryCounter() { m_nRetransmissions = 0; }
    void ResetAckCounter() { m_nAckExpiries = 0; }

    // State: Enter is a transition (traced, shown to the monitor).
    void Enter(DWORD stateId);
    TransactionState& State() { return m_state; }

    // The class and U/P of the Invoke or invoke request being handled, into the state (rows that record
    // them).
    void RecordInvoke() {
        m_state.invokeClass = m_dwInvokeClass;
        m_state.userAck = m_dwUserAck;
    }

protected:
    // Runs the current state's row for the event; false when it has none (the event is ignored).
    virtual bool Raise(TransactionEvent event) = 0;
    // An Invoke or invoke request with its class and U/P; an Invoke that no row of the state handles is
    // recorded all the same.
    void RaiseInvoke(TransactionEvent event, DWORD invokeClass, DWORD userAck);
    template <class Machine, size_t N>
    static bool Dispatch(Machine& machine, const TransactionStateRow<Machine> (&rows)[N],
                         TransactionEvent event);

    void SetPeer(DWORD address, DWORD port) {
        m_dwPeerAddress = address;
        m_dwPeerPort = port;
    }
    void KeepInvoke(std::unique_ptr<TInvokePdu> pdu);

    std::unique_ptr<TInvokePdu> m_pInvoke;
    std::unique_ptr<TAckPdu> m_pResultAck;  // acknowledges the Result
    std::unique_ptr<TResultPdu> m_pResult;
    std::unique_ptr<TAckPdu> m_pInvokeAck;  // acknowledges the Invoke
    std::unique_ptr<TAbortPdu> m_pAbort;    // the last Abort received, sent or given by the user

private:
    static void OnAckTimer(uintptr_t transaction, DWORD hTimer);
    static void OnRetryTimer(uintptr_t transaction, DWORD hTimer);
    static void OnWaitTimer(uintptr_t transaction, DWORD hTimer);
    void Send(TPdu& pdu, bool rid);
    void Reject(std::unique_ptr<TPdu> pdu);
    // Sends the Ack kept in the slot, an empty one made there when none is kept.
    void SendKeptAck(std::unique_ptr<TAckPdu>& ack);
    // Raises an indication with the exit data of an Ack (its info TPI), or none.
    template <class Indication>
    void WithExitData(const TAckPdu* ack, Indication indication);

    const TWTPStackConfig m_config;
    TTimer* m_pAckTimer;
    TTimer* m_pRetryTimer;
    TTimer* m_pWaitTimer;
    const TTransactionKey m_key;
    TransactionState m_state;
    LONG m_nRetransmissions = 0;
    LONG m_nAckExpiries = 0;
    DWORD m_dwInvokeClass = 0;  // of the Invoke or invoke request being handled
    DWORD m_dwUserAck = 0;
    DWORD m_dwPeerAddress = 0;
    DWORD m_dwPeerPort = 0;
    TServiceUser* const m_pUser;
    DatagrmService& m_datagrams;
    WTPActiveObj& m_activeObject;
};

template <class Machine, size_t N>
bool Transaction::Dispatch(Machine& machine, const TransactionStateRow<Machine> (&rows)[N],
                           TransactionEvent event) {
    const DWORD state = machine.GetState().id;
    for (const auto& row : rows) {
        if (row.event == event && (row.state == state || row.state == kAnyState)) {
            row.action(machine);
            return true;
        }
    }
    return false;
}
