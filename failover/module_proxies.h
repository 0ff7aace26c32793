// The proxies of every interface the module calls, or is called through, across apartments: the
// configuration manager's, the replicator's and the host's. The module registers them when it is loaded
// and takes them back when it is unloaded; a program that links the module's code instead of loading it
// registers them itself.
#pragma once

void RegisterModuleProxies();
void UnregisterModuleProxies();
