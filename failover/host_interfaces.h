// The interfaces a host implements on its host object for the module: its services (log lines, the
// configuration manager, application control and periods) and its change notifications.
//
// Contract (what the module relies on):
// - Both derive from IUnknown; the module ignores every HRESULT they answer.
// - IHostServices::GetConfigurationMgr: an interface of the configuration manager object, usable on the
//   calling thread and queryable for IVexaConfigurationMgr and IConfigurationMgr; the caller releases it.
// - IHostServices::ControlApplication: called for each synchronised application after a failed directory
//   test; the output is ignored.
// - IHostServices::LogMessage: one log line; every text ends with "\r\n".
// - IHostServices::GetApplicationPeriod: for "VexarionDirectory", a period; 1.5 times it, truncated, is
//   the replicator's watchdog period in milliseconds.
// - IHostNotify::OnPriorityListChanged: the configuration manager found the system in a newly loaded list
//   or took a newer list. IHostNotify::OnSoftBrokenChanged: after every soft-broken change, with its value.
// - The slots the module never calls keep their places, so the methods it calls stay where hosts put them.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IHostServices = {
    0xA48C71C9, 0x2A9C, 0x4F72, {0xB6, 0xDF, 0x3D, 0x12, 0x0D, 0x2E, 0x08, 0x00}};
inline constexpr IID IID_IHostNotify = {
    0x49CA346F, 0x42CD, 0x4DD9, {0x98, 0x43, 0xD7, 0x72, 0x9E, 0x47, 0x0F, 0x3F}};

struct IHostServices : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConfigurationMgr(IUnknown** configurationMgr) = 0;
    virtual HRESULT STDMETHODCALLTYPE ControlApplication(BSTR applicationName, LONG* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE LogMessage(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetApplicationPeriod(BSTR applicationName, DWORD* period) = 0;

protected:
    ~IHostServices() = default;
};
VEXA_INTERFACE_ID(IHostServices, IID_IHostServices);

struct IHostNotify : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnPriorityListChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnSoftBrokenChanged(LONG status) = 0;

protected:
    ~IHostNotify() = default;
};
VEXA_INTERFACE_ID(IHostNotify, IID_IHostNotify);
