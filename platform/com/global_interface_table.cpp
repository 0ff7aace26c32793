/*
 * Implements the process-wide global interface table. Registering turns an object's interface into
 * a shared Stub through com::detail::StubFor and files it under a new cookie. Fetching copies that
 * Stub out under the lock and asks com::detail::PointerFor for a pointer the calling apartment may
 * use, and revoking drops the table's share. One table object is made on first use and kept for
 * the life of the process, and the class factory hands it out for every creation, so all callers
 * share one map guarded by one mutex.
 */
#include "platform/com/global_interface_table.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/com/apartment.h"
#include "platform/com/class_factory.h"
#include "platform/com/proxy_manager.h"
#include "platform/com/ref.h"

namespace {

using com::detail::Stub;

class GlobalInterfaceTable final : public com::Object<IGlobalInterfaceTable> {
public:
    HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* object, REFIID iid,
                                                        DWORD* cookie) override {
        // The cookie is checked and zeroed first, so every later failure leaves *cookie at 0.
        if (!cookie) return E_INVALIDARG;
        *cookie = 0;
        if (!object) return E_INVALIDARG;
        std::shared_ptr<Stub> stub;
        // Apart from the null checks, every registration failure comes from StubFor (for example
        // E_NOINTERFACE or CO_E_NOTINITIALIZED), and it runs before the lock is taken.
        const HRESULT hr = com::detail::StubFor(object, iid, &stub);
        if (FAILED(hr)) return hr;
        std::lock_guard hold(m_lock);
        // After 0xFFFFFFFF the counter wraps to 0, and this step moves it on to 1, so 0 is never
        // handed out.
        if (m_nextCookie == 0) m_nextCookie = 1;
        *cookie = m_nextCookie++;
        m_entries.emplace(*cookie, std::move(stub));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) override {
        // Locals are destroyed in reverse order, so the guard below unlocks the mutex before this
        // last share of the Stub goes.
        std::shared_ptr<Stub> stub;  // let go of outside the lock: the object may be released here
        std::lock_guard hold(m_lock);
        auto found = m_entries.find(cookie);
        if (found == m_entries.end()) return E_INVALIDARG;
        stub = std::move(found->second);
        m_entries.erase(found);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // Checked before the lookup, so a thread outside any apartment gets CO_E_NOTINITIALIZED
        // even for an unknown cookie.
        if (com::CurrentApartment() == com::ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
        std::shared_ptr<Stub> stub;
        {
            std::lock_guard hold(m_lock);
            auto found = m_entries.find(cookie);
            if (found == m_entries.end()) return E_INVALIDARG;
            // The copied shared_ptr keeps the Stub alive if another thread revokes the cookie
            // while PointerFor runs outside the lock.
            stub = found->second;
        }
        return com::detail::PointerFor(stub, iid, out);
    }

private:
    std::mutex m_lock;
    DWORD m_nextCookie = 1;                                      // guarded by m_lock
    std::unordered_map<DWORD, std::shared_ptr<Stub>> m_entries;  // guarded by m_lock
};

// The process's one table, never destroyed: entries may be revoked while the process exits.
GlobalInterfaceTable& TheTable() {
    // Made with new and given one reference that is never released, so the table outlives static
    // destruction; the function-local static makes the first use thread-safe.
    static GlobalInterfaceTable& table = []() -> GlobalInterfaceTable& {
        auto* made = new GlobalInterfaceTable;
        made->AddRef();
        return *made;
    }();
    return table;
}

// Every creation queries the same object, so each caller gets one more reference to the one table.
HRESULT CreateTable(IUnknown* outer, REFIID iid, void** out) {
    if (outer) return CLASS_E_NOAGGREGATION;
    return TheTable().QueryInterface(iid, out);
}

}  // namespace

namespace com {

HRESULT GetGlobalInterfaceTableClassObject(REFCLSID, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each class-object request gets a new factory, but every factory holds only CreateTable, so
    // all of them answer the same table.
    const Ref<ClassFactory> factory(new (std::nothrow) ClassFactory(&CreateTable));
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, out);
}

}  // namespace com
