// The host object handed to the module: its services (log lines to standard output, the application
// period from the host's setting, application control logged, the configuration manager handed out) and
// its change notifications (logged).
//
// Contract: any thread may call the methods (the module's threads log and ask for periods). The
// configuration manager is set by the host's thread before the module can ask for it.
#pragma once

#include <mutex>

#include "failover/host_interfaces.h"
#include "platform/com/com_object.h"
#include "platform/com/ref.h"

class THostObject final : public com::Object<IHostServices, IHostNotify> {
public:
    explicit THostObject(DWORD applicationPeriodMs) : m_applicationPeriodMs(applicationPeriodMs) {}

    // The object GetConfigurationMgr hands out (a reference is taken); null hands out nothing.
    void SetConfigurationMgr(IUnknown* configurationMgr);

    HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConfigurationMgr(IUnknown** configurationMgr) override;
    HRESULT STDMETHODCALLTYPE ControlApplication(BSTR applicationName, LONG* result) override;
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LogMessage(BSTR text) override;
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApplicationPeriod(BSTR applicationName, DWORD* period) override;

    HRESULT STDMETHODCALLTYPE OnPriorityListChanged() override;
    HRESULT STDMETHODCALLTYPE OnSoftBrokenChanged(LONG status) override;

private:
    ~THostObject() override;

    const DWORD m_applicationPeriodMs;
    std::mutex m_lock;
    com::Ref<IUnknown> m_configurationMgr;
};
