// TWTPService: the transaction service (net/tcp/transaction_service.h) of the datagram transaction protocol:
// the RPC layer (net/rpc/object_proxy_stub.h) runs over it instead of the TCP service when made by its
// datagram factory. One active object, "TWTPService::ActiveObject", runs every transaction
// (net/wtp/wtp_active_obj.h); its datagram service (net/wtp/datagram_service.h) carries the PDUs over the
// configuration's transport.
//
// Contract (beyond net/tcp/transaction_service.h):
// - TWTPService(config): keeps a copy; the queue holds twice the transaction limit (as does the timer
//   manager: a transaction runs at most two timers at once). Not bound, no thread.
// - Bind(user, channel): the channel is not used (the transport is the configuration's). Binds the datagram
//   service to the transport, then starts the thread; FALSE (no thread) without a user, without a transport,
//   when the transport refuses (a WDPLayer whose socket is not open) or when already bound.
// - Unbind: the thread ends after the work queued before (later requests are refused), every open
//   transaction is deleted without indications, what was queued unrun is dropped, the datagram service is
//   unbound (pending concatenations dropped; the transport itself stays open: its owner closes it). Bind may
//   follow; the count restarts at 0. REQUIRES: not from inside an indication.
// - NewInvokeKey: {0, 0, TID}, TIDs 0, 1, 2 ... 0x7FFF, 0, distinct across threads; an Invoke of TID 0
// carries
//   TIDnew. InvokeRequest(key, class, address, port, userAck, data, size): the Invoke goes to address:port
//   from the service's thread; TRUE when handed on (FALSE when not bound). A refusal there (the transaction
//   limit, the key still in use, class 3) reaches the user as OnAbortInd(key, 0, 7 / 7 / 1).
// - InvokeResponse / ResultResponse(key, exit data, size): an Ack carrying the exit data (none for size 0);
//   FALSE for more than 255 octets (no TPI holds them) or when not bound. ResultRequest(key, data, size): the
//   Result. AbortRequest(key, reason): a user Abort with the reason's low 8 bits. Requests for a key without
//   a transaction raise OnReleaseInd(key).
// - Requests come from any thread. From the service's own thread (a user answering inside an indication)
//   they never wait: they run after the work being handled. From another thread they wait for room in the
//   queue; so do the PDU entry points, which pause the transport's reading while the service is saturated.
// - NotifyClosed / NotifyAbort(code): OnServiceClosed / OnServiceAbort(code) on the calling thread.
// - Indications run on the service's thread, except those two.
// - Test seam: BindStepped binds without starting the thread; Step then runs, on the calling thread, the
//   queued work and the timers due by the tick clock (platform/kernel/clock.h) until none is left, and
//   GetMillisecondsToNextTimer says when the next one is due (-1: none).
#pragma once

#include <atomic>
#include <shared_mutex>

#include "Os/active_object.h"
#include "net/tcp/transaction_service.h"
#include "net/wtp/datagram_service.h"
#include "net/wtp/wtp_active_obj.h"
#include "net/wtp/wtp_stack_config.h"

class TWTPService final : public TTransactionService {
public:
    explicit TWTPService(const TWTPStackConfig& config);
    ~TWTPService() override;

    BOOL Bind(TServiceUser* user, TChannel* channel) override;
    BOOL Unbind() override;
    TTransactionKey NewInvokeKey() override;
    BOOL InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port,
                       DWORD userAck, const BYTE* data, DWORD size) override;
    BOOL InvokeResponse(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    BOOL ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    BOOL ResultResponse(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    BOOL AbortRequest(const TTransactionKey& key, DWORD reason) override;

    void OnNAckPdu(std::unique_ptr<TPdu> pdu) override;
    void OnSegInvokePdu(std::unique_ptr<TPdu> pdu) override;
    void OnSegResultPdu(std::unique_ptr<TPdu> pdu) override;
    void OnAbortPdu(std::unique_ptr<TPdu> pdu) override;
    void OnAckPdu(std::unique_ptr<TPdu> pdu) override;
    void OnResultPdu(std::unique_ptr<TPdu> pdu) override;
    void OnInvokePdu(std::unique_ptr<TPdu> pdu) override;
    void NotifyClosed(DWORD code) override;
    void NotifyAbort(DWORD code) override;

    size_t GetTransactionCount() { return m_wtpActiveObj.GetTransactionCount(); }

    [[nodiscard]] BOOL BindStepped(TServiceUser* user);
    void Step();
    INT GetMillisecondsToNextTimer();

private:
    BOOL BindWith(TServiceUser* user, bool startThread);
    BOOL Post(WTPActiveObj::Handler handler, std::unique_ptr<TPdu> pdu);
    BOOL PostAck(WTPActiveObj::Handler handler, const TTransactionKey& key, const BYTE* exitData, DWORD size);

    const TWTPStackConfig m_config;
    std::atomic<DWORD> m_dwNextTid{0};  // TIDs are its low 15 bits, so its wrap is theirs
    TActiveObject m_activeObject;
    WTPActiveObj m_wtpActiveObj;
    DatagrmService m_datagrams;
    std::atomic<TServiceUser*> m_pUser{nullptr};
    // Held shared by every hand-over to the thread, exclusively by Unbind: nothing is queued once it stopped.
    std::shared_mutex m_bindLock;
    bool m_bBound = false;
    bool m_bThreadStarted = false;
};
