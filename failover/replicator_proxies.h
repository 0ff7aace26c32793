// Proxy of the replicator's interface that the configuration manager calls (platform/com/proxy.h).
#pragma once

#include "failover/replicator_interfaces.h"
#include "platform/com/proxy.h"

class TVexaReplicatorProxy final : public com::InterfaceProxy<IVexaReplicator> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) override {
        return Forward(&IVexaReplicator::ResyncConfigurationList, in_pList, in_dwSize);
    }
};
