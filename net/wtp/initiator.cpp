/*
 * Runs the initiator side of a transaction as a table of rows. Each public entry keeps the PDU it
 * is handed in a slot of the base, then raises an event, and Dispatch runs the first row that
 * matches the current state and event, or nothing. The rows are built only from the base's send,
 * indication, timer and Enter operations. So the counters, flags and timers they leave behind
 * decide what a later expiry or PDU does. A transaction leaves TStateNull only through an invoke
 * request, and in every state an Abort from either side releases it.
 */
#include "net/wtp/initiator.h"

#include "Os/debug.h"

namespace {

using namespace InitiatorStates;
using Event = TransactionEvent;

constexpr DWORD kNoAnswer = 1;  // retransmissions exhausted, or the Result never came
constexpr DWORD kUserTooSlow = 8;

void Release(Initiator& t) {
    t.Release();
}

void AbortedByPeer(Initiator& t) {
    t.AbortIndFromPdu();
    t.Release();
}

void AbortedByUser(Initiator& t) {
    t.SendStoredAbort();
    t.Release();
}

// Sends the user's kept Ack, or an empty one made in the slot, then holds the transaction in
// KeepAlive for one wait interval so a retransmitted Result can be answered again.
void AcknowledgeAndKeepAlive(Initiator& t) {
    t.SendResultAck();
    t.Enter(KeepAlive);
    (void)t.StartWaitTimer();  // the manager holds two timers for every transaction the limit allows
}

// RecordInvoke copies the class and U/P that RaiseInvoke stored just before. The counter reset
// makes the first Invoke go without RID. Class 0 expects no answer, so the user is confirmed at
// once and the transaction released.
void NullOnInvokeRequest(Initiator& t) {
    t.RecordInvoke();
    t.State().tidVerification = 0;
    t.State().ackReceived = 0;
    t.ResetRetryCounter();
    t.SendInvoke();
    switch (t.State().invokeClass) {
        case 0:
            t.InvokeConfirm();
            t.Release();
            break;
        case 1:
        case 2:
            (void)t.StartRetryTimer();  // with no retry intervals the Invoke waits for its answer untimed
            t.ResetAckCounter();
            t.Enter(WaitRespMsg);
            break;
        default:
            break;  // class 3 is refused before a transaction exists
    }
}

// A Result that arrives before any Ack also stands for the Ack, so the Invoke is confirmed here.
// On either path the ack timer then runs from a reset counter.
void WaitRespOnResult(Initiator& t) {
    if (t.State().ackReceived) {
        t.StopWaitTimer();  // the result limit
        t.ResultInd();
    } else {
        t.StopRetryTimer();
        t.InvokeConfirm();
        t.ResultInd();
    }
    t.ResetAckCounter();
    (void)t.StartAckTimer();  // the counter was just reset
    if (t.State().userAck) {
        t.Enter(WaitUserConf);
    } else {
        AcknowledgeAndKeepAlive(t);
    }
}

// Class 1 ends with the first Ack. For class 2 only the first Ack counts: it confirms the Invoke
// and trades the retry timer for the result limit on the wait timer, and later Acks match no
// branch.
void WaitRespOnAck(Initiator& t) {
    if (t.State().invokeClass == 1) {
        t.StopRetryTimer();
        t.InvokeConfirm();
        t.Release();
    } else if (t.State().invokeClass == 2 && !t.State().ackReceived) {
        t.StopRetryTimer();
        t.State().ackReceived = 1;
        t.InvokeConfirm();
        // No conforming responder takes longer to deliver the Result: it does not wait for ever.
        (void)t.StartResultLimitTimer();
    }
}

// The flag makes later retry expiries resend the TID answer instead of the Invoke, and
// StopRetryTimer resets the counter, so the retry schedule starts over.
void WaitRespOnTidVerify(Initiator& t) {
    t.State().tidVerification = 1;
    t.StopRetryTimer();
    t.SendTidOk();
    (void)t.StartRetryTimer();
}

void WaitRespOnAbort(Initiator& t) {
    t.StopRetryTimer();
    t.StopAckTimer();
    AbortedByPeer(t);
}

void WaitRespOnAbortRequest(Initiator& t) {
    t.StopRetryTimer();
    t.StopAckTimer();
    AbortedByUser(t);
}

// OnRetryTimer has already raised the counter, so a resend carries RID. When the schedule is
// spent, the user gets reason 1 and the peer gets nothing.
void WaitRespOnRetryTimer(Initiator& t) {
    if (t.StartRetryTimer()) {
        if (t.State().tidVerification) {
            t.SendTidOk();
        } else {
            t.SendInvoke();
        }
        return;
    }
    t.AbortInd(kNoAnswer);
    t.Release();
}

void WaitRespOnResultLimit(Initiator& t) {
    t.AbortInd(kNoAnswer);
    t.Release();
}

void Ignore(Initiator&) {}

// With U/P set, each expiry re-arms the ack timer until the expiry count is reached. With the
// defaults the fourth expiry, at 2000 ms, aborts with reason 8 to both sides.
void WaitUserConfOnAckTimer(Initiator& t) {
    if (!t.State().userAck) {
        AcknowledgeAndKeepAlive(t);
        return;
    }
    if (t.StartAckTimer()) return;
    t.SendAbort(kUserTooSlow);
    t.AbortInd(kUserTooSlow);
    t.Release();
}

// A retransmitted Result means the Ack was lost, so the same kept Ack goes again; the wait timer
// is not restarted.
void KeepAliveOnResult(Initiator& t) {
    t.SendResultAck();
}

constexpr TransactionStateRow<Initiator> kRows[] = {
    {TStateNull, Event::InvokeRequest, &NullOnInvokeRequest},
    {TStateNull, Event::Abort, &AbortedByPeer},
    {TStateNull, Event::AbortRequest, &AbortedByUser},
    {WaitRespMsg, Event::Result, &WaitRespOnResult},
    {WaitRespMsg, Event::Ack, &WaitRespOnAck},
    {WaitRespMsg, Event::TidVerify, &WaitRespOnTidVerify},
    {WaitRespMsg, Event::Abort, &WaitRespOnAbort},
    {WaitRespMsg, Event::AbortRequest, &WaitRespOnAbortRequest},
    {WaitRespMsg, Event::RetryTimer, &WaitRespOnRetryTimer},
    {WaitRespMsg, Event::WaitTimer, &WaitRespOnResultLimit},
    {WaitUserConf, Event::Result, &Ignore},  // a retransmitted Result while the user decides
    {WaitUserConf, Event::Abort, &AbortedByPeer},
    {WaitUserConf, Event::ResultResponse, &AcknowledgeAndKeepAlive},
    {WaitUserConf, Event::AbortRequest, &AbortedByUser},
    {WaitUserConf, Event::AckTimer, &WaitUserConfOnAckTimer},
    {KeepAlive, Event::Result, &KeepAliveOnResult},
    {KeepAlive, Event::Abort, &AbortedByPeer},
    {KeepAlive, Event::AbortRequest, &AbortedByUser},
    {KeepAlive, Event::WaitTimer, &Release},
};

}  // namespace

Initiator::Initiator(const TWTPStackConfig& config, const TTransactionKey& key, TServiceUser* user,
                     WTPActiveObj& activeObject, DatagrmService& datagrams)
    : Transaction(config, key, user, activeObject, datagrams) {
    Enter(TStateNull);
}

bool Initiator::Raise(TransactionEvent event) {
    DEBUG_TRACE(DebugZone_InitiatorState, u"Initiator TID(%x) in %s: event %d\n", GetKey().tid,
                GetState().name, static_cast<int>(event));
    return Dispatch(*this, kRows, event);
}

// An Ack with Tve/Tok asks for TID verification. Of the plain Acks only the first is kept, so its
// exit data is what InvokeConfirm reports.
void Initiator::OnAckPdu(std::unique_ptr<TAckPdu> pdu) {
    if (pdu->GetTidFlag()) {
        (void)Raise(Event::TidVerify);
        return;
    }
    if (!m_pInvokeAck) m_pInvokeAck = std::move(pdu);
    (void)Raise(Event::Ack);
}

void Initiator::OnResultPdu(std::unique_ptr<TResultPdu> pdu) {
    m_pResult = std::move(pdu);
    (void)Raise(Event::Result);
}

void Initiator::OnInvokePdu(std::unique_ptr<TInvokePdu>) {}

// Class and U/P are read before KeepInvoke takes the PDU; the peer is the Invoke's destination.
void Initiator::InvokeRequest(std::unique_ptr<TInvokePdu> pdu) {
    SetPeer(pdu->GetDestinationAddress(), pdu->GetDestinationPort());
    const DWORD invokeClass = pdu->GetClass();
    const DWORD userAck = pdu->GetUserAck();
    KeepInvoke(std::move(pdu));
    RaiseInvoke(Event::InvokeRequest, invokeClass, userAck);
}

void Initiator::InvokeResponse(std::unique_ptr<TAckPdu>) {}

void Initiator::ResultRequest(std::unique_ptr<TResultPdu>) {}

void Initiator::ResultResponse(std::unique_ptr<TAckPdu> pdu) {
    m_pResultAck = std::move(pdu);
    (void)Raise(Event::ResultResponse);
}
