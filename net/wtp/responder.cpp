/*
 * Runs the responder side of a transaction as a table of rows that Dispatch searches in order. The
 * two kAnyState rows come first, so Abort and AbortRequest stop both timers and release in every
 * state. The remaining rows carry the Invoke through the user's answer, the Result's
 * retransmission and the initiator's Ack. The user's Ack and Result are kept in the base's slots
 * by the public entries, and the rows only send from those slots.
 */
#include "net/wtp/responder.h"

#include "Os/debug.h"

namespace {

using namespace ResponderStates;
using Event = TransactionEvent;

constexpr DWORD kNoAnswer = 1;
constexpr DWORD kUserTooSlow = 8;

void OnAbort(Responder& t) {
    t.StopRetryTimer();
    t.StopAckTimer();
    t.AbortIndFromPdu();
    t.Release();
}

void OnAbortRequest(Responder& t) {
    t.StopRetryTimer();
    t.StopAckTimer();
    t.SendStoredAbort();
    t.Release();
}

void AbortUserTooSlow(Responder& t) {
    t.SendAbort(kUserTooSlow);
    t.AbortInd(kUserTooSlow);
    t.Release();
}

// The Ack sent is the user's, with its exit data, or an empty one kept for reuse. KeepAlive then
// answers retransmitted Invokes for one wait interval.
void AcknowledgeAndKeepAlive(Responder& t) {
    t.SendInvokeAck();
    t.Enter(TKeepAlive);
    (void)t.StartWaitTimer();  // the manager holds two timers for every transaction the limit allows
}

// The state is entered before OnInvokeInd so that a response the user gives from inside the
// indication finds it. Class 0 sends nothing back and ends at once.
void NullOnInvoke(Responder& t) {
    t.RecordInvoke();
    t.ResetRetryCounter();
    switch (t.State().invokeClass) {
        case 0:
            t.InvokeInd();
            t.Release();
            break;
        case 1:
            t.Enter(TWaitUserInvkResp);
            (void)t.StartAckTimer();  // the counter starts at 0
            t.InvokeInd();
            break;
        case 2:
            t.Enter(TWaitUserResultReq);
            (void)t.StartAckTimer();
            t.InvokeInd();
            break;
        default:
            break;  // class 3 is answered with an Abort before a transaction exists
    }
}

void Ignore(Responder&) {}

void WaitInvkRespOnInvokeResponse(Responder& t) {
    t.StopAckTimer();
    AcknowledgeAndKeepAlive(t);
}

// With U/P clear, the first expiry (500 ms by default) sends the Ack by itself. With U/P set, the
// timer is re-armed until the expiry count, then Abort reason 8 goes both ways.
void WaitInvkRespOnAckTimer(Responder& t) {
    if (!t.State().userAck) {
        AcknowledgeAndKeepAlive(t);
    } else if (!t.StartAckTimer()) {
        AbortUserTooSlow(t);
    }
}

// Clearing U/P after the user's Ack makes later ack-timer expiries send the plain Ack. With U/P
// clear, the user's Ack is not sent here.
void WaitResultReqOnInvokeResponse(Responder& t) {
    if (!t.State().userAck) return;
    t.SendInvokeAck();
    t.State().userAck = 0;
}

// The retry counter, still 0 from the Invoke, sends the first Result without RID. The reset then
// starts the Result's own retry schedule.
void WaitResultReqOnResultRequest(Responder& t) {
    t.StopAckTimer();
    t.SendResult();
    t.Enter(TWaitResultResp);
    t.ResetRetryCounter();
    (void)t.StartRetryTimer();  // with no retry intervals the Result waits for its Ack untimed
}

// The restart is tried first, so the expiry that reaches the count aborts. Any other expiry with
// U/P clear sends an Ack carrying RID, because the expiry counter is already above 0.
void WaitResultReqOnAckTimer(Responder& t) {
    if (!t.StartAckTimer()) {
        AbortUserTooSlow(t);
        return;
    }
    if (!t.State().userAck) t.SendAck();
}

void WaitResultRespOnAck(Responder& t) {
    t.ResultConfirm();
    t.Release();
}

// Works like the Invoke's retries: a resend with RID while intervals remain, then reason 1 to the
// user only.
void WaitResultRespOnRetryTimer(Responder& t) {
    if (t.StartRetryTimer()) {
        t.SendResult();
        return;
    }
    t.AbortInd(kNoAnswer);
    t.Release();
}

// A retransmitted Invoke means the Ack was lost, so the Ack goes again and the wait interval
// starts over.
void KeepAliveOnInvoke(Responder& t) {
    t.StopWaitTimer();
    t.SendInvokeAck();
    (void)t.StartWaitTimer();
}

void Release(Responder& t) {
    t.Release();
}

// An Abort from either side is handled alike in every state.
constexpr TransactionStateRow<Responder> kRows[] = {
    {kAnyState, Event::Abort, &OnAbort},
    {kAnyState, Event::AbortRequest, &OnAbortRequest},
    {StateNull, Event::Invoke, &NullOnInvoke},
    {TWaitUserInvkResp, Event::Invoke, &Ignore},  // a retransmitted Invoke
    {TWaitUserInvkResp, Event::InvokeResponse, &WaitInvkRespOnInvokeResponse},
    {TWaitUserInvkResp, Event::AckTimer, &WaitInvkRespOnAckTimer},
    {TWaitUserResultReq, Event::Invoke, &Ignore},
    {TWaitUserResultReq, Event::InvokeResponse, &WaitResultReqOnInvokeResponse},
    {TWaitUserResultReq, Event::ResultRequest, &WaitResultReqOnResultRequest},
    {TWaitUserResultReq, Event::AckTimer, &WaitResultReqOnAckTimer},
    {TWaitResultResp, Event::Ack, &WaitResultRespOnAck},
    {TWaitResultResp, Event::RetryTimer, &WaitResultRespOnRetryTimer},
    {TVerifyTID, Event::TidOk, &Ignore},
    {TKeepAlive, Event::Invoke, &KeepAliveOnInvoke},
    {TKeepAlive, Event::WaitTimer, &Release},
};

}  // namespace

Responder::Responder(const TWTPStackConfig& config, const TTransactionKey& key, TServiceUser* user,
                     WTPActiveObj& activeObject, DatagrmService& datagrams)
    : Transaction(config, key, user, activeObject, datagrams) {
    Enter(StateNull);
}

bool Responder::Raise(TransactionEvent event) {
    DEBUG_TRACE(DebugZone_ResponderState, u"Responder TID(%x) in %s: event %d\n", GetKey().tid,
                GetState().name, static_cast<int>(event));
    return Dispatch(*this, kRows, event);
}

// Tve/Tok raises TidOk, which only TVerifyTID handles. Of the plain Acks the first is kept, for
// ResultConfirm's exit data.
void Responder::OnAckPdu(std::unique_ptr<TAckPdu> pdu) {
    if (pdu->GetTidFlag()) {
        (void)Raise(Event::TidOk);
        return;
    }
    if (!m_pResultAck) m_pResultAck = std::move(pdu);
    (void)Raise(Event::Ack);
}

void Responder::OnResultPdu(std::unique_ptr<TResultPdu>) {}

// The peer is the Invoke's source. RaiseInvoke records class and U/P even in states with no Invoke
// row.
void Responder::OnInvokePdu(std::unique_ptr<TInvokePdu> pdu) {
    SetPeer(pdu->GetSourceAddress(), pdu->GetSourcePort());
    const DWORD invokeClass = pdu->GetClass();
    const DWORD userAck = pdu->GetUserAck();
    KeepInvoke(std::move(pdu));
    RaiseInvoke(Event::Invoke, invokeClass, userAck);
}

void Responder::InvokeRequest(std::unique_ptr<TInvokePdu>) {}

void Responder::InvokeResponse(std::unique_ptr<TAckPdu> pdu) {
    m_pInvokeAck = std::move(pdu);
    (void)Raise(Event::InvokeResponse);
}

void Responder::ResultRequest(std::unique_ptr<TResultPdu> pdu) {
    m_pResult = std::move(pdu);
    (void)Raise(Event::ResultRequest);
}

void Responder::ResultResponse(std::unique_ptr<TAckPdu>) {}
