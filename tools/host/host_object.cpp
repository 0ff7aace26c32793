/*
 * Serves the module's calls to the host and logs its notifications. The configuration manager is
 * kept as a cookie in the process's global interface table. SetConfigurationMgr registers it and
 * swaps the cookie under m_lock. GetConfigurationMgr copies the cookie under the lock and asks the
 * table for a pointer valid in the caller's apartment. The destructor revokes the cookie before
 * releasing the table, and OnSoftBrokenChanged posts the message set by NotifySoftBrokenCleared to
 * the thread set there.
 */
#include "tools/host/host_object.h"

#include <string>
#include <utility>

#include "platform/com/ref.h"
#include "platform/user/message.h"
#include "tools/host/host_log.h"
#include "tools/host/role_log.h"

namespace {

// A null BSTR gives an empty string, and the length comes from SysStringLen rather than from a
// terminator.
std::u16string TextOf(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

}  // namespace

THostObject::THostObject(DWORD applicationPeriodMs)
    : m_applicationPeriodMs(applicationPeriodMs), m_table(TGlobalInterfaceTable::Acquire()) {}

THostObject::~THostObject() {
    (void)SetConfigurationMgr(nullptr);  // a revocation that fails leaves nothing to undo
    // Last, after the revocation above has used m_table.
    TGlobalInterfaceTable::ReleaseInstance();
}

HRESULT THostObject::SetConfigurationMgr(IUnknown* configurationMgr) {
    DWORD cookie = 0;
    HRESULT hr = S_OK;
    // A failed registration leaves cookie 0, so the swap below still drops any previous manager,
    // and the call answers the failure.
    if (configurationMgr) hr = m_table->RegisterInterface(configurationMgr, &cookie, IID_IUnknown);
    DWORD previous = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        previous = std::exchange(m_cookie, cookie);
    }
    // Revoked outside the lock, so the table's work does not hold up callers of
    // GetConfigurationMgr.
    if (previous) (void)m_table->RevokeInterface(previous);  // a cookie of ours is always known
    return hr;
}

HRESULT THostObject::GetConfigurationMgr(IUnknown** configurationMgr) {
    if (!configurationMgr) return E_POINTER;
    *configurationMgr = nullptr;
    DWORD cookie = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        cookie = m_cookie;
    }
    if (!cookie) return E_FAIL;
    return m_table->GetInterface(cookie, reinterpret_cast<void**>(configurationMgr), IID_IUnknown);
}

HRESULT THostObject::ControlApplication(BSTR applicationName, LONG* result) {
    host::LogLine(host::LogSource::kHost,
                  u"control of application \"" + TextOf(applicationName) + u"\" requested");
    if (result) *result = 0;
    return S_OK;
}

HRESULT THostObject::LogMessage(BSTR text) {
    host::LogLine(host::LogSource::kModule, TextOf(text));
    return S_OK;
}

HRESULT THostObject::GetApplicationPeriod(BSTR, DWORD* period) {
    if (!period) return E_POINTER;
    *period = m_applicationPeriodMs;
    return S_OK;
}

HRESULT THostObject::OnPriorityListChanged() {
    com::Ref<IConfigurationMgr> manager;
    {
        com::Ref<IUnknown> configurationMgr;
        // Without a manager there is no role to log.
        if (SUCCEEDED(GetConfigurationMgr(configurationMgr.Put()))) (void)configurationMgr.Query(manager);
    }
    if (!manager) {
        host::LogLine(host::LogSource::kHost, "priority list changed");
        return S_OK;
    }
    host::LogRole(*manager, "priority list changed");
    return S_OK;
}

void THostObject::NotifySoftBrokenCleared(DWORD threadId, UINT message) {
    m_clearedMessage = message;
    m_clearedThread = threadId;
}

HRESULT THostObject::OnSoftBrokenChanged(LONG status) {
    host::LogLine(host::LogSource::kHost, "soft-broken state changed to " + std::to_string(status));
    // Read once, so the check and the post use the same thread id.
    const DWORD thread = m_clearedThread;
    // Posted, not done here: this runs inside the manager's call, and the replicator's shut-down waits.
    if (status != 1 && thread != 0 && !PostThreadMessageW(thread, m_clearedMessage, 0, 0))
        host::LogLine(host::LogSource::kHost,
                      "the host's queue refused the notice; the replicator stays as it is");
    return S_OK;
}
