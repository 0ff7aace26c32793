#include "appconn/dcom/dcom_interface_binding.h"

HRESULT TDCOMInterfaceBinding::Register(IUnknown* object, REFIID iid) {
    std::lock_guard hold(m_lock);
    RevokeHeld();
    m_table = TGlobalInterfaceTable::Acquire();
    DWORD cookie = 0;
    const HRESULT hr = m_table->RegisterInterface(object, &cookie, iid);
    if (SUCCEEDED(hr)) m_cookie = cookie;
    return hr;
}

void TDCOMInterfaceBinding::Revoke() {
    std::lock_guard hold(m_lock);
    RevokeHeld();
}

void TDCOMInterfaceBinding::RevokeHeld() {
    if (!m_table) return;
    // A cookie the table no longer knows is gone already; nothing else to undo.
    if (m_cookie != 0) (void)m_table->RevokeInterface(m_cookie);
    m_cookie = 0;
    m_table = nullptr;
    TGlobalInterfaceTable::ReleaseInstance();
}

bool TDCOMInterfaceBinding::HoldsTable() const {
    std::lock_guard hold(m_lock);
    return m_table != nullptr;
}

bool TDCOMInterfaceBinding::IsRegistered() const {
    std::lock_guard hold(m_lock);
    return m_cookie != 0;
}

HRESULT TDCOMInterfaceBinding::Fetch(REFIID iid, void** out) {
    *out = nullptr;
    DWORD cookie = 0;
    {
        std::lock_guard hold(m_lock);
        if (!m_table) return E_UNEXPECTED;
        cookie = m_cookie;
    }
    // Outside the lock: a fetch may wait for the object's apartment, which may be revoking meanwhile. A
    // reference of its own keeps the table; a cookie revoked meanwhile is never given again, so the fetch
    // then fails as after an unbind.
    TGlobalInterfaceTable* table = TGlobalInterfaceTable::Acquire();
    const HRESULT hr = table->GetInterface(cookie, out, iid);
    TGlobalInterfaceTable::ReleaseInstance();
    return hr;
}
