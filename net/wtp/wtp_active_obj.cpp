/*
 * Routes user requests and received PDUs to the open transactions on the service's thread. Post
 * sends work one of two ways: from other threads it goes on the active object's queue and arrives
 * through RunPosted, and from the service's own thread it goes on the m_deferred deque. RunPosted
 * drains m_deferred before and after each queued message, and Run calls kHandlers at the Handler
 * index. The handlers look up a transaction by the PDU's key under m_lock, create an Initiator or
 * Responder, or answer with a provider Abort through Answer. Removals also wait in m_deferred, so
 * a transaction is deleted only after the call that asked for its removal returns.
 */
#include "net/wtp/wtp_active_obj.h"

#include "Os/debug.h"
#include "net/wtp/datagram_service.h"
#include "net/wtp/initiator.h"
#include "net/wtp/responder.h"

namespace {

// Reasons the handlers below pass to OnAbortInd and write into provider Aborts.
constexpr DWORD kUnparsable = 1;
constexpr DWORD kNoTransaction = 2;
constexpr DWORD kNotSupported = 4;
constexpr DWORD kLimit = 7;
// An Invoke class rather than a reason: both Invoke handlers refuse an Invoke that carries it.
constexpr DWORD kRefusedClass = 3;

// The handler's index says what the PDU is: the service builds the requests, the datagram service parsed the
// rest.
template <class Pdu>
std::unique_ptr<Pdu> As(std::unique_ptr<TPdu> pdu) {
    // Ownership moves without a copy, and the static_cast is unchecked, so kHandlers must stay in
    // the same order as the Handler enum for each handler to receive the PDU type it casts to.
    return std::unique_ptr<Pdu>(static_cast<Pdu*>(pdu.release()));
}

}  // namespace

// Adapts a member-function handler to a plain function pointer; one instantiation per handler
// fills kHandlers.
template <void (WTPActiveObj::*handle)(std::unique_ptr<TPdu>)>
void WTPActiveObj::Call(WTPActiveObj& self, std::unique_ptr<TPdu> pdu) {
    (self.*handle)(std::move(pdu));
}

// By Handler. Plain function pointers: a table of member-function pointers of a class with virtual functions
// miscompiles under g++ 12's undefined-behaviour sanitizer.
const WTPActiveObj::HandlerFunction WTPActiveObj::kHandlers[kHandlerCount] = {
    &Call<&WTPActiveObj::HandleInvokeRequest>,
    &Call<&WTPActiveObj::HandleRequest<TAckPdu, &Transaction::InvokeResponse>>,
    &Call<&WTPActiveObj::HandleRequest<TResultPdu, &Transaction::ResultRequest>>,
    &Call<&WTPActiveObj::HandleRequest<TAckPdu, &Transaction::ResultResponse>>,
    &Call<&WTPActiveObj::HandleRequest<TAbortPdu, &Transaction::AbortRequest>>,
    &Call<&WTPActiveObj::HandleInvokePdu>,
    &Call<&WTPActiveObj::HandleAnswerPdu<TResultPdu, &Transaction::OnResultPdu>>,
    &Call<&WTPActiveObj::HandleAnswerPdu<TAckPdu, &Transaction::OnAckPdu>>,
    &Call<&WTPActiveObj::HandleAbortPdu>,
    &Call<&WTPActiveObj::HandleRejected>,
    &Call<&WTPActiveObj::HandleRejected>,
    &Call<&WTPActiveObj::HandleRejected>,
};

WTPActiveObj::WTPActiveObj(const TWTPStackConfig& config) : m_config(config) {}

// DeleteAll destroys every transaction without giving the user any indication.
WTPActiveObj::~WTPActiveObj() {
    (void)DeleteAll();
}

// Stores the pointers without taking ownership; Post, Run and the handlers dereference them, so
// Init comes before any work is posted.
void WTPActiveObj::Init(TServiceUser* user, DatagrmService* datagrams, TActiveObject* activeObject) {
    m_pUser = user;
    m_pDatagrams = datagrams;
    m_pActiveObject = activeObject;
}

// True only on the thread that owns the active object; Post uses it to choose between the deferred
// deque and the queue.
bool WTPActiveObj::IsOnServiceThread() const {
    return m_pActiveObject && m_pActiveObject->m_Thread.CalledOnOwner();
}

// Off the service's thread, the PDU's ownership travels as a raw pointer in the message's last
// word, with the Handler value before it, and RunPosted takes it back.
void WTPActiveObj::Post(Handler handler, std::unique_ptr<TPdu> pdu) {
    if (IsOnServiceThread()) {
        // Waiting here for room in its own queue would wait for itself.
        m_deferred.push_back({handler, std::move(pdu), {}});
        return;
    }
    // Without a time-out the post waits for room, so it cannot fail.
    (void)TActiveObject_Post(m_pActiveObject, INFINITE, &WTPActiveObj::RunPosted,
                             reinterpret_cast<uintptr_t>(this), handler,
                             reinterpret_cast<uintptr_t>(pdu.release()));
}

// Runs on the service's thread for each queued message; DiscardQueued recognises these messages by
// this function's address.
void WTPActiveObj::RunPosted(uintptr_t self, uintptr_t handler, uintptr_t pdu) {
    auto* object = reinterpret_cast<WTPActiveObj*>(self);
    // Taking ownership first frees the PDU in every case, including the null PDU of a kRunDeferred
    // message and a handler index out of range.
    std::unique_ptr<TPdu> owned(reinterpret_cast<TPdu*>(pdu));
    // What a timer left runs before anything queued after it.
    object->RunDeferred();
    // This is the message AfterTimer posts; clearing the flag lets a later timer post again.
    if (handler == kRunDeferred) {
        object->m_bRunDeferredPosted = false;
        return;
    }
    object->Run(handler, std::move(owned));
    // Work that a handler deferred runs before the next message. For example, a user who calls
    // Post(kAbortRequest) inside OnAbortInd has that request run here.
    object->RunDeferred();
}

void WTPActiveObj::Run(uintptr_t handler, std::unique_ptr<TPdu> pdu) {
    ASSERT(IsOnServiceThread());  // transactions have no lock: only this thread touches them
    // Indexes of kHandlerCount or more (kRemove, kRunDeferred) call nothing, and the PDU is freed
    // when pdu leaves scope.
    if (handler < kHandlerCount) kHandlers[handler](*this, std::move(pdu));
}

// Each item is moved out and popped before it runs, so work a handler pushes while the deque
// drains runs in the same pass, in the order it was pushed.
void WTPActiveObj::RunDeferred() {
    while (!m_deferred.empty()) {
        Deferred work = std::move(m_deferred.front());
        m_deferred.pop_front();
        // A kRemove entry carries only a key; the transaction is deleted here, after the handler
        // that asked for its removal has returned.
        if (work.handler == kRemove) {
            DoRemoveTransaction(work.key);
        } else {
            Run(work.handler, std::move(work.pdu));
        }
    }
}

// Timer callbacks do not pass through RunPosted, so work they deferred would otherwise wait for
// the next message. m_bRunDeferredPosted keeps at most one kRunDeferred message outstanding.
void WTPActiveObj::AfterTimer() {
    ASSERT(IsOnServiceThread());
    if (m_deferred.empty() || m_bRunDeferredPosted) return;
    // A full queue refuses this; the next message then runs the work first.
    m_bRunDeferredPosted = TActiveObject_Post(m_pActiveObject, 0, &WTPActiveObj::RunPosted,
                                              reinterpret_cast<uintptr_t>(this), kRunDeferred, 0);
}

// Only the key is queued, because the transaction asking for its removal is still executing;
// deleting it now would destroy the object in the middle of its own call.
void WTPActiveObj::RemoveTransaction(const TTransactionKey& key) {
    ASSERT(IsOnServiceThread());
    m_deferred.push_back({kRemove, nullptr, key});
}

// The transaction leaves the map under m_lock but is destroyed when removed goes out of scope,
// after the lock is released. A key that is not in the map, such as a second removal, does
// nothing.
void WTPActiveObj::DoRemoveTransaction(const TTransactionKey& key) {
    std::unique_ptr<Transaction> removed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_transactions.find(key);
        if (found == m_transactions.end()) return;
        removed = std::move(found->second);
        m_transactions.erase(found);
    }
    DEBUG_TRACE(DebugZone_WTPActiveObj, u"WTPActiveObj: TID(%x) removed\n", key.tid);
}

TTimer* WTPActiveObj::CreateTimer(TTimerCallback callback, uintptr_t argument) {
    ASSERT(IsOnServiceThread());  // the timer manager has no lock
    return TTimer_New(&m_pActiveObject->m_TimerManager, callback, argument);
}

// A null timer is ignored.
void WTPActiveObj::DeleteTimer(TTimer* timer) {
    if (timer) TTimer_Delete(timer);  // stops it first
}

// The map is swapped out under the lock, and the transactions are destroyed outside it when all
// leaves scope. Clearing m_deferred frees the PDUs it held. The result is always TRUE.
BOOL WTPActiveObj::DeleteAll() {
    std::map<TTransactionKey, std::unique_ptr<Transaction>> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        all.swap(m_transactions);
    }
    m_deferred.clear();
    m_bRunDeferredPosted = false;
    return TRUE;
}

// Drains the queue without waiting. Only messages addressed to RunPosted carry a PDU pointer in
// d3, and each is deleted here; for a kRunDeferred message that pointer is 0, so the delete does
// nothing.
void WTPActiveObj::DiscardQueued() {
    if (!m_pActiveObject) return;
    TMsgQueueData item;
    while (TMsgQueue_Receive(&m_pActiveObject->m_Queue, item, 0)) {
        if (item.d0 == reinterpret_cast<uintptr_t>(&WTPActiveObj::RunPosted))
            delete reinterpret_cast<TPdu*>(item.d3);
    }
    m_deferred.clear();
    m_bRunDeferredPosted = false;
}

// Locks because other threads may read the count while the service's thread changes the map.
size_t WTPActiveObj::GetTransactionCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_transactions.size();
}

// The pointer is used after the lock is released. That works because the map changes only on the
// service's thread, which is also where the handlers call Find.
Transaction* WTPActiveObj::Find(const TTransactionKey& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_transactions.find(key);
    return found == m_transactions.end() ? nullptr : found->second.get();
}

// With a limit of 10 and 10 open transactions this returns true, so an eleventh Invoke is refused.
bool WTPActiveObj::AtLimit() {
    return GetTransactionCount() >= m_config.transactionLimit;
}

// The reference is taken before the move empties transaction; both callers check Find first, so
// the key is new.
Transaction& WTPActiveObj::Insert(std::unique_ptr<Transaction> transaction) {
    Transaction& inserted = *transaction;
    std::lock_guard<std::mutex> guard(m_lock);
    m_transactions.emplace(inserted.GetKey(), std::move(transaction));
    return inserted;
}

// Sends a provider Abort with the received PDU's key and the given reason to that PDU's source;
// ClaimAnswer limits a concatenated datagram to one Abort.
void WTPActiveObj::Answer(const TPdu& pdu, DWORD reason) {
    if (!pdu.ClaimAnswer()) return;  // its datagram was answered already
    const TAbortPdu abort(pdu.GetKey(), TAbortPdu::kProvider, reason);
    (void)m_pDatagrams->Send(abort, pdu.GetSourceAddress(), pdu.GetSourcePort());  // the peer may ask again
}

// Inserting the Initiator before InvokeRequest means that a removal it queues during that call
// finds its key in the map.
void WTPActiveObj::HandleInvokeRequest(std::unique_ptr<TPdu> pdu) {
    auto invoke = As<TInvokePdu>(std::move(pdu));
    const TTransactionKey key = invoke->GetKey();
    if (AtLimit() || Find(key)) {
        m_pUser->OnAbortInd(key, TAbortPdu::kProvider, kLimit);
        return;
    }
    if (invoke->GetClass() == kRefusedClass) {
        // Nothing would ever end it: refused before anything is sent.
        m_pUser->OnAbortInd(key, TAbortPdu::kProvider, kUnparsable);
        return;
    }
    Insert(std::make_unique<Initiator>(m_config, key, m_pUser, *this, *m_pDatagrams))
        .InvokeRequest(std::move(invoke));
}

// The limit is checked before the lookup, so at the limit every Invoke, including one for an open
// key, gets OnAbortInd and an Abort with kLimit.
void WTPActiveObj::HandleInvokePdu(std::unique_ptr<TPdu> pdu) {
    auto invoke = As<TInvokePdu>(std::move(pdu));
    const TTransactionKey key = invoke->GetKey();
    if (AtLimit()) {
        m_pUser->OnAbortInd(key, TAbortPdu::kProvider, kLimit);
        Answer(*invoke, kLimit);
        return;
    }
    // A key that is already open, such as a retransmitted Invoke, goes to its existing Responder
    // instead of creating a second one.
    if (Transaction* open = Find(key)) {
        open->OnInvokePdu(std::move(invoke));
        return;
    }
    if (invoke->GetClass() == kRefusedClass) {
        // Nothing would ever end it: refused before a transaction exists.
        Answer(*invoke, kUnparsable);
        return;
    }
    Insert(std::make_unique<Responder>(m_config, key, m_pUser, *this, *m_pDatagrams))
        .OnInvokePdu(std::move(invoke));
}

// The PDU is moved only after Find succeeds, so Answer can still read its key and source.
template <class Pdu, void (Transaction::*hand)(std::unique_ptr<Pdu>)>
void WTPActiveObj::HandleAnswerPdu(std::unique_ptr<TPdu> pdu) {
    if (Transaction* open = Find(pdu->GetKey())) {
        (open->*hand)(As<Pdu>(std::move(pdu)));
    } else {
        Answer(*pdu, kNoTransaction);
    }
}

// An Abort for an unknown key gets no answer and is freed when pdu leaves scope.
void WTPActiveObj::HandleAbortPdu(std::unique_ptr<TPdu> pdu) {
    if (Transaction* open = Find(pdu->GetKey())) open->OnAbortPdu(As<TAbortPdu>(std::move(pdu)));
}

// Segmented Invoke, segmented Result and NAck all come here and are answered with kNotSupported.
void WTPActiveObj::HandleRejected(std::unique_ptr<TPdu> pdu) {
    Answer(*pdu, kNotSupported);
}

// A user request for a key not in the map is reported back through OnReleaseInd, and nothing is
// sent.
template <class Pdu, void (Transaction::*hand)(std::unique_ptr<Pdu>)>
void WTPActiveObj::HandleRequest(std::unique_ptr<TPdu> pdu) {
    if (Transaction* open = Find(pdu->GetKey())) {
        (open->*hand)(As<Pdu>(std::move(pdu)));
    } else {
        m_pUser->OnReleaseInd(pdu->GetKey());
    }
}
