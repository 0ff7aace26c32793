// TINetCallLink: the RPC layer (net/rpc/object_proxy_stub.h) of an open INet connection as its three proxies
// use it. The connection (inet_proxy_stub.h) attaches its proxy stub when the connection opens and detaches
// it before destroying it. The directory's, archiver's and player's calls come through three forwarders
// with three locks of their own, so a player call may run while the directory forwarder's thread
// disconnects: every call holds the link (shared) for its post or its wait, and Detach takes it
// exclusively, so no call uses a proxy stub that is being destroyed.
//
// Contract:
// - Attach(proxy stub, not owned) / Detach: exclusive; Detach waits for the calls in progress and answers
//   the proxy stub it held (null when none).
// - Post(method ID, arguments): the call (ID + the block) posted as invoke class 0, address 0, port 0;
//   true when a proxy stub is attached and the RPC layer sent it.
// - Sync(call, time-out ms): the synchronous call (class 2) and its wait; true when a proxy stub is
//   attached and the peer's answer completed the call (its return data then holds the answer).
// - AbandonCallsOf(thread): that thread's synchronous calls, on every link, end at once without an answer,
//   and those it starts later end so before anything is sent, until ResumeCallsOf(thread). For an owner
//   that stops a thread whose calls could otherwise wait out their whole time-out. A call given up so is
//   woken (TMethodCall::Wake): the RPC layer forgets it, and an answer that still comes finds none.
// - GivenUp(): whether the calling thread's calls are given up; the connect's own waits (the hello, the
//   connection test), which are no RPC calls, look at it and end early.
// - TGiveUpWatch(wake): while it lives, a give-up of the thread that made it calls `wake` once, on the
//   giving-up thread; made on a thread given up already, it calls `wake` at once. `wake` runs under the
//   calls' own lock: it only signals the waiter, and the waiter holds none of its own locks while it makes
//   or ends the watch. For a wait that is no RPC call and must end at a give-up without looking at
//   GivenUp again and again.
// - Any thread.
#pragma once

#include <functional>
#include <shared_mutex>
#include <thread>

#include "appconn/inet/inet_arguments.h"
#include "net/rpc/method_call.h"
#include "platform/base/types.h"

class TObjectProxyStub;

class TINetCallLink {
public:
    TINetCallLink() = default;
    TINetCallLink(const TINetCallLink&) = delete;
    TINetCallLink& operator=(const TINetCallLink&) = delete;

    void Attach(TObjectProxyStub* proxyStub);
    TObjectProxyStub* Detach();
    bool IsAttached() const;

    [[nodiscard]] bool Post(WORD methodId, TINetArgumentWriter& arguments);
    [[nodiscard]] bool Sync(TSyncMethodCall& call, DWORD timeoutMs);

private:
    mutable std::shared_mutex m_lock;
    TObjectProxyStub* m_pProxyStub = nullptr;
};

namespace inet_calls {

void AbandonCallsOf(std::thread::id thread);
void ResumeCallsOf(std::thread::id thread);
bool GivenUp();

class TGiveUpWatch {
public:
    explicit TGiveUpWatch(std::function<void()> wake);
    ~TGiveUpWatch();
    TGiveUpWatch(const TGiveUpWatch&) = delete;
    TGiveUpWatch& operator=(const TGiveUpWatch&) = delete;

private:
    friend void AbandonCallsOf(std::thread::id thread);
    void Wake();

    const std::thread::id m_thread;
    const std::function<void()> m_wake;
    bool m_woken = false;  // under the calls' lock
};

}  // namespace inet_calls
