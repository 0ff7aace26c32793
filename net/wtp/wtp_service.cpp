/*
 * Implements the WTP transaction service. Binding ties the transaction machinery and the datagram
 * service to one active object, and usually starts its thread. Each request and each received PDU
 * becomes a PDU posted to that object's queue through Post, which checks the bind state under a
 * shared lock. Unbind takes that lock exclusively, stops the thread after the work already queued,
 * stops the datagram service, and then drops queued work and open transactions. Step lets a test
 * run the queue and the timers on its own thread.
 */
#include "net/wtp/wtp_service.h"

#include <algorithm>
#include <mutex>

#include "Os/debug.h"
#include "net/wtp/wtp_tpi.h"

TWTPService::TWTPService(const TWTPStackConfig& config)
    : m_config(config), m_wtpActiveObj(config), m_datagrams(config.datagramSize) {
    // Twice the transaction limit, but at least 1, so a limit of 0 still gets a queue. The default
    // limit of 100 gives 200.
    const INT queueSize = static_cast<INT>(std::max<DWORD>(1, 2 * config.transactionLimit));
    TActiveObject_Init(&m_activeObject, queueSize);
    TActiveObject_SetName(&m_activeObject, u"TWTPService::ActiveObject");
}

// Unbinding first stops and joins the thread before the active object it runs on is freed.
TWTPService::~TWTPService() {
    (void)Unbind();  // always TRUE
    TActiveObject_Free(&m_activeObject);
}

BOOL TWTPService::Bind(TServiceUser* user, TChannel*) {
    return BindWith(user, true);
}

BOOL TWTPService::BindStepped(TServiceUser* user) {
    return BindWith(user, false);
}

BOOL TWTPService::BindWith(TServiceUser* user, bool startThread) {
    // While this lock is held exclusively, a transport delivery that reaches Post from another
    // thread waits on the shared lock, so it sees the binding only once it is complete.
    std::unique_lock<std::shared_mutex> lock(m_bindLock);
    if (m_bBound || !user) return FALSE;
    m_pUser = user;
    // The machinery is set up before Start, because the transport may deliver as soon as it holds
    // the service.
    m_wtpActiveObj.Init(user, &m_datagrams, &m_activeObject);
    if (!m_datagrams.Start(m_config.transport, this, &m_activeObject.m_TimerManager, user->GetMonitor())) {
        (void)m_datagrams.Stop();  // unbinds from a transport that took it and then failed
        return FALSE;
    }
    // Without a thread, Step runs the queue instead.
    if (startThread && !TActiveObject_Start(&m_activeObject)) {
        (void)m_datagrams.Stop();
        return FALSE;
    }
    // This records whether Unbind has a thread to stop and join.
    m_bThreadStarted = startThread;
    m_bBound = true;
    DEBUG_TRACE(DebugZone_WTPService, u"TWTPService::Bind: bound\n");
    return TRUE;
}

BOOL TWTPService::Unbind() {
    ASSERT(!m_wtpActiveObj.IsOnServiceThread());  // it would wait for its own end
    {
        std::unique_lock<std::shared_mutex> lock(m_bindLock);
        // Returning TRUE when already unbound lets the destructor call Unbind whatever the state.
        if (!m_bBound) return TRUE;
        // Once this block releases the lock, Post from another thread is refused, so nothing new
        // enters the queue from outside.
        m_bBound = false;
    }
    if (m_bThreadStarted) {
        // The stop message is queued behind the pending work, so the join returns after that work
        // has run.
        TActiveObject_PostStop(&m_activeObject);
        (void)TActiveObject_Join(&m_activeObject, INFINITE);  // without a time-out it ends with the thread
        m_bThreadStarted = false;
    }
    (void)m_datagrams.Stop();  // no delivery runs once it returns
    // Dropping queued work and then deleting transactions leaves nothing that could raise an
    // indication after Unbind.
    m_wtpActiveObj.DiscardQueued();
    (void)m_wtpActiveObj.DeleteAll();  // always TRUE
    DEBUG_TRACE(DebugZone_WTPService, u"TWTPService::Unbind: unbound\n");
    return TRUE;
}

TTransactionKey TWTPService::NewInvokeKey() {
    // fetch_add gives concurrent callers distinct values. Masking keeps the low bits, so after TID
    // 0x7FFF the counter value 0x8000 yields TID 0.
    return {0, 0, static_cast<WORD>(m_dwNextTid.fetch_add(1) & TTransactionKey::kTidMask)};
}

BOOL TWTPService::Post(WTPActiveObj::Handler handler, std::unique_ptr<TPdu> pdu) {
    if (m_wtpActiveObj.IsOnServiceThread()) {
        // The service's own thread: Unbind cannot be running beside it.
        m_wtpActiveObj.Post(handler, std::move(pdu));
        return TRUE;
    }
    // Holding the shared lock from the check through the enqueue stops Unbind from clearing
    // m_bBound between the two.
    std::shared_lock<std::shared_mutex> lock(m_bindLock);
    if (!m_bBound) return FALSE;
    m_wtpActiveObj.Post(handler, std::move(pdu));
    return TRUE;
}

BOOL TWTPService::InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port,
                                DWORD userAck, const BYTE* data, DWORD size) {
    DEBUG_TRACE(DebugZone_WTPService, u"TWTPService::InvokeRequest TID(%d) class(%u) size(%u)\n", key.tid,
                invokeClass, size);
    return Post(WTPActiveObj::kInvokeRequest,
                std::make_unique<TInvokePdu>(key, invokeClass, data, size, userAck, address, port));
}

BOOL TWTPService::PostAck(WTPActiveObj::Handler handler, const TTransactionKey& key, const BYTE* exitData,
                          DWORD size) {
    // 255 octets is the most one info TPI holds, and larger exit data is refused before anything
    // is queued.
    if (size > TInfoTpi::kMaxDataLength) {
        DEBUG_TRACE(DebugZone_WTPService, u"TWTPService: exit data of %u octets refused\n", size);
        return FALSE;
    }
    std::unique_ptr<TInfoTpi> tpi;
    // Null data or size 0 gives an Ack without any TPI.
    if (size >= 1 && exitData) tpi = std::make_unique<TInfoTpi>(exitData, size);
    return Post(handler, std::make_unique<TAckPdu>(key, 0, tpi.get()));
}

BOOL TWTPService::InvokeResponse(const TTransactionKey& key, const BYTE* data, DWORD size) {
    return PostAck(WTPActiveObj::kInvokeResponse, key, data, size);
}

BOOL TWTPService::ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size) {
    return Post(WTPActiveObj::kResultRequest, std::make_unique<TResultPdu>(key, data, size));
}

BOOL TWTPService::ResultResponse(const TTransactionKey& key, const BYTE* data, DWORD size) {
    return PostAck(WTPActiveObj::kResultResponse, key, data, size);
}

BOOL TWTPService::AbortRequest(const TTransactionKey& key, DWORD reason) {
    // The abort type is kUser; the reason is passed through to the PDU.
    return Post(WTPActiveObj::kAbortRequest, std::make_unique<TAbortPdu>(key, TAbortPdu::kUser, reason));
}

// Each entry point hands the PDU to the handler for its type and ignores whether Post took it.
void TWTPService::OnNAckPdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kNAckPdu, std::move(pdu));
}
void TWTPService::OnSegInvokePdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kSegInvokePdu, std::move(pdu));  // after Unbind the PDU is dropped
}
void TWTPService::OnSegResultPdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kSegResultPdu, std::move(pdu));
}
void TWTPService::OnAbortPdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kAbortPdu, std::move(pdu));
}
void TWTPService::OnAckPdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kAckPdu, std::move(pdu));
}
void TWTPService::OnResultPdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kResultPdu, std::move(pdu));
}
void TWTPService::OnInvokePdu(std::unique_ptr<TPdu> pdu) {
    (void)Post(WTPActiveObj::kInvokePdu, std::move(pdu));
}

void TWTPService::NotifyClosed(DWORD code) {
    // The user pointer is read atomically because this runs on the calling thread. Before the
    // first bind it is null, and nothing is notified.
    if (TServiceUser* user = m_pUser.load()) user->OnServiceClosed(code);
}

void TWTPService::NotifyAbort(DWORD code) {
    if (TServiceUser* user = m_pUser.load()) user->OnServiceAbort(code);
}

void TWTPService::Step() {
    ASSERT(!m_bThreadStarted);
    m_activeObject.m_Thread.Bind();
    for (;;) {
        // Queued messages are drained first, without waiting.
        if (TActiveObject_ProcessMessage(&m_activeObject, 0)) continue;
        // A non-zero wait means no timer is due now, or -1 that none is set, so the loop stops.
        if (TTimerManager_ComputeWait(&m_activeObject.m_TimerManager) != 0) break;
        // Due timers run, and the loop repeats because they may have queued more work.
        TTimerManager_Run(&m_activeObject.m_TimerManager);
    }
    m_activeObject.m_Thread.Detach();
}

INT TWTPService::GetMillisecondsToNextTimer() {
    return TTimerManager_ComputeWait(&m_activeObject.m_TimerManager);
}
