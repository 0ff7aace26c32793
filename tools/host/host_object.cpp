#include "tools/host/host_object.h"

#include <string>
#include <utility>

#include "tools/host/host_log.h"
#include "tools/host/role_log.h"

namespace {

std::u16string TextOf(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

}  // namespace

THostObject::~THostObject() {
    SetConfigurationMgr(nullptr);
}

void THostObject::SetConfigurationMgr(IUnknown* configurationMgr) {
    com::Ref<IUnknown> next(configurationMgr);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::swap(m_configurationMgr, next);
    }
    // The previous one is released here, outside the lock.
}

HRESULT THostObject::GetConfigurationMgr(IUnknown** configurationMgr) {
    if (!configurationMgr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *configurationMgr = com::Ref<IUnknown>(m_configurationMgr.get()).Detach();
    return *configurationMgr ? S_OK : E_FAIL;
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
        std::lock_guard<std::mutex> hold(m_lock);
        (void)m_configurationMgr.Query(manager);  // without a manager there is no role to log
    }
    if (!manager) {
        host::LogLine(host::LogSource::kHost, "priority list changed");
        return S_OK;
    }
    host::LogRole(*manager, "priority list changed");
    return S_OK;
}

HRESULT THostObject::OnSoftBrokenChanged(LONG status) {
    host::LogLine(host::LogSource::kHost, "soft-broken state changed to " + std::to_string(status));
    return S_OK;
}
