/*
 * Implements both directions of the remote-call layer over a transaction service it owns. Outgoing
 * waiting calls get a fresh key from the service and are parked in one of two key-indexed maps
 * before the invoke is sent; the service's indications then look the key up, remove the entry and
 * complete the call, all under m_lock. Incoming invokes are parsed into method-call objects and
 * handed to the user stub, whose answer decides what goes back. The atomic user-stub pointer gates
 * both paths: Create sets it before binding, and Destroy clears it before draining the maps and
 * unbinding, so new waits are refused and later invokes are not passed on.
 */
#include "net/rpc/object_proxy_stub.h"

#include <cstdint>
#include <vector>

#include "Os/debug.h"
#include "net/tcp/tcp_service.h"
#include "net/wdp/wdp_layer.h"
#include "net/wtp/wtp_service.h"

// The TCP form: m_config is default-constructed, which the factory test shows as all zero, and no
// transport is owned because the service is bound to a channel later.
TObjectProxyStub::TObjectProxyStub() : m_pService(std::make_unique<TTCPService>()) {}

// Used by CreateWtpInstance and by tests that inject a service; ownedTransport may be null, and
// the member order makes the transport outlive the service that uses it.
TObjectProxyStub::TObjectProxyStub(const TWTPStackConfig& config,
                                   std::unique_ptr<TTransactionService> service,
                                   std::unique_ptr<TWDPTransport> ownedTransport)
    : m_config(config), m_pOwnedTransport(std::move(ownedTransport)), m_pService(std::move(service)) {}

// Destroy runs only while a user stub is set, so an instance that was never created or was already
// destroyed is not unbound a second time.
TObjectProxyStub::~TObjectProxyStub() {
    if (m_pUserStub.load()) (void)Destroy();  // always TRUE for the TCP service
}

std::unique_ptr<TObjectProxyStub> TObjectProxyStub::CreateTcpInstance() {
    return std::make_unique<TObjectProxyStub>();
}

// a is the socket address and b the port; on any failure the layer is released here and null is
// returned, so callers must check the result.
std::unique_ptr<TObjectProxyStub> TObjectProxyStub::CreateWtpInstance(DWORD a, DWORD b) {
    std::unique_ptr<TWDPTransport> layer =
        TWDPTransport::Create(TWDPTransport::kDatagramType, kWtpBufferSize);
    if (!layer || !static_cast<WDPLayer&>(*layer).OpenSocket(a, b)) {
        DEBUG_TRACE(DebugZone_ObjProxyStub,
                    u"TObjectProxyStub::CreateWtpInstance: socket %x:%u not opened\r\n", a, b);
        return nullptr;
    }
    // The defaults are built around the opened layer, and the same values go to the service and to
    // m_config, so GetConfig reports what the service was built with.
    const TWTPStackConfig config = TWTPStackConfig::Defaults(layer.get());
    return std::make_unique<TObjectProxyStub>(config, std::make_unique<TWTPService>(config),
                                              std::move(layer));
}

// Destroy runs before the unique_ptr is released at the end of this function, so waiting calls end
// and the service is unbound first; the destructor then skips Destroy because the user stub is
// already null.
void TObjectProxyStub::DestroyInstance(std::unique_ptr<TObjectProxyStub> instance) {
    if (!instance) return;
    (void)instance->Destroy();  // the instance goes either way
}

BOOL TObjectProxyStub::Create(TUserStub* userStub) {
    return CreateOnChannel(userStub, nullptr);
}

// The user stub is published before Bind, so an indication arriving as soon as the service is
// bound already finds it; a failed Bind leaves it set, and the destructor will still call Destroy.
BOOL TObjectProxyStub::CreateOnChannel(TUserStub* userStub, TChannel* channel) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::Create pUserStub(0x%x)\r\n",
                reinterpret_cast<uintptr_t>(userStub));
    m_pUserStub = userStub;
    return m_pService->Bind(this, channel);
}

// Clearing the user stub first makes any new CallAndWait return 0 at its registration check and
// stops OnInvokeInd from passing on later invokes; Unbind comes last, outside the lock.
BOOL TObjectProxyStub::Destroy() {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::Destroy\r\n");
    m_pUserStub = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each waiter is completed with 0 and its entry removed under the lock, so its CallAndWait
        // finds the entry missing, treats the call as settled and returns GetResult, which is 0.
        for (auto& [key, call] : m_sentCalls) call->Complete(0);
        for (auto& [key, call] : m_syncCalls) call->Complete(0);
        m_sentCalls.clear();
        m_syncCalls.clear();
    }
    return m_pService->Unbind();
}

// Nothing is registered here, so no answer is waited for; the key serves only the send and the
// trace.
BOOL TObjectProxyStub::PostMethodCall(TMethodCall& call, DWORD address, DWORD port) {
    const TTransactionKey key = m_pService->NewInvokeKey();
    const BOOL sent =
        m_pService->InvokeRequest(key, kPost, address, port, 0, call.GetBuffer(), call.GetSize());
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::PostMethodCall TID(%d) MethodID(0x%X)\r\n",
                key.tid, call.GetMethodID());
    return sent;
}

BYTE TObjectProxyStub::SendMethodCall(TMethodCall& call, DWORD timeoutMs, DWORD address, DWORD port) {
    return CallAndWait(m_sentCalls, call, kSend, timeoutMs, address, port);
}

BYTE TObjectProxyStub::SyncMethodCall(TSyncMethodCall& call, DWORD timeoutMs, DWORD address, DWORD port) {
    return CallAndWait(m_syncCalls, call, kSync, timeoutMs, address, port);
}

// Shared by SendMethodCall and SyncMethodCall; map decides whether CompleteSentMethod or
// CompleteSyncMethod can find the call. A cleared user stub or a key already waiting returns 0
// before anything is sent.
template <class Call>
BYTE TObjectProxyStub::CallAndWait(WaitingMap<Call>& map, Call& call, DWORD invokeClass, DWORD timeoutMs,
                                   DWORD address, DWORD port) {
    const TTransactionKey key = m_pService->NewInvokeKey();
    {
        // Registered before the invoke leaves: its answer may arrive before InvokeRequest returns.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pUserStub.load() || !map.emplace(key, &call).second) return 0;
    }
    bool answered = false;
    if (m_pService->InvokeRequest(key, invokeClass, address, port, 0, call.GetBuffer(), call.GetSize())) {
        if (invokeClass == kSync) {
            DEBUG_TRACE(DebugZone_ObjProxyStub,
                        u"TObjectProxyStub::SyncMethodCall TID(%d) SyncMethodCall\r\n", key.tid);
        } else {
            DEBUG_TRACE(DebugZone_ObjProxyStub,
                        u"TObjectProxyStub::SendMethodCall TID(%d) Wait For Response...\r\n", key.tid);
        }
        // Whatever Wait returns, the outcome is decided by the map check below, which sets
        // answered on both of its branches.
        answered = call.Wait(timeoutMs);
    } else {
        DEBUG_TRACE(DebugZone_ObjProxyStub,
                    u"TObjectProxyStub::CallAndWait TID(%d): the invoke was not sent\r\n", key.tid);
    }
    {
        // Whoever removes the entry settles the call: the caller here (time-out, failed send, a wake), or a
        // completion, which did all of its work under this lock before letting go of it.
        std::lock_guard<std::mutex> guard(m_lock);
        // Example: a 2 ms time-out while OnResultInd holds the lock. If the completion got the
        // lock first, the entry is gone, the call holds its data and result 1, and this returns 1;
        // if this block got it first, the entry is erased, the later completion finds nothing, and
        // this returns 0. The pointer check keeps an entry under the same key that belongs to
        // another call from being taken as this one's.
        auto found = map.find(key);
        if (found != map.end() && found->second == &call) {
            map.erase(found);
            answered = false;
        } else {
            answered = true;
            // Takes a signal left by the completion or a wake, so the call can be used again.
            (void)call.Wait(0);
        }
    }
    if (invokeClass == kSync) {
        DEBUG_TRACE(DebugZone_ObjProxyStub,
                    u"TObjectProxyStub::SyncMethodCall TID(%d) Return DataSize(%d) Exit...\r\n", key.tid,
                    static_cast<TSyncMethodCall&>(call).GetReturnDataSize());
    } else {
        DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::SendMethodCall TID(%d) Exit...\r\n", key.tid);
    }
    // A call drained by Destroy was completed with 0, so it also comes out as 0 here through
    // GetResult.
    return answered ? call.GetResult() : 0;
}

// The whole completion, including Complete, happens under m_lock, which is what lets CallAndWait
// treat a missing entry as a finished call. FALSE when no call waits on the key, as for a late
// answer after a time-out.
BOOL TObjectProxyStub::CompleteSentMethod(const TTransactionKey& key, BYTE result) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::FindSentWaitingMethod TID(%d)\r\n", key.tid);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_sentCalls.find(key);
    if (found == m_sentCalls.end()) return FALSE;
    TMethodCall* call = found->second;
    m_sentCalls.erase(found);
    call->Complete(result);
    return TRUE;
}

BOOL TObjectProxyStub::CompleteSyncMethod(const TTransactionKey& key, BYTE result, const BYTE* data,
                                          DWORD size) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::FindSyncWaitingMethod TID(%d)\r\n", key.tid);
    // Copied before the lock is taken: the lock only hands the copy over.
    std::vector<BYTE> returnData;
    // A size of 0 or a null pointer leaves returnData empty, so an empty result completes the call
    // without touching its return data.
    if (size >= 1 && data) returnData.assign(data, data + size);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_syncCalls.find(key);
    if (found == m_syncCalls.end()) return FALSE;
    TSyncMethodCall* call = found->second;
    m_syncCalls.erase(found);
    if (!returnData.empty()) call->TakeReturnData(std::move(returnData));
    call->Complete(result);
    return TRUE;
}

BOOL TObjectProxyStub::CompleteWaitingMethod(const TTransactionKey& key, BYTE result, const BYTE* data,
                                             DWORD size) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::FindWaitingMethod TID(%d)\r\n", key.tid);
    // The sent map is tried first and the sync map only when no sent call had the key, so an abort
    // or completion ends whichever kind of call waits on it.
    return CompleteSentMethod(key, result) || CompleteSyncMethod(key, result, data, size);
}

size_t TObjectProxyStub::GetSentWaitingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sentCalls.size();
}

size_t TObjectProxyStub::GetSyncWaitingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_syncCalls.size();
}

TWTPMonitor* TObjectProxyStub::GetMonitor() {
    return nullptr;
}

// Runs on the service's receiving thread. The user stub is loaded once, so every handler below
// goes to that same stub. The method ID takes the first two bytes, so a 1-byte invoke such as
// {0x0D} is dropped, with no result even for class 2.
void TObjectProxyStub::OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port,
                                   BYTE userAck, const BYTE* data, DWORD size) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnInvokeInd TID(%d) nClasse(%d) fUserAck(%d)\r\n",
                key.tid, invokeClass, userAck);
    TUserStub* stub = m_pUserStub.load();
    if (!stub) return;
    if (size < 2 || !data) {
        DEBUG_TRACE(DebugZone_ObjProxyStub,
                    u"TObjectProxyStub::OnInvokeInd TID(%d): no method ID, dropped\r\n", key.tid);
        return;
    }
    switch (invokeClass) {
        case kPost: {
            const auto call = TMethodCall::FromBuffer(data, size);
            stub->OnPostMethodCall(*call, address, port);
            break;
        }
        case kSend: {
            const auto call = TMethodCall::FromBuffer(data, size);
            const bool accepted = stub->OnSendMethodCall(*call, address, port);
            if (accepted) {
                // userAck is the peer's request for an acknowledgement; with 0, an accepted call
                // sends nothing back at all.
                if (userAck)
                    (void)m_pService->InvokeResponse(key, nullptr, 0);  // a lost answer ends in a time-out
            } else {
                // The datagram service aborts the transaction (the caller ends at once with 0); the TCP
                // service sends nothing, and the caller ends with its time-out.
                (void)m_pService->AbortRequest(key, 1);
            }
            break;
        }
        case kSync: {
            // The result is sent only after the handler returns, so a slow handler holds up the
            // receiving thread while the caller's time-out keeps running; return data the handler
            // did not set goes back as an empty result.
            const auto call = TSyncMethodCall::FromBuffer(data, size);
            stub->OnSyncMethodCall(*call, address, port);
            // A failed send reaches the user stub through OnServiceAbort.
            (void)m_pService->ResultRequest(key, call->GetReturnData(), call->GetReturnDataSize());
            break;
        }
        // Unknown classes reach neither the user stub nor the service.
        default:
            break;
    }
}

// The confirm's data is not used; it ends a class 1 call with result 1.
void TObjectProxyStub::OnInvokeConfirm(const TTransactionKey& key, const BYTE*, DWORD size) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnInvokeConfirm TID(%d) nDataSize(%d)\r\n",
                key.tid, size);
    (void)CompleteSentMethod(key, 1);  // an answer for a call that gave up is ignored
}

void TObjectProxyStub::OnResultInd(const TTransactionKey& key, const BYTE* data, DWORD size) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnResultInd: TID(%d)\r\n", key.tid);
    (void)CompleteSyncMethod(key, 1, data, size);  // an answer for a call that gave up is ignored
}

void TObjectProxyStub::OnResultConfirm(const TTransactionKey& key, const BYTE*, DWORD) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnResultInd: TID(%d)\r\n", key.tid);
}

void TObjectProxyStub::OnReleaseInd(const TTransactionKey& key) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnResultInd: TID(%d)\r\n", key.tid);
}

// Any abort ends a waiting call of either kind with 0. Only a type whose low byte is 0, the
// provider abort, is also reported to the user stub, always with code 0: type 0 reaches it, type 1
// does not.
void TObjectProxyStub::OnAbortInd(const TTransactionKey& key, DWORD abortType, DWORD) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnResultInd: TID(%d)\r\n", key.tid);
    (void)CompleteWaitingMethod(key, 0, nullptr, 0);  // an abort of a call that gave up is ignored
    if ((abortType & 0xFF) != 0) return;
    if (TUserStub* stub = m_pUserStub.load()) stub->OnServiceAbort(0);
}

// Completes the call waiting on the key with result 1 and no data.
void TObjectProxyStub::OnCompleteInd(const TTransactionKey& key) {
    DEBUG_TRACE(DebugZone_ObjProxyStub, u"TObjectProxyStub::OnResultInd: TID(%d)\r\n", key.tid);
    (void)CompleteWaitingMethod(key, 1, nullptr, 0);  // a release of a call that gave up is ignored
}

// Forwarded only while a user stub is set, so nothing reaches the stub after Destroy has started.
void TObjectProxyStub::OnServiceClosed(DWORD code) {
    if (TUserStub* stub = m_pUserStub.load()) stub->OnServiceClosed(code);
}

void TObjectProxyStub::OnServiceAbort(DWORD code) {
    if (TUserStub* stub = m_pUserStub.load()) stub->OnServiceAbort(code);
}
