// Internal to platform/com: the identity of a proxy (its IUnknown), which owns the proxy's interface
// proxies and shares one stub with them, and the helpers that marshalling and the global interface table
// use to go from an interface pointer to its stub and back.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/com/proxy.h"
#include "platform/com/stub.h"

namespace com::detail {

class ProxyManager final : public IUnknown {
public:
    explicit ProxyManager(std::shared_ptr<Stub> stub) : m_stub(std::move(stub)) {}
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override;

    const std::shared_ptr<Stub>& GetStub() const { return m_stub; }

private:
    ~ProxyManager() = default;

    std::atomic<ULONG> m_references{0};
    const std::shared_ptr<Stub> m_stub;
    std::mutex m_lock;
    std::vector<std::pair<IID, std::unique_ptr<InterfaceProxyBase>>> m_proxies;  // guarded by m_lock
};

// The registered proxy row of an interface, if any.
std::optional<ProxyRow> FindProxyRow(REFIID iid);
// The stub behind an interface pointer of the calling thread, checked to have interface iid (which the
// stub then keeps): a proxy's own stub, otherwise a new stub exporting the object from the calling
// thread's apartment. CO_E_NOTINITIALIZED outside an apartment; the object's answer when it lacks iid.
HRESULT StubFor(IUnknown* object, REFIID iid, std::shared_ptr<Stub>* out);
// An interface pointer for the stub's object that the calling thread may use: the object itself when
// its calls run here, otherwise a new proxy; queried for iid, with a reference.
HRESULT PointerFor(const std::shared_ptr<Stub>& stub, REFIID iid, void** out);

}  // namespace com::detail
