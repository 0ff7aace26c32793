/*
 * Implements the operations both state machines are built from. Entry points keep the PDU they are
 * handed in a slot and call the derived Raise. Rows then call the send operations and the
 * indication operations. The send operations read the kept PDUs and mark resends with RID from the
 * two counters; the indication operations call the service user. Each timer callback raises its
 * counter, raises the timer event and then lets the active object run its after-timer step.
 */
#include "net/wtp/transaction.h"

#include <algorithm>

#include "Os/debug.h"
#include "net/wtp/datagram_service.h"
#include "net/wtp/wtp_active_obj.h"
#include "net/wtp/wtp_monitor.h"
#include "net/wtp/wtp_tpi.h"

namespace {

// The Abort reason of what this protocol does not speak (segmentation, negative acknowledgements).
constexpr DWORD kRejectReason = 4;

}  // namespace

// Each timer gets this pointer as its cookie, which the static callbacks cast back; the destructor
// deletes all three.
Transaction::Transaction(const TWTPStackConfig& config, const TTransactionKey& key, TServiceUser* user,
                         WTPActiveObj& activeObject, DatagrmService& datagrams)
    : m_config(config),
      m_pAckTimer(activeObject.CreateTimer(&Transaction::OnAckTimer, reinterpret_cast<uintptr_t>(this))),
      m_pRetryTimer(activeObject.CreateTimer(&Transaction::OnRetryTimer, reinterpret_cast<uintptr_t>(this))),
      m_pWaitTimer(activeObject.CreateTimer(&Transaction::OnWaitTimer, reinterpret_cast<uintptr_t>(this))),
      m_key(key),
      m_pUser(user),
      m_datagrams(datagrams),
      m_activeObject(activeObject) {}

Transaction::~Transaction() {
    m_activeObject.DeleteTimer(m_pAckTimer);
    m_activeObject.DeleteTimer(m_pRetryTimer);
    m_activeObject.DeleteTimer(m_pWaitTimer);
}

// Kept so that AbortIndFromPdu can report the peer's type and reason.
void Transaction::OnAbortPdu(std::unique_ptr<TAbortPdu> pdu) {
    m_pAbort = std::move(pdu);
    (void)Raise(TransactionEvent::Abort);  // every state handles it
}

void Transaction::AbortRequest(std::unique_ptr<TAbortPdu> pdu) {
    m_pAbort = std::move(pdu);
    (void)Raise(TransactionEvent::AbortRequest);  // every state handles it
}

// SendAbort replaces the kept Abort before AbortIndFromPdu reads it, so the user sees provider
// reason 4 rather than an earlier Abort.
void Transaction::Reject(std::unique_ptr<TPdu> pdu) {
    pdu.reset();
    SendAbort(kRejectReason);
    AbortIndFromPdu();
    Release();
}

void Transaction::RejectNAck(std::unique_ptr<TNAckPdu> pdu) {
    Reject(std::move(pdu));
}

void Transaction::RejectSegInvoke(std::unique_ptr<TSegInvokePdu> pdu) {
    Reject(std::move(pdu));
}

void Transaction::RejectSegResult(std::unique_ptr<TSegResultPdu> pdu) {
    Reject(std::move(pdu));
}

// Stored before Raise because the handling row reads them through RecordInvoke.
void Transaction::RaiseInvoke(TransactionEvent event, DWORD invokeClass, DWORD userAck) {
    m_dwInvokeClass = invokeClass;
    m_dwUserAck = userAck;
    if (!Raise(event) && event == TransactionEvent::Invoke) RecordInvoke();
}

void Transaction::KeepInvoke(std::unique_ptr<TInvokePdu> pdu) {
    m_pInvoke = std::move(pdu);
}

// stateId indexes the name table, so only the ten state ids are valid here, never kAnyState.
void Transaction::Enter(DWORD stateId) {
    m_state.id = stateId;
    m_state.name = kTransactionStateNames[stateId];
    DEBUG_TRACE(DebugZone_Transaction, u"Transaction TID(%x): %s\n", m_key.tid, m_state.name);
    NotifyStateChange(stateId);
}

void Transaction::Send(TPdu& pdu, bool rid) {
    if (rid) pdu.SetRid();
    // A send the transport refuses is covered by the retry timer, where one runs.
    (void)m_datagrams.Send(pdu, m_dwPeerAddress, m_dwPeerPort);
}

// Nothing is sent while no Invoke is kept. Resends, with the counter above 0, carry RID.
void Transaction::SendInvoke() {
    if (m_pInvoke) Send(*m_pInvoke, m_nRetransmissions > 0);
}

// The empty Ack made here stays in the slot, so later sends reuse it.
void Transaction::SendKeptAck(std::unique_ptr<TAckPdu>& ack) {
    if (!ack) ack = std::make_unique<TAckPdu>(m_key, 0, nullptr);
    Send(*ack, m_nRetransmissions > 0);
}

void Transaction::SendInvokeAck() {
    SendKeptAck(m_pInvokeAck);
}

// A new Ack is built each time; it carries RID once the ack timer has expired.
void Transaction::SendAck() {
    TAckPdu ack(m_key, 0, nullptr);
    Send(ack, m_nAckExpiries > 0);
}

void Transaction::SendResult() {
    if (m_pResult) Send(*m_pResult, m_nRetransmissions > 0);
}

void Transaction::SendResultAck() {
    SendKeptAck(m_pResultAck);
}

void Transaction::SendStoredAbort() {
    if (m_pAbort) Send(*m_pAbort, false);
}

// The provider Abort replaces the kept one, so a later AbortIndFromPdu reports it.
void Transaction::SendAbort(DWORD reason) {
    m_pAbort = std::make_unique<TAbortPdu>(m_key, TAbortPdu::kProvider, reason);
    Send(*m_pAbort, false);
}

void Transaction::SendTidVerify() {
    TAckPdu ack(m_key, 1, nullptr);
    Send(ack, m_nRetransmissions > 0);
}

void Transaction::SendTidOk() {
    SendTidVerify();
}

void Transaction::NotifyStateChange(DWORD stateId) {
    if (TWTPMonitor* monitor = m_pUser->GetMonitor()) monitor->OnStateChange(m_key, stateId);
}

void Transaction::InvokeInd() {
    if (!m_pInvoke) return;
    m_pUser->OnInvokeInd(m_key, m_pInvoke->GetClass(), m_pInvoke->GetSourceAddress(),
                         m_pInvoke->GetSourcePort(), static_cast<BYTE>(m_pInvoke->GetUserAck()),
                         m_pInvoke->GetUserData(), m_pInvoke->GetUserDataLength());
}

// Only the first TPI of the Ack is examined, and only an info TPI yields data. The data points
// into the parsed TPI, which is freed on return, so it is valid only during the indication.
template <class Indication>
void Transaction::WithExitData(const TAckPdu* ack, Indication indication) {
    const BYTE* tpi = nullptr;
    DWORD length = 0;
    std::unique_ptr<TTpi> item;
    if (ack && ack->GetTpi(0, &tpi, &length)) item = TTpi::Create(tpi, length);
    const auto* info = item && item->GetIdentity() == TTpi::kInfoIdentity
                           ? static_cast<const TInfoTpi*>(item.get())
                           : nullptr;
    if (info) {
        indication(info->GetData(), info->GetDataLength());
    } else {
        indication(nullptr, 0);
    }
}

void Transaction::InvokeConfirm() {
    WithExitData(m_pInvokeAck.get(),
                 [this](const BYTE* data, DWORD length) { m_pUser->OnInvokeConfirm(m_key, data, length); });
}

void Transaction::ResultInd() {
    const BYTE* data = m_pResult ? m_pResult->GetUserData() : nullptr;
    m_pUser->OnResultInd(m_key, data, m_pResult ? m_pResult->GetUserDataLength() : 0);
}

void Transaction::ResultConfirm() {
    WithExitData(m_pResultAck.get(),
                 [this](const BYTE* data, DWORD length) { m_pUser->OnResultConfirm(m_key, data, length); });
}

void Transaction::AbortInd(DWORD reason) {
    m_pUser->OnAbortInd(m_key, TAbortPdu::kProvider, reason);
}

void Transaction::AbortIndFromPdu() {
    if (m_pAbort) m_pUser->OnAbortInd(m_key, m_pAbort->GetAbortType(), m_pAbort->GetReason());
}

// With the defaults (1000, 2000, 10000 ms), counter 0 arms 1000 and the expiry at 1000 ms makes it
// 1 and arms 2000. At 3000 ms counter 2 arms 10000. At 13000 ms counter 3 is not below 3, so the
// start is refused. Negative intervals count as 0.
bool Transaction::StartRetryTimer() {
    const auto& intervals = m_config.GetRetryIntervals();
    if (m_nRetransmissions < 0 || static_cast<size_t>(m_nRetransmissions) >= intervals.size()) return false;
    const DWORD interval = static_cast<DWORD>(std::max<LONG>(0, intervals[m_nRetransmissions]));
    // The timer manager holds two timers for every transaction the limit allows.
    return TTimer_Start(m_pRetryTimer, interval, 0) != 0;
}

bool Transaction::StartWaitTimer() {
    return TTimer_Start(m_pWaitTimer, m_config.waitIntervalMs, 0) != 0;
}

// With the defaults (500 ms, count 4), expiries 1 to 3 re-arm and the fourth, at 2000 ms, is
// refused.
bool Transaction::StartAckTimer() {
    if (m_nAckExpiries < 0 || static_cast<DWORD>(m_nAckExpiries) >= m_config.ackExpiryCount) return false;
    return TTimer_Start(m_pAckTimer, m_config.ackIntervalMs, 0) != 0;
}

// With the defaults: 4 × 500 + 1000 + 2000 + 10000 = 15000 ms. The sum is kept in 64 bits and
// capped at 0x7FFFFFFF.
bool Transaction::StartResultLimitTimer() {
    ULONGLONG limit = static_cast<ULONGLONG>(m_config.ackExpiryCount) * m_config.ackIntervalMs;
    for (const LONG interval : m_config.GetRetryIntervals())
        limit += static_cast<ULONGLONG>(std::max<LONG>(0, interval));
    return TTimer_Start(m_pWaitTimer, static_cast<DWORD>(std::min<ULONGLONG>(limit, 0x7FFFFFFF)), 0) != 0;
}

// The reset makes the next send go without RID and the next start use the first interval.
void Transaction::StopRetryTimer() {
    m_nRetransmissions = 0;
    (void)TTimer_Stop(m_pRetryTimer);  // a timer that was not armed stays so
}

void Transaction::StopWaitTimer() {
    (void)TTimer_Stop(m_pWaitTimer);
}

void Transaction::StopAckTimer() {
    m_nAckExpiries = 0;
    (void)TTimer_Stop(m_pAckTimer);
}

// The user hears of completion before the removal is requested.
void Transaction::Release() {
    DEBUG_TRACE(DebugZone_Transaction, u"Transaction TID(%x): released in %s\n", m_key.tid, m_state.name);
    m_pUser->OnCompleteInd(m_key);
    m_activeObject.RemoveTransaction(m_key);
}

// The counter rises before the row runs, so a StartAckTimer in the row counts this expiry.
void Transaction::OnAckTimer(uintptr_t transaction, DWORD) {
    auto* self = reinterpret_cast<Transaction*>(transaction);
    ++self->m_nAckExpiries;
    (void)self->Raise(TransactionEvent::AckTimer);  // ignored where the state has no row
    self->m_activeObject.AfterTimer();
}

// The monitor gets the new count after the row has run, whether or not a resend happened.
void Transaction::OnRetryTimer(uintptr_t transaction, DWORD) {
    auto* self = reinterpret_cast<Transaction*>(transaction);
    ++self->m_nRetransmissions;
    (void)self->Raise(TransactionEvent::RetryTimer);  // ignored where the state has no row
    if (TWTPMonitor* monitor = self->m_pUser->GetMonitor())
        monitor->OnRetransmission(self->m_key, static_cast<DWORD>(self->m_nRetransmissions));
    self->m_activeObject.AfterTimer();
}

void Transaction::OnWaitTimer(uintptr_t transaction, DWORD) {
    auto* self = reinterpret_cast<Transaction*>(transaction);
    (void)self->Raise(TransactionEvent::WaitTimer);  // ignored where the state has no row
    self->m_activeObject.AfterTimer();
}
