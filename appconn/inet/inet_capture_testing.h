// Test support for the INet proxies: the capturing seam. A TObjectProxyStub over a transaction service
// without a network records every invoke (its class and its bytes: method ID and argument block) and
// answers a synchronous one at once with the return data the test chose (or not at all, or refuses to
// send). CapturedDirectory is an INet directory proxy connected to it; the player and archiver proxies
// take its link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appconn/inet/inet_directory_proxy.h"
#include "net/rpc/object_proxy_stub.h"
#include "net/rpc/user_stub.h"
#include "net/tcp/transaction_service.h"

namespace inet_testing {

struct Invoke {
    DWORD invokeClass;
    WORD methodId;
    std::vector<BYTE> block;  // the bytes after the method ID
};

class CapturingService : public TTransactionService {
public:
    // The answer to a synchronous invoke: these bytes (empty: an empty result), or none at all.
    std::optional<std::vector<BYTE>> answer = std::vector<BYTE>();
    bool sendsSucceed = true;

    BOOL Bind(TServiceUser* user, TChannel*) override {
        m_pUser = user;
        return TRUE;
    }
    BOOL Unbind() override { return TRUE; }
    BOOL InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD, DWORD, const BYTE* data,
                       DWORD size) override {
        {
            std::lock_guard lock(m_mutex);
            Invoke invoke{invokeClass, static_cast<WORD>(size >= 2 ? data[0] | data[1] << 8 : 0), {}};
            if (size > 2) invoke.block.assign(data + 2, data + size);
            m_invokes.push_back(std::move(invoke));
        }
        m_invoked.notify_all();
        if (!sendsSucceed) return FALSE;
        // The call is registered before its invoke leaves, so answering from here is answering at once.
        if (invokeClass == TObjectProxyStub::kSync && answer)
            m_pUser->OnResultInd(key, answer->data(), static_cast<DWORD>(answer->size()));
        return TRUE;
    }
    std::vector<Invoke> Invokes() {
        std::lock_guard lock(m_mutex);
        return m_invokes;
    }
    // True once `count` invokes have left, false when `within` passed first.
    bool WaitForInvokes(size_t count, std::chrono::milliseconds within) {
        std::unique_lock lock(m_mutex);
        return m_invoked.wait_for(lock, within, [&] { return m_invokes.size() >= count; });
    }

private:
    TServiceUser* m_pUser = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_invoked;
    std::vector<Invoke> m_invokes;
};

class IdleUserStub : public TUserStub {
public:
    void OnPostMethodCall(TMethodCall&, DWORD, DWORD) override {}
    bool OnSendMethodCall(TMethodCall&, DWORD, DWORD) override { return true; }
    void OnSyncMethodCall(TSyncMethodCall&, DWORD, DWORD) override {}
    void OnServiceAbort(DWORD) override {}
    void OnServiceClosed(DWORD) override {}
};

// An RPC layer over a capturing service.
struct CapturedRpc {
    CapturingService* service = nullptr;
    IdleUserStub userStub;
    std::unique_ptr<TObjectProxyStub> proxyStub;

    CapturedRpc() {
        auto owned = std::make_unique<CapturingService>();
        service = owned.get();
        proxyStub = std::make_unique<TObjectProxyStub>(TWTPStackConfig(), std::move(owned), nullptr);
        EXPECT_TRUE(proxyStub->Create(&userStub));
    }
};

// The directory proxy connected to an RPC layer (or not connected at all).
class CapturedDirectory : public TINetDirectoryProxy {
public:
    explicit CapturedDirectory(TObjectProxyStub* proxyStub) {
        m_link.Attach(proxyStub);
        m_bConnected = proxyStub != nullptr;
    }
    ~CapturedDirectory() override { (void)m_link.Detach(); }

    TINetCallLink& Link() { return m_link; }

    TResult* Connect(const GUID&, const WCHAR*) override { return GetResult(); }
    void Disconnect() override {}
    TResult* RegisterApplication(const TApplicationConfig&) override { return GetResult(); }
    TResult* UnregisterApplication(const GUID&) override { return GetResult(); }
};

}  // namespace inet_testing
