// Proxies of the configuration manager's interfaces: what another apartment holds for the manager, each
// method run on the manager's thread (platform/com/proxy.h).
#pragma once

#include "failover/config_mgr_interfaces.h"
#include "platform/com/proxy.h"

// Each override hands its IConfigurationMgr member and arguments, as given, to the base class's
// Forward, which the header says runs the method on the manager's thread. That is the only thread
// the manager serves, since a raw pointer used from another thread gets RPC_E_WRONG_THREAD.
class TConfigurationMgrProxy final : public com::InterfaceProxy<IConfigurationMgr> {
public:
    using InterfaceProxy::InterfaceProxy;

    // pNotify travels as an IUnknown; the tests pass an IHostServices here.
    HRESULT STDMETHODCALLTYPE Initialize(IUnknown* pNotify) override {
        return Forward(&IConfigurationMgr::Initialize, pNotify);
    }
    HRESULT STDMETHODCALLTYPE Shutdown() override { return Forward(&IConfigurationMgr::Shutdown); }
    HRESULT STDMETHODCALLTYPE GetListenPort(DWORD* out_pdwListenPort) override {
        return Forward(&IConfigurationMgr::GetListenPort, out_pdwListenPort);
    }
    // The manager allocates the array and its BSTRs. The caller frees each BSTR and then the array
    // with CoTaskMemFree, except after an empty list, which leaves the array argument as it was.
    HRESULT STDMETHODCALLTYPE GetPriorityList(NORVPriority** out_pPriority, DWORD* out_pdwNumEntry) override {
        return Forward(&IConfigurationMgr::GetPriorityList, out_pPriority, out_pdwNumEntry);
    }
    HRESULT STDMETHODCALLTYPE GetSystemID(BSTR* out_pbstrSystemID) override {
        return Forward(&IConfigurationMgr::GetSystemID, out_pbstrSystemID);
    }
    HRESULT STDMETHODCALLTYPE GetReplicatorGuidList(GUID** out_pReplicator, DWORD* out_pdwNumEntry) override {
        return Forward(&IConfigurationMgr::GetReplicatorGuidList, out_pReplicator, out_pdwNumEntry);
    }
    HRESULT STDMETHODCALLTYPE GetAppInstanceName(Appstruct** out_pbstrAppName,
                                                 DWORD* out_pdwNumEntry) override {
        return Forward(&IConfigurationMgr::GetAppInstanceName, out_pbstrAppName, out_pdwNumEntry);
    }
    HRESULT STDMETHODCALLTYPE GetPriorityListVersion(DATE* out_pdateVersion) override {
        return Forward(&IConfigurationMgr::GetPriorityListVersion, out_pdateVersion);
    }
    // The streamed buffer is CoTaskMem memory that the caller frees.
    HRESULT STDMETHODCALLTYPE StreamPriorityList(CHAR** out_ppList, DWORD* out_pdwSize) override {
        return Forward(&IConfigurationMgr::StreamPriorityList, out_ppList, out_pdwSize);
    }
    // Malformed bytes are refused with E_INVALIDARG and leave the list held unchanged.
    HRESULT STDMETHODCALLTYPE UnstreamPriorityList(CHAR* in_pList, DWORD in_dwSize) override {
        return Forward(&IConfigurationMgr::UnstreamPriorityList, in_pList, in_dwSize);
    }
    HRESULT STDMETHODCALLTYPE IsPrimary(LONG* out_pPrimary) override {
        return Forward(&IConfigurationMgr::IsPrimary, out_pPrimary);
    }
    HRESULT STDMETHODCALLTYPE GetSystemPriority(CHAR* out_cPriority) override {
        return Forward(&IConfigurationMgr::GetSystemPriority, out_cPriority);
    }
    HRESULT STDMETHODCALLTYPE IsSoftBroken(LONG* out_bSoftBroken) override {
        return Forward(&IConfigurationMgr::IsSoftBroken, out_bSoftBroken);
    }
    HRESULT STDMETHODCALLTYPE GetSystemIP(BSTR in_bstrSystemID, BSTR* out_pbstrSystemIP) override {
        return Forward(&IConfigurationMgr::GetSystemIP, in_bstrSystemID, out_pbstrSystemIP);
    }
    HRESULT STDMETHODCALLTYPE IsSystemInList(LONG* out_bPresent) override {
        return Forward(&IConfigurationMgr::IsSystemInList, out_bPresent);
    }
};

// The same forwarding for the second interface, which the tests obtain from the same manager
// through VexaOf.
class TVexaConfigurationMgrProxy final : public com::InterfaceProxy<IVexaConfigurationMgr> {
public:
    using InterfaceProxy::InterfaceProxy;

    // nullptr is forwarded as well; the manager then stores unstreamed lists locally instead of
    // passing them on.
    HRESULT STDMETHODCALLTYPE SetReplicator(IUnknown* pReplicator) override {
        return Forward(&IVexaConfigurationMgr::SetReplicator, pReplicator);
    }
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList() override {
        return Forward(&IVexaConfigurationMgr::ResyncConfigurationList);
    }
    // The match is on the address text, case ignored, never on a system name.
    HRESULT STDMETHODCALLTYPE GetConnectionType(BSTR in_bstrSystemIP, DWORD* out_pdwConnectionType) override {
        return Forward(&IVexaConfigurationMgr::GetConnectionType, in_bstrSystemIP, out_pdwConnectionType);
    }
    HRESULT STDMETHODCALLTYPE SetSoftBroken(LONG in_bStatus) override {
        return Forward(&IVexaConfigurationMgr::SetSoftBroken, in_bStatus);
    }
};
