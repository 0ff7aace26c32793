/*
 * Keeps one process-wide registry, behind one mutex, of the synchronous calls in progress, the
 * give-up watches and the threads being abandoned. Each link guards its proxy stub with a shared
 * lock, so calls run side by side while Detach waits for them. Sync registers its call before
 * waiting and unregisters it after, so AbandonCallsOf can find and wake it meanwhile. A thread
 * stays abandoned until ResumeCallsOf, so its later calls and watches end at once.
 */
#include "appconn/inet/inet_call_link.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "net/rpc/object_proxy_stub.h"

namespace {

// One Sync in progress, living on that Sync's stack; abandoned is read and written only under the
// registry's mutex.
struct TWaiting {
    std::thread::id thread;
    TSyncMethodCall* call;  // alive while listed: its caller leaves the list before it returns
    bool abandoned = false;
};

// The synchronous calls waiting now, on every link, the other waits watching for a give-up, and the threads
// whose calls are given up.
struct TWaits {
    std::mutex lock;
    std::vector<TWaiting*> waiting;
    std::vector<inet_calls::TGiveUpWatch*> watches;
    std::vector<std::thread::id> abandoning;

    bool Abandoning(std::thread::id thread) const {
        return std::find(abandoning.begin(), abandoning.end(), thread) != abandoning.end();
    }
};

TWaits& Waits() {
    // A function-local static, so the registry is built on first use whatever the order of static
    // initialisation.
    static TWaits waits;
    return waits;
}

}  // namespace

namespace inet_calls {

void AbandonCallsOf(std::thread::id thread) {
    TWaits& waits = Waits();
    const std::lock_guard hold(waits.lock);
    // Added at most once, so a single ResumeCallsOf clears the thread however often it was
    // abandoned.
    if (!waits.Abandoning(thread)) waits.abandoning.push_back(thread);
    for (TWaiting* waiting : waits.waiting) {
        // Entries already abandoned are skipped, so each call is woken once.
        if (waiting->thread != thread || waiting->abandoned) continue;
        waiting->abandoned = true;
        waiting->call->Wake();  // the proxy stub finds the call unanswered and forgets it
    }
    for (TGiveUpWatch* watch : waits.watches)
        if (watch->m_thread == thread) watch->Wake();
}

void ResumeCallsOf(std::thread::id thread) {
    TWaits& waits = Waits();
    const std::lock_guard hold(waits.lock);
    std::erase(waits.abandoning, thread);
}

bool GivenUp() {
    TWaits& waits = Waits();
    const std::lock_guard hold(waits.lock);
    return waits.Abandoning(std::this_thread::get_id());
}

TGiveUpWatch::TGiveUpWatch(std::function<void()> wake)
    : m_thread(std::this_thread::get_id()), m_wake(std::move(wake)) {
    TWaits& waits = Waits();
    const std::lock_guard hold(waits.lock);
    waits.watches.push_back(this);
    // Checked under the same lock AbandonCallsOf holds, so a give-up either finds this watch
    // listed or was recorded before it; it is never missed in between.
    if (waits.Abandoning(m_thread)) Wake();
}

TGiveUpWatch::~TGiveUpWatch() {
    TWaits& waits = Waits();
    const std::lock_guard hold(waits.lock);
    std::erase(waits.watches, this);
}

void TGiveUpWatch::Wake() {
    // m_woken is touched only under the registry's mutex, by the constructor and AbandonCallsOf,
    // so this check needs no lock of its own.
    if (m_woken) return;
    m_woken = true;
    if (m_wake) m_wake();
}

}  // namespace inet_calls

TObjectProxyStub* TINetCallLink::Detach() {
    // Exclusive, so it waits until every Post and Sync holding the shared lock has finished; the
    // caller may then destroy the returned stub.
    std::unique_lock lock(m_lock);
    TObjectProxyStub* held = m_pProxyStub;
    m_pProxyStub = nullptr;
    return held;
}

void TINetCallLink::Attach(TObjectProxyStub* proxyStub) {
    std::unique_lock lock(m_lock);
    m_pProxyStub = proxyStub;
}

bool TINetCallLink::IsAttached() const {
    std::shared_lock lock(m_lock);
    return m_pProxyStub != nullptr;
}

bool TINetCallLink::Post(WORD methodId, TINetArgumentWriter& arguments) {
    std::shared_lock lock(m_lock);
    if (!m_pProxyStub) return false;
    TMethodCall call(methodId, arguments.GetData(), arguments.GetSize());
    return m_pProxyStub->PostMethodCall(call, 0, 0);
}

bool TINetCallLink::Sync(TSyncMethodCall& call, DWORD timeoutMs) {
    std::shared_lock lock(m_lock);
    if (!m_pProxyStub) return false;
    TWaiting waiting{std::this_thread::get_id(), &call};
    TWaits& waits = Waits();
    {
        const std::lock_guard hold(waits.lock);
        // Refused before anything is sent when the thread is already given up.
        if (waits.Abandoning(waiting.thread)) return false;
        waits.waiting.push_back(&waiting);
    }
    // The registry's mutex is free during the wait, so AbandonCallsOf can mark and wake this
    // entry; only a return of 1 counts as answered.
    const bool answered = m_pProxyStub->SyncMethodCall(call, timeoutMs, 0, 0) == 1;
    const std::lock_guard hold(waits.lock);
    std::erase(waits.waiting, &waiting);
    // An abandoned call answers false even when an answer arrived first.
    if (!waiting.abandoned) return answered;
    (void)call.Wait(0);  // a wake that came after the answer
    return false;
}
