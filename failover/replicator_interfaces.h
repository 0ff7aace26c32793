// The replicator's COM interfaces, as the type library describes them (ids in failover/module_ids.h). Both
// derive from IUnknown (neither dual nor automation); the slot order below is the type library's.
//
// IReplicator: the host's control of the replicator: Initialize once, KeepAlive as often as it likes,
// Shutdown once before its last Release. Every method only hands work to the replicator's own thread.
// IVexaReplicator: the interface through which the configuration manager hands on a priority list that the
// host has set, in its byte form (failover/priority_list_bytes.h). The replicator copies the bytes before
// the call returns.
#pragma once

#include "failover/module_ids.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IReplicator : IUnknown {
    // in_pGod is the host object (queried for IHostServices); in_bPrimary 1 arms the soft-broken watchdog;
    // in_bstrPrimaryIP is the address of the directory to keep in step with; in_bstrSoftBrokenIP is not used.
    virtual HRESULT STDMETHODCALLTYPE Initialize(IUnknown* in_pGod, LONG in_bPrimary, BSTR in_bstrPrimaryIP,
                                                 BSTR in_bstrSoftBrokenIP) = 0;
    // Returns once the replicator's thread has ended.
    virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
    // Returns once the replicator's thread has taken the call: a liveness probe.
    virtual HRESULT STDMETHODCALLTYPE KeepAlive() = 0;

protected:
    ~IReplicator() = default;
};
VEXA_INTERFACE_ID(IReplicator, IID_IReplicator);

struct IVexaReplicator : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) = 0;

protected:
    ~IVexaReplicator() = default;
};
VEXA_INTERFACE_ID(IVexaReplicator, IID_IVexaReplicator);
