// The host object handed to the module: its services (log lines to standard output, the application
// period from the host's setting, application control logged, the configuration manager handed out) and
// its change notifications (logged; a soft-broken state cleared is also posted to the host's thread, which
// makes its replicator anew, since the watchdog that raised the state has stopped the old one's timers).
//
// Contract: any thread may call the methods (the module's threads log and ask for periods). The
// configuration manager is set by the host's thread before the module can ask for it; it is kept in the
// global interface table, so GetConfigurationMgr answers each caller a pointer valid in the caller's own
// apartment (the manager itself on the host's thread, a proxy elsewhere).
#pragma once

#include <atomic>
#include <mutex>

#include "core/com/global_interface_table.h"
#include "failover/host_interfaces.h"
#include "platform/com/com_object.h"

class THostObject final : public com::Object<IHostServices, IHostNotify> {
public:
    // REQUIRES: the calling thread is in an apartment (the table is made there).
    explicit THostObject(DWORD applicationPeriodMs);

    // The object GetConfigurationMgr hands out, registered from the calling thread, which must be its
    // apartment's; null hands out nothing. Answers the table's result.
    HRESULT SetConfigurationMgr(IUnknown* configurationMgr);
    // From now on, OnSoftBrokenChanged with any status but 1 (the state cleared) posts `message` to that
    // thread's queue, after logging; a thread id of 0 posts nothing. Set before the module runs.
    void NotifySoftBrokenCleared(DWORD threadId, UINT message);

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
    TGlobalInterfaceTable* const m_table;  // one use of the process's holder
    std::mutex m_lock;
    DWORD m_cookie = 0;  // guarded by m_lock; 0 while no manager is set
    std::atomic<DWORD> m_clearedThread{0};
    std::atomic<UINT> m_clearedMessage{0};
};
