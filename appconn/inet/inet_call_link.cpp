#include "appconn/inet/inet_call_link.h"

#include <mutex>

#include "net/rpc/object_proxy_stub.h"

void TINetCallLink::Attach(TObjectProxyStub* proxyStub) {
    std::unique_lock lock(m_lock);
    m_pProxyStub = proxyStub;
}

TObjectProxyStub* TINetCallLink::Detach() {
    std::unique_lock lock(m_lock);
    TObjectProxyStub* held = m_pProxyStub;
    m_pProxyStub = nullptr;
    return held;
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
    return m_pProxyStub && m_pProxyStub->SyncMethodCall(call, timeoutMs, 0, 0) == 1;
}
