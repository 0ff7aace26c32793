#include "tools/host/host_object.h"

#include <string>

#include "tools/host/host_log.h"
#include "tools/host/role_log.h"

namespace {

std::u16string TextOf(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

}  // namespace

THostObject::~THostObject() { SetConfigurationMgr(nullptr); }

void THostObject::SetConfigurationMgr(IUnknown* configurationMgr) {
    if (configurationMgr) configurationMgr->AddRef();
    IUnknown* previous = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        previous = m_configurationMgr;
        m_configurationMgr = configurationMgr;
    }
    if (previous) previous->Release();
}

HRESULT THostObject::GetConfigurationMgr(IUnknown** configurationMgr) {
    if (!configurationMgr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *configurationMgr = m_configurationMgr;
    if (!m_configurationMgr) return E_FAIL;
    m_configurationMgr->AddRef();
    return S_OK;
}

HRESULT THostObject::ControlApplication(BSTR applicationName, LONG* result) {
    host::LogLine(host::LogSource::kHost, u"control of application \"" + TextOf(applicationName) + u"\" requested");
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
    IConfigurationMgr* manager = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_configurationMgr) com::Query(m_configurationMgr, &manager);
    }
    if (!manager) {
        host::LogLine(host::LogSource::kHost, "priority list changed");
        return S_OK;
    }
    host::LogRole(*manager, "priority list changed");
    manager->Release();
    return S_OK;
}

HRESULT THostObject::OnSoftBrokenChanged(LONG status) {
    host::LogLine(host::LogSource::kHost, "soft-broken state changed to " + std::to_string(status));
    return S_OK;
}
