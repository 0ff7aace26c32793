// The configuration manager's COM interfaces and records, as the type library describes them (their ids
// are in failover/module_ids.h). Both interfaces derive from IUnknown (neither dual nor automation); the
// slot order below is the type library's. Out-arrays come from CoTaskMemAlloc and strings from
// SysAllocString; the caller frees them. Methods answer S_OK; GetSystemIP and GetConnectionType answer
// E_FAIL when nothing matches, and any method E_POINTER for a null out-argument and E_OUTOFMEMORY when
// an out-value cannot be allocated (nothing is then handed out).
#pragma once

#include "failover/module_ids.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// One entry of the priority list as the host receives it; 16 bytes with the type library's alignment on
// the 32-bit system, wider here because BSTRs are 8-byte pointers.
struct NORVPriority {
    BSTR bstrName;
    BSTR bstrIP;
    DWORD dwPort;
    CHAR nPriority;  // low 8 bits of the entry's priority
};

// An application that follows the local system's role.
struct Appstruct {
    BSTR bstrAppName;
    LONG bStop;
};

struct IConfigurationMgr : IUnknown {
    // pNotify is the host object, queried for IHostNotify and IHostServices.
    virtual HRESULT STDMETHODCALLTYPE Initialize(IUnknown* pNotify) = 0;
    virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetListenPort(DWORD* out_pdwListenPort) = 0;
    // With no entries the count is 0 and *out_pPriority is not written.
    virtual HRESULT STDMETHODCALLTYPE GetPriorityList(NORVPriority** out_pPriority,
                                                      DWORD* out_pdwNumEntry) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSystemID(BSTR* out_pbstrSystemID) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReplicatorGuidList(GUID** out_pReplicator,
                                                            DWORD* out_pdwNumEntry) = 0;
    // The array is allocated also for no applications.
    virtual HRESULT STDMETHODCALLTYPE GetAppInstanceName(Appstruct** out_pbstrAppName,
                                                         DWORD* out_pdwNumEntry) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPriorityListVersion(DATE* out_pdateVersion) = 0;
    // The list's byte form (failover/priority_list_bytes.h).
    virtual HRESULT STDMETHODCALLTYPE StreamPriorityList(CHAR** out_ppList, DWORD* out_pdwSize) = 0;
    // E_INVALIDARG, with nothing changed, for bytes that are not a priority list.
    virtual HRESULT STDMETHODCALLTYPE UnstreamPriorityList(CHAR* in_pList, DWORD in_dwSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPrimary(LONG* out_pPrimary) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSystemPriority(CHAR* out_cPriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsSoftBroken(LONG* out_bSoftBroken) = 0;
    // E_FAIL, *out_pbstrSystemIP untouched, when no entry has that name.
    virtual HRESULT STDMETHODCALLTYPE GetSystemIP(BSTR in_bstrSystemID, BSTR* out_pbstrSystemIP) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsSystemInList(LONG* out_bPresent) = 0;

protected:
    ~IConfigurationMgr() = default;
};

struct IVexaConfigurationMgr : IUnknown {
    // Null releases the replicator held; anything else is queried for IVexaReplicator.
    virtual HRESULT STDMETHODCALLTYPE SetReplicator(IUnknown* pReplicator) = 0;
    // Reloads the stored list and adopts it when its version is strictly newer.
    virtual HRESULT STDMETHODCALLTYPE ResyncConfigurationList() = 0;
    // E_FAIL, *out_pdwConnectionType untouched, when no entry has that address.
    virtual HRESULT STDMETHODCALLTYPE GetConnectionType(BSTR in_bstrSystemIP,
                                                        DWORD* out_pdwConnectionType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSoftBroken(LONG in_bStatus) = 0;

protected:
    ~IVexaConfigurationMgr() = default;
};

VEXA_INTERFACE_ID(IConfigurationMgr, IID_IConfigurationMgr);
VEXA_INTERFACE_ID(IVexaConfigurationMgr, IID_IVexaConfigurationMgr);
