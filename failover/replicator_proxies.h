// Proxies of the replicator's interfaces (platform/com/proxy.h): the configuration manager calls
// IVexaReplicator, a host in another apartment IReplicator.
#pragma once

#include "failover/replicator_interfaces.h"
#include "platform/com/proxy.h"

// Each IReplicator method hands its call on through Forward with the same method pointer and the
// same arguments, and returns its HRESULT unchanged.
class TReplicatorProxy final : public com::InterfaceProxy<IReplicator> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE Initialize(IUnknown* in_pGod, LONG in_bPrimary, BSTR in_bstrPrimaryIP,
                                         BSTR in_bstrSoftBrokenIP) override {
        // All four arguments go on in the interface's order, in_bstrSoftBrokenIP too, although the
        // replicator does not use it.
        return Forward(&IReplicator::Initialize, in_pGod, in_bPrimary, in_bstrPrimaryIP, in_bstrSoftBrokenIP);
    }
    HRESULT STDMETHODCALLTYPE Shutdown() override { return Forward(&IReplicator::Shutdown); }
    HRESULT STDMETHODCALLTYPE KeepAlive() override { return Forward(&IReplicator::KeepAlive); }
};

class TVexaReplicatorProxy final : public com::InterfaceProxy<IVexaReplicator> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) override {
        // The pointer and in_dwSize, the byte count it covers, go on together, so the callee can
        // read the list.
        return Forward(&IVexaReplicator::ResyncConfigurationList, in_pList, in_dwSize);
    }
};
