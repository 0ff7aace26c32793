#include "appconn/dcom/callback_module.h"

#include "appconn/dcom/dcom_callback_proxies.h"
#include "platform/com/apartment.h"

bool TCallbackModule::Start(HINSTANCE instance) {
    // A thread already in an apartment keeps it; the callback object then lives there.
    (void)CoInitialize(nullptr);
    // Peers and hosts rely on this security; a process that set its own keeps it (RPC_E_TOO_LATE).
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_starts++ == 0) {
        m_instance = instance;
        RegisterDcomCallbackProxies();
    }
    return true;
}

bool TCallbackModule::Stop() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_starts == 0) return true;
    if (--m_starts == 0) {
        UnregisterDcomCallbackProxies();
        m_instance = nullptr;
    }
    return true;
}

int TCallbackModule::GetStartCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_starts;
}

HINSTANCE TCallbackModule::GetInstance() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_instance;
}

TCallbackModule& CallbackModule() {
    static TCallbackModule module;
    return module;
}
