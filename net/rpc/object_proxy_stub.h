// TObjectProxyStub: the remote-call layer of the network stack, both roles on one connection. As proxy it
// sends the local side's method calls (net/rpc/method_call.h) as transactions of a transaction service
// (net/tcp/transaction_service.h) and waits for their answers; as stub it hands the peer's calls to a user
// stub (net/rpc/user_stub.h) and answers them as their invoke class requires:
//   class 0 PostMethodCall  -> OnPostMethodCall, no answer
//   class 1 SendMethodCall  -> OnSendMethodCall; TRUE: an invoke response (when the peer asked for an
//                              acknowledgement); FALSE: AbortRequest(reason 1), which sends nothing over TCP
//                              and ends the caller's call with 0 over datagrams
//   class 2 SyncMethodCall  -> OnSyncMethodCall; the call's return data goes back as the result, always
//
// Contract:
// - CreateTcpInstance: over a TTCPService (net/tcp/tcp_service.h), with an all-zero stack configuration.
//   CreateWtpInstance(a, b): over the datagram transaction protocol (net/wtp/wtp_service.h) with the default
//   stack configuration, on a WDPLayer with a 2048-byte buffer whose socket is opened on address a, port b
//   (port 0: unbound until the first send); null when the socket cannot be opened. The constructor from a
//   configuration, a service and the transport it owns serves that factory.
//   DestroyInstance: Destroy, then deletes the instance (and the transport it owns, after the service).
// - Create(userStub): binds the service without a channel (the datagram form). CreateOnChannel(userStub,
//   channel): binds it on the connected channel (the TCP form; the channel is not owned and must outlive the
//   binding). TRUE when the service can carry calls.
// - Destroy: no user stub is called any more; every call still waiting completes at once with 0; the
//   service is unbound (waiting for an indication in progress). REQUIRES: not from inside a user stub
//   handler. The destructor destroys when still created.
// - PostMethodCall(call, address, port): sends the call as class 0; TRUE when it went.
// - SendMethodCall / SyncMethodCall(call, timeout ms, address, port): sends the call as class 1 / 2 and waits
//   for its answer. Answers 1 when the peer's answer completed it (a synchronous call then holds the peer's
//   return data, none for an empty result); 0 when the invoke could not be sent (at once), after the
//   time-out, when the transaction was aborted, when Destroy came first, or when the call was woken
//   (TMethodCall::Wake) before its answer. In every case the call has left
//   the waiting maps when these return. A late answer for a call that timed out is ignored; an answer racing
//   the time-out is settled under the maps' lock: exactly one of them wins. The call is registered before the
//   invoke is sent and no lock is held across the send or the wait, so any number of callers wait at once.
// - The indications (net/tcp/service_user.h) run on the service's receiving thread: an invoke of fewer than 2
//   bytes (no method ID) is dropped; results and acknowledgements complete the waiting call of their key;
//   OnAbortInd completes it with 0 and, for a provider abort (low byte of the type 0), tells the user stub
//   OnServiceAbort(0); OnServiceClosed / OnServiceAbort go to the user stub. GetMonitor: null.
// - GetSentWaitingCount / GetSyncWaitingCount: calls waiting now (for tests).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "net/rpc/method_call.h"
#include "net/rpc/user_stub.h"
#include "net/tcp/service_user.h"
#include "net/tcp/transaction_service.h"
#include "net/wdp/wdp_transport.h"
#include "net/wtp/wtp_stack_config.h"

class TObjectProxyStub final : public TServiceUser {
public:
    static constexpr DWORD kPost = 0;
    static constexpr DWORD kSend = 1;
    static constexpr DWORD kSync = 2;
    static constexpr DWORD kWtpBufferSize = 2048;

    TObjectProxyStub();
    TObjectProxyStub(const TWTPStackConfig& config, std::unique_ptr<TTransactionService> service,
                     std::unique_ptr<TWDPTransport> ownedTransport);
    TObjectProxyStub(const TObjectProxyStub&) = delete;
    TObjectProxyStub& operator=(const TObjectProxyStub&) = delete;
    ~TObjectProxyStub() override;

    static std::unique_ptr<TObjectProxyStub> CreateTcpInstance();
    static std::unique_ptr<TObjectProxyStub> CreateWtpInstance(DWORD a, DWORD b);
    static void DestroyInstance(std::unique_ptr<TObjectProxyStub> instance);

    [[nodiscard]] BOOL Create(TUserStub* userStub);
    [[nodiscard]] BOOL CreateOnChannel(TUserStub* userStub, TChannel* channel);
    BOOL Destroy();

    [[nodiscard]] BOOL PostMethodCall(TMethodCall& call, DWORD address, DWORD port);
    [[nodiscard]] BYTE SendMethodCall(TMethodCall& call, DWORD timeoutMs, DWORD address, DWORD port);
    [[nodiscard]] BYTE SyncMethodCall(TSyncMethodCall& call, DWORD timeoutMs, DWORD address, DWORD port);

    BOOL CompleteSentMethod(const TTransactionKey& key, BYTE result);
    BOOL CompleteSyncMethod(const TTransactionKey& key, BYTE result, const BYTE* data, DWORD size);
    BOOL CompleteWaitingMethod(const TTransactionKey& key, BYTE result, const BYTE* data, DWORD size);

    size_t GetSentWaitingCount();
    size_t GetSyncWaitingCount();
    const TWTPStackConfig& GetConfig() const { return m_config; }
    TTransactionService& GetService() { return *m_pService; }

    TWTPMonitor* GetMonitor() override;
    void OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port, BYTE userAck,
                     const BYTE* data, DWORD size) override;
    void OnInvokeConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    void OnResultInd(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    void OnResultConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    void OnAbortInd(const TTransactionKey& key, DWORD abortType, DWORD reason) override;
    void OnCompleteInd(const TTransactionKey& key) override;
    void OnReleaseInd(const TTransactionKey& key) override;
    void OnServiceClosed(DWORD code) override;
    void OnServiceAbort(DWORD code) override;

private:
    template <class Call>
    using WaitingMap = std::map<TTransactionKey, Call*>;

    template <class Call>
    BYTE CallAndWait(WaitingMap<Call>& map, Call& call, DWORD invokeClass, DWORD timeoutMs, DWORD address,
                     DWORD port);

    const TWTPStackConfig m_config;
    // Declared before the service, so it outlives it.
    const std::unique_ptr<TWDPTransport> m_pOwnedTransport;
    const std::unique_ptr<TTransactionService> m_pService;
    std::atomic<TUserStub*> m_pUserStub{nullptr};
    std::mutex m_lock;  // around both maps and every completion of a call in them
    WaitingMap<TMethodCall> m_sentCalls;
    WaitingMap<TSyncMethodCall> m_syncCalls;
};
