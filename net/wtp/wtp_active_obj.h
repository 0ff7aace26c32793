// WTPActiveObj: the part of the datagram transaction service (net/wtp/wtp_service.h) that lives on the
// service's thread ("TWTPService::ActiveObject"): the map of open transactions (net/wtp/initiator.h,
// net/wtp/responder.h), the routing of received PDUs and user requests to them, the answers to what belongs
// to no transaction, the transaction limit, and the removal of transactions when they end.
//
// Contract:
// - Init(user, datagram service, active object): records them (not owned); the count starts at 0.
// - Post(handler, pdu): hands a request or received PDU to the service's thread. From another thread it is
//   queued on the active object, waiting for room; on the service's own thread (a user answering inside an
//   indication) it never waits: it runs right after the message or timer being handled. Work runs in the
//   order handed in.
// - The handlers (on the service's thread), by the PDU's key:
//     InvokeRequest: count at the limit, class 3, or key in use: OnAbortInd(key, 0, 7 / 1 / 7), nothing sent;
//                    else a new Initiator.
//     InvokePdu:     count at the limit: OnAbortInd(key, 0, 7) and Abort 7 to the sender; an open key: its
//                    transaction; class 3: Abort 1 to the sender; else a new Responder.
//     ResultPdu, AckPdu: its transaction, else Abort 2 to the sender. AbortPdu: its transaction, else
//     dropped. InvokeResponse, ResultRequest, ResultResponse, AbortRequest: its transaction, else
//     OnReleaseInd(key). SegInvokePdu, SegResultPdu, NAckPdu: Abort 4 to the sender, no transaction.
//   Answers are provider Aborts with the PDU's key, at most one per received datagram (the PDUs of one
//   concatenation share the right to it, net/wtp/wtp_pdu.h). A PDU not handed to a transaction is deleted.
// - RemoveTransaction(key): the transaction is deleted right after the message or timer being handled; a
//   removal is never lost. CreateTimer / DeleteTimer: timers on the active object's manager.
// - AfterTimer: called last by every timer callback of a transaction (it must not touch the transaction
//   after): makes sure the work the timer left runs before the next timer (a timer may not be deleted
//   inside its own callback).
// - DeleteAll / DiscardQueued: after the thread ended (Unbind): delete every transaction without
//   indications, and the work still queued unrun.
// - GetTransactionCount: any thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "Os/active_object.h"
#include "net/tcp/service_user.h"
#include "net/wtp/transaction.h"
#include "net/wtp/wtp_stack_config.h"

class DatagrmService;

class WTPActiveObj {
public:
    enum Handler : uintptr_t {
        kInvokeRequest,
        kInvokeResponse,
        kResultRequest,
        kResultResponse,
        kAbortRequest,
        kInvokePdu,
        kResultPdu,
        kAckPdu,
        kAbortPdu,
        kSegInvokePdu,
        kSegResultPdu,
        kNAckPdu,
        kHandlerCount,
    };

    explicit WTPActiveObj(const TWTPStackConfig& config);
    WTPActiveObj(const WTPActiveObj&) = delete;
    WTPActiveObj& operator=(const WTPActiveObj&) = delete;
    virtual ~WTPActiveObj();

    void Init(TServiceUser* user, DatagrmService* datagrams, TActiveObject* activeObject);
    void Post(Handler handler, std::unique_ptr<TPdu> pdu);
    bool IsOnServiceThread() const;

    virtual void RemoveTransaction(const TTransactionKey& key);
    virtual TTimer* CreateTimer(TTimerCallback callback, uintptr_t argument);
    virtual void DeleteTimer(TTimer* timer);
    void AfterTimer();

    BOOL DeleteAll();
    void DiscardQueued();
    size_t GetTransactionCount();

private:
    // Work for the service's thread that did not go through the queue.
    struct Deferred {
        uintptr_t handler;  // a Handler, or kRemove
        std::unique_ptr<TPdu> pdu;
        TTransactionKey key;
    };
    static constexpr uintptr_t kRemove = kHandlerCount;
    static constexpr uintptr_t kRunDeferred = kHandlerCount + 1;

    static void RunPosted(uintptr_t self, uintptr_t handler, uintptr_t pdu);
    void Run(uintptr_t handler, std::unique_ptr<TPdu> pdu);
    void RunDeferred();
    void DoRemoveTransaction(const TTransactionKey& key);

    void HandleInvokeRequest(std::unique_ptr<TPdu> pdu);
    void HandleInvokePdu(std::unique_ptr<TPdu> pdu);
    void HandleAbortPdu(std::unique_ptr<TPdu> pdu);
    // A Result or Ack: to its transaction, else answered with Abort 2.
    template <class Pdu, void (Transaction::*hand)(std::unique_ptr<Pdu>)>
    void HandleAnswerPdu(std::unique_ptr<TPdu> pdu);
    // The user's answers and aborts: to the transaction, else OnReleaseInd.
    template <class Pdu, void (Transaction::*hand)(std::unique_ptr<Pdu>)>
    void HandleRequest(std::unique_ptr<TPdu> pdu);
    void HandleRejected(std::unique_ptr<TPdu> pdu);

    Transaction* Find(const TTransactionKey& key);
    bool AtLimit();
    Transaction& Insert(std::unique_ptr<Transaction> transaction);
    void Answer(const TPdu& pdu, DWORD reason);

    using HandlerFunction = void (*)(WTPActiveObj&, std::unique_ptr<TPdu>);
    template <void (WTPActiveObj::*handle)(std::unique_ptr<TPdu>)>
    static void Call(WTPActiveObj& self, std::unique_ptr<TPdu> pdu);
    static const HandlerFunction kHandlers[kHandlerCount];

    const TWTPStackConfig m_config;
    TServiceUser* m_pUser = nullptr;
    DatagrmService* m_pDatagrams = nullptr;
    TActiveObject* m_pActiveObject = nullptr;
    std::mutex m_lock;  // the map; only the service's thread changes it while the thread runs
    std::map<TTransactionKey, std::unique_ptr<Transaction>> m_transactions;
    std::deque<Deferred> m_deferred;  // the service's thread only
    bool m_bRunDeferredPosted = false;
};
