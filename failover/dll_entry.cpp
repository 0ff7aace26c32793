// The module's entry points: the library entry run when the module is loaded and unloaded, and the four
// exports of an in-process server.

#include "entities/entity_classes.h"
#include "failover/module_ids.h"
#include "failover/module_proxies.h"
#include "failover/module_resources.h"
#include "failover/object_map.h"
#include "failover/server_module.h"
#include "platform/kernel/module_loader.h"

#define VEXA_EXPORT extern "C" __attribute__((visibility("default")))

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

namespace {

// There are no thread attach and detach notifications here, so nothing needs switching off.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The module carries its own copy of the entity factories, which nothing else fills.
        RegisterEntityClasses();
        RegisterModuleResources(instance);
        RegisterModuleProxies();
        ServerModule().Init(ObjectMap(), instance, LIBID_NORVVEXADIRECTORYLib);
    } else if (reason == DLL_PROCESS_DETACH) {
        ServerModule().Term();
        UnregisterModuleProxies();
        UnregisterModuleResources(instance);
    }
    return TRUE;
}

HINSTANCE ThisModule() {
    return loader::ModuleFromAddress(reinterpret_cast<const void*>(&DllMain));
}

__attribute__((constructor)) void OnLoad() {
    DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) void OnUnload() {
    DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace

VEXA_EXPORT HRESULT DllCanUnloadNow() {
    return ServerModule().CanUnloadNow();
}

VEXA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return ServerModule().GetClassObject(clsid, iid, out);
}

VEXA_EXPORT HRESULT DllRegisterServer() {
    return ServerModule().RegisterServer();
}

VEXA_EXPORT HRESULT DllUnregisterServer() {
    return ServerModule().UnregisterServer();
}
