/*
 * Gives each proxy an identity object that answers IUnknown and a private IID. That object makes
 * interface proxies on demand from the registered rows and keeps one proxy per IID, all sharing
 * one stub and one reference count. The free helpers convert between interface pointers and stubs.
 * MakeCallableAnywhere wraps an object of a single-threaded apartment in a new proxy. StubFor
 * reuses a proxy's stub or exports the object. PointerFor hands back the object itself on its
 * owner's thread, or otherwise a new proxy. RegisterProxies and UnregisterProxies maintain the
 * list of row tables that FindProxyRow searches.
 */
#include "platform/com/proxy_manager.h"

#include <algorithm>

#include "platform/com/apartment.h"
#include "platform/com/ref.h"

namespace com::detail {
namespace {

// Asked of any interface pointer to learn whether it is one of our proxies; only proxies answer it.
constexpr IID kIidProxyManager = {
    0x5A0C9E3B, 0x7D41, 0x4E26, {0x9B, 0x8F, 0x1C, 0x3D, 0x2E, 0x4F, 0x6A, 0x70}};

// Tables are kept by address in the order they were registered; FindProxyRow answers the first row
// that matches.
struct ProxyTables {
    std::mutex lock;
    std::vector<std::span<const ProxyRow>> tables;
};

// Never destroyed: modules may take their rows back while the process exits.
ProxyTables& Tables() {
    static ProxyTables& tables = *new ProxyTables;
    return tables;
}

// The proxy manager of a proxy; empty for any other object.
Ref<ProxyManager> AsProxy(IUnknown* object) {
    // Only a ProxyManager answers the private IID, so a failure here means the object is not one
    // of our proxies. Attach takes over the reference that QueryInterface added.
    void* manager = nullptr;
    Ref<ProxyManager> proxy;
    if (SUCCEEDED(object->QueryInterface(kIidProxyManager, &manager)))
        proxy.Attach(static_cast<ProxyManager*>(static_cast<IUnknown*>(manager)));
    return proxy;
}

HRESULT NewProxy(const std::shared_ptr<Stub>& stub, REFIID iid, void** out) {
    const Ref<ProxyManager> manager(new (std::nothrow) ProxyManager(stub));
    if (!manager) return E_OUTOFMEMORY;
    return manager->QueryInterface(iid, out);
}

}  // namespace

HRESULT ProxyManager::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both IIDs answer the manager itself, which makes the identity one pointer for every
    // interface of the proxy.
    if (iid == IID_IUnknown || iid == kIidProxyManager) {
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // Scans the proxies made so far; callers hold m_lock while it runs.
    const auto findMade = [&]() -> void* {
        for (const auto& [made, proxy] : m_proxies)
            if (made == iid) return proxy->Pointer();
        return nullptr;
    };
    {
        // The lock is released before the stub call, so m_lock is not held while the call waits on
        // the owner's thread.
        std::lock_guard hold(m_lock);
        if (void* pointer = findMade()) {
            AddRef();
            *out = pointer;
            return S_OK;
        }
    }
    const std::optional<ProxyRow> row = FindProxyRow(iid);
    if (!row) return E_NOINTERFACE;
    // The object is asked on its own thread, as every call is; its stub keeps the interface.
    auto ask = [](void*) { return S_OK; };
    // The body does nothing; Call with iid fails with the object's own answer when the object
    // lacks iid.
    const HRESULT hr = m_stub->Call(iid, MakeCallBody(ask));
    if (FAILED(hr)) return hr;
    // make uses nothrow new, so a null result means memory ran out.
    std::unique_ptr<InterfaceProxyBase> proxy(row->make(*this));
    if (!proxy) return E_OUTOFMEMORY;
    std::lock_guard hold(m_lock);
    // When another thread made this IID meanwhile, its proxy is used and ours is freed as the
    // unique_ptr leaves scope, so each IID keeps one proxy.
    void* pointer = findMade();  // another thread may have made it meanwhile
    if (!pointer) {
        pointer = proxy->Pointer();
        m_proxies.emplace_back(iid, std::move(proxy));
    }
    // Every interface pointer handed out counts on the manager, so all its interface proxies share
    // one reference count.
    AddRef();
    *out = pointer;
    return S_OK;
}

ULONG ProxyManager::Release() {
    const ULONG left = --m_references;
    // Deleting the manager frees its interface proxies and its share of the stub.
    if (left == 0) delete this;
    return left;
}

ULONG AddRefProxy(ProxyManager& manager) {
    return manager.AddRef();
}
ULONG ReleaseProxy(ProxyManager& manager) {
    return manager.Release();
}
HRESULT QueryProxy(ProxyManager& manager, REFIID iid, void** out) {
    return manager.QueryInterface(iid, out);
}
bool CallsRunHere(ProxyManager& manager) {
    return manager.GetStub()->RunsHere();
}
HRESULT CallOnOwner(ProxyManager& manager, REFIID iid, CallBody body) {
    return manager.GetStub()->Call(iid, body);
}

HRESULT MakeCallableAnywhere(IUnknown* object, REFIID iid, void** out) {
    *out = nullptr;
    if (!object) return S_OK;
    // A proxy is handed out as it is, with one more reference, so a proxy passed back never
    // becomes a proxy of a proxy.
    if (AsProxy(object)) {
        object->AddRef();
        *out = object;
        return S_OK;
    }
    // Outside a single-threaded apartment an object is free-threaded: any thread may call it.
    if (CurrentApartment() != ApartmentKind::kSingleThreaded) {
        object->AddRef();
        *out = object;
        return S_OK;
    }
    // Exports the object from this single-threaded apartment and puts a new identity in front of
    // its stub.
    std::shared_ptr<Stub> stub;
    const HRESULT hr = Stub::Export(object, &stub);
    if (FAILED(hr)) return hr;
    return NewProxy(stub, iid, out);
}

std::optional<ProxyRow> FindProxyRow(REFIID iid) {
    ProxyTables& tables = Tables();
    std::lock_guard hold(tables.lock);
    for (const auto& table : tables.tables)
        for (const ProxyRow& row : table)
            if (*row.iid == iid) return row;
    return std::nullopt;
}

HRESULT StubFor(IUnknown* object, REFIID iid, std::shared_ptr<Stub>* out) {
    out->reset();
    // No apartment means there is nothing to export the object from.
    if (CurrentApartment() == ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
    std::shared_ptr<Stub> stub;
    // A proxy passes on its existing stub rather than exporting the proxy itself.
    if (const Ref<ProxyManager> manager = AsProxy(object)) {
        stub = manager->GetStub();
    } else {
        const HRESULT hr = Stub::Export(object, &stub);
        if (FAILED(hr)) return hr;
    }
    // The empty call only checks that the object answers iid on its own thread.
    auto ask = [](void*) { return S_OK; };
    const HRESULT hr = stub->Call(iid, MakeCallBody(ask));
    if (FAILED(hr)) return hr;
    *out = std::move(stub);
    return S_OK;
}

HRESULT PointerFor(const std::shared_ptr<Stub>& stub, REFIID iid, void** out) {
    *out = nullptr;
    // On the owner's thread the caller gets the object itself, not a proxy.
    if (stub->RunsHere()) return stub->QueryHere(iid, out);
    // Asking for IUnknown makes no call, so the end of the object's apartment is checked here.
    if (!stub->IsConnected()) return RPC_E_DISCONNECTED;
    return NewProxy(stub, iid, out);
}

}  // namespace com::detail

namespace com {

void RegisterProxies(std::span<const ProxyRow> rows) {
    detail::ProxyTables& tables = detail::Tables();
    std::lock_guard hold(tables.lock);
    // Nothing is deduplicated: a table registered twice appears twice, and UnregisterProxies
    // removes one entry per call.
    tables.tables.push_back(rows);
}

void UnregisterProxies(std::span<const ProxyRow> rows) {
    detail::ProxyTables& tables = detail::Tables();
    std::lock_guard hold(tables.lock);
    const auto same = [&](std::span<const ProxyRow> table) {
        // Tables match by address and length, so an equal copy of the rows at another address does
        // not match.
        return table.data() == rows.data() && table.size() == rows.size();
    };
    const auto found = std::find_if(tables.tables.begin(), tables.tables.end(), same);
    if (found != tables.tables.end()) tables.tables.erase(found);
}

}  // namespace com
