// IVexaReplicator: the replicator's interface through which the configuration manager hands on a priority
// list that the host has set, in its byte form (failover/priority_list_bytes.h). The replicator copies the
// bytes before the call returns.
#pragma once

#include "failover/module_ids.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

struct IVexaReplicator : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) = 0;

protected:
    ~IVexaReplicator() = default;
};
VEXA_INTERFACE_ID(IVexaReplicator, IID_IVexaReplicator);
