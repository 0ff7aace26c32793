// Proxies of the host object's interfaces, for the module's threads that call the host from apartments
// of their own (platform/com/proxy.h). The slots the module never calls are forwarded too, so a proxy
// stands for the host object whole.
#pragma once

#include "failover/host_interfaces.h"
#include "platform/com/proxy.h"

class THostServicesProxy final : public com::InterfaceProxy<IHostServices> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE Unused1() override { return Forward(&IHostServices::Unused1); }
    HRESULT STDMETHODCALLTYPE GetConfigurationMgr(IUnknown** configurationMgr) override {
        return Forward(&IHostServices::GetConfigurationMgr, configurationMgr);
    }
    HRESULT STDMETHODCALLTYPE ControlApplication(BSTR applicationName, LONG* result) override {
        return Forward(&IHostServices::ControlApplication, applicationName, result);
    }
    HRESULT STDMETHODCALLTYPE Unused4() override { return Forward(&IHostServices::Unused4); }
    HRESULT STDMETHODCALLTYPE Unused5() override { return Forward(&IHostServices::Unused5); }
    HRESULT STDMETHODCALLTYPE LogMessage(BSTR text) override {
        return Forward(&IHostServices::LogMessage, text);
    }
    HRESULT STDMETHODCALLTYPE Unused7() override { return Forward(&IHostServices::Unused7); }
    HRESULT STDMETHODCALLTYPE Unused8() override { return Forward(&IHostServices::Unused8); }
    HRESULT STDMETHODCALLTYPE Unused9() override { return Forward(&IHostServices::Unused9); }
    HRESULT STDMETHODCALLTYPE GetApplicationPeriod(BSTR applicationName, DWORD* period) override {
        return Forward(&IHostServices::GetApplicationPeriod, applicationName, period);
    }
};

class THostNotifyProxy final : public com::InterfaceProxy<IHostNotify> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE OnPriorityListChanged() override {
        return Forward(&IHostNotify::OnPriorityListChanged);
    }
    HRESULT STDMETHODCALLTYPE OnSoftBrokenChanged(LONG status) override {
        return Forward(&IHostNotify::OnSoftBrokenChanged, status);
    }
};
