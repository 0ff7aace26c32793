/*
 * Pairs each cross-apartment interface the module uses with its proxy class in one constant table,
 * and hands that table to the proxy registry.
 */
#include "failover/module_proxies.h"

#include "failover/config_mgr_proxies.h"
#include "failover/host_proxies.h"
#include "failover/replicator_proxies.h"

namespace {

constexpr com::ProxyRow kModuleProxies[] = {
    com::MakeProxyRow<IConfigurationMgr, TConfigurationMgrProxy>(),
    com::MakeProxyRow<IVexaConfigurationMgr, TVexaConfigurationMgrProxy>(),
    com::MakeProxyRow<IReplicator, TReplicatorProxy>(),
    com::MakeProxyRow<IVexaReplicator, TVexaReplicatorProxy>(),
    com::MakeProxyRow<IHostServices, THostServicesProxy>(),
    com::MakeProxyRow<IHostNotify, THostNotifyProxy>(),
};

}  // namespace

// The same table goes to register and to unregister, so both always cover the same six interfaces.
void RegisterModuleProxies() {
    com::RegisterProxies(kModuleProxies);
}

void UnregisterModuleProxies() {
    com::UnregisterProxies(kModuleProxies);
}
