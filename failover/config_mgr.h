// CNORVVexaConfigMgr: the creatable COM class through which the host learns the fail-over group's priority
// list and the local system's place in it (its name, whether it is the primary, its priority, whether it is
// listed at all), the list's version, the applications that follow the role and the replicator's class id.
//
// Lifecycle: the host creates the object, calls Initialize once (settings, the stored priority list, the
// role, the host's interfaces), uses the getters, and calls Shutdown once before its last Release. While the
// local system is not in the list a one-shot timer of 3000 ms on a hidden window reloads the stored list
// and re-arms itself; when a reload finds the system the host is told (IHostNotify::OnPriorityListChanged).
//
// Threads: apartment-threaded and without locks. Every call runs on the thread that called Initialize,
// which owns the hidden window and must dispatch window messages for the re-check to run (asserted in debug
// builds where the window is touched). Once Initialize has run, a direct call from any other thread is
// refused with RPC_E_WRONG_THREAD and changes nothing: other threads need a marshalled interface. The last
// Release may come from any thread.
#pragma once

#include <memory>

#include "Os/thread_affinity.h"
#include "core/string_ex.h"
#include "entities/applications/priority_list_entity.h"
#include "failover/config_mgr_interfaces.h"
#include "failover/directory_connection_tester.h"
#include "failover/host_interfaces.h"
#include "failover/replicator_interfaces.h"
#include "failover/server_module.h"
#include "failover/sync_app_list.h"
#include "persistence/entity_config_serializer.h"
#include "platform/com/com_object.h"
#include "platform/com/ref.h"
#include "platform/user/window.h"

class CNORVVexaConfigMgr : public com::Object<IConfigurationMgr, IVexaConfigurationMgr> {
public:
    // Binds the serializer to the local machine's registry store; nothing else is set.
    CNORVVexaConfigMgr();
    CNORVVexaConfigMgr(const CNORVVexaConfigMgr&) = delete;
    CNORVVexaConfigMgr& operator=(const CNORVVexaConfigMgr&) = delete;

    // IConfigurationMgr
    HRESULT STDMETHODCALLTYPE Initialize(IUnknown* pNotify) override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    HRESULT STDMETHODCALLTYPE GetListenPort(DWORD* out_pdwListenPort) override;
    HRESULT STDMETHODCALLTYPE GetPriorityList(NORVPriority** out_pPriority, DWORD* out_pdwNumEntry) override;
    HRESULT STDMETHODCALLTYPE GetSystemID(BSTR* out_pbstrSystemID) override;
    HRESULT STDMETHODCALLTYPE GetReplicatorGuidList(GUID** out_pReplicator, DWORD* out_pdwNumEntry) override;
    HRESULT STDMETHODCALLTYPE GetAppInstanceName(Appstruct** out_pbstrAppName,
                                                 DWORD* out_pdwNumEntry) override;
    HRESULT STDMETHODCALLTYPE GetPriorityListVersion(DATE* out_pdateVersion) override;
    HRESULT STDMETHODCALLTYPE StreamPriorityList(CHAR** out_ppList, DWORD* out_pdwSize) override;
    HRESULT STDMETHODCALLTYPE UnstreamPriorityList(CHAR* in_pList, DWORD in_dwSize) override;
    HRESULT STDMETHODCALLTYPE IsPrimary(LONG* out_pPrimary) override;
    HRESULT STDMETHODCALLTYPE GetSystemPriority(CHAR* out_cPriority) override;
    HRESULT STDMETHODCALLTYPE IsSoftBroken(LONG* out_bSoftBroken) override;
    HRESULT STDMETHODCALLTYPE GetSystemIP(BSTR in_bstrSystemID, BSTR* out_pbstrSystemIP) override;
    HRESULT STDMETHODCALLTYPE IsSystemInList(LONG* out_bPresent) override;

    // IVexaConfigurationMgr
    HRESULT STDMETHODCALLTYPE SetReplicator(IUnknown* pReplicator) override;
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList() override;
    HRESULT STDMETHODCALLTYPE GetConnectionType(BSTR in_bstrSystemIP, DWORD* out_pdwConnectionType) override;
    HRESULT STDMETHODCALLTYPE SetSoftBroken(LONG in_bStatus) override;

    // Loads the list from the store, decides the role and arms the re-check when the system is not listed.
    // A list that is not stored leaves none; a list that cannot be read leaves the one held (and says why
    // in the host's log). True.
    bool ReloadPriorityList();
    // The role rule: the first entry in list order whose Name equals SystemID without regard to case
    // decides IsPrimary (Priority 0) and the own priority (its low 8 bits). Without a match only
    // IsSystemInList falls to 0; IsPrimary and the own priority keep the last match's values.
    bool FindSystemInList();
    // The hidden window's messages: WM_TIMER runs OnTimer, everything else goes to DefWindowProcW.
    LRESULT ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnTimer();

private:
    ~CNORVVexaConfigMgr() override;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    enum class StoredList { kLoaded, kAbsent, kFailed };
    // The stored list, read whole into a new entity: kLoaded with it in `list`; kAbsent when none is
    // stored; kFailed when the store could not be read (nothing of it is used, and why is logged).
    StoredList LoadStoredList(std::unique_ptr<TPriorityListEntity>& list);
    // Tells the host why the stored list was not used, once per distinct reason (the re-check retries
    // every 3 s); held until the host's interfaces are known.
    void LogLoadFailure(const TStringEx& reason);
    void FlushLoadFailureLog();
    bool CreateHiddenWindow();
    // Timer 0 runs while the system is out of the list and is off while it is in.
    void UpdateRecheckTimer();
    void StartRecheckTimer();
    void StopRecheckTimer();
    bool OnOwnerThread() const;
    // True once Initialize has bound the object to a thread other than the caller's.
    bool CalledFromOtherThread() const;

    // The directory connection tester exists from Initialize (CreateTester) to Shutdown (DeleteTester) and
    // runs while the system is soft broken (SetSoftBroken: StartTester for 1, StopTester otherwise).
    void CreateTester();
    void StartTester();
    void StopTester();
    void DeleteTester();

    HWND window = nullptr;
    com::Ref<IHostServices> hostServices;
    com::Ref<IHostNotify> hostNotify;
    com::Ref<IVexaReplicator> replicator;
    TStringEx systemId;
    LONG isPrimary = 0;
    LONG isSoftBroken = 0;
    LONG isSystemInList = 0;
    CHAR ownPriority = -1;
    DATE listVersion = 0;
    TSyncAppList applications;
    GUID replicatorGuid = GUID_NULL;
    std::unique_ptr<TPriorityListEntity> priorityList;
    TEntityConfigSerializer serializer;
    std::unique_ptr<CDirectoryConnectionTester> tester;  // from Initialize to Shutdown
    TStringEx loadFailure;  // the last reason logged (or waiting to be) for a list not read
    bool loadFailureLogged = true;
    TThreadAffinity ownerThread;  // bound by Initialize
    TModuleLock moduleLock;
};
