#include "failover/server_module.h"

#include <new>
#include <type_traits>

#include "platform/com/activation.h"
#include "platform/com/ref.h"
#include "platform/com/registrar.h"
#include "platform/com/type_library.h"
#include "platform/kernel/module_loader.h"

// Only stores the bindings. No class factory is made until GetClassObject asks for one.
void TServerModule::Init(std::span<ObjectMapEntry> objectMap, HINSTANCE instance, const GUID& libid) {
    m_objectMap = objectMap;
    m_instance = instance;
    m_libid = libid;
}

void TServerModule::Term() {
    // Taken so that a concurrent GetClassObject cannot hand out a factory while it is being
    // released. Emptying the span afterwards makes every later GetClassObject answer
    // CLASS_E_CLASSNOTAVAILABLE.
    std::lock_guard<std::mutex> hold(m_factoryLock);
    for (ObjectMapEntry& entry : m_objectMap) {
        if (entry.factory) entry.factory->Release();
        entry.factory = nullptr;
    }
    m_objectMap = {};
}

HRESULT TServerModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    // Clearing the out pointer first means the caller sees null on every failing path.
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::mutex> hold(m_factoryLock);
    for (ObjectMapEntry& entry : m_objectMap) {
        // The search ends at the first entry with a matching CLSID. If that entry has no creator,
        // the loop breaks to CLASS_E_CLASSNOTAVAILABLE.
        if (*entry.clsid != clsid) continue;
        if (!entry.creator) break;
        if (!entry.factory) {
            // The callback routes the factory's LockServer calls into the module's lock count,
            // which is how a locked factory holds CanUnloadNow at S_FALSE. It captures this, which
            // points at the static module object.
            com::Ref<com::ClassFactory> factory(new (std::nothrow)
                                                    com::ClassFactory(entry.creator, [this](bool lock) {
                                                        if (lock)
                                                            Lock();
                                                        else
                                                            Unlock();
                                                    }));
            if (!factory) return E_OUTOFMEMORY;
            // The map keeps the one reference the Ref held, and Term releases it. QueryInterface
            // then adds the caller's own reference.
            entry.factory = factory.Detach();
        }
        return entry.factory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

std::u16string TServerModule::ModulePath() const {
    WCHAR path[4096];
    // GetModuleFileNameW returns 0 on failure and the full buffer size when the path is truncated.
    // Both cases give an empty path, and RegisterServer refuses an empty path.
    const DWORD length = GetModuleFileNameW(m_instance, path, 4096);
    return length > 0 && length < 4096 ? std::u16string(path, length) : std::u16string();
}

HRESULT TServerModule::UpdateRegistryFromResource(const std::u16string& modulePath, UINT id,
                                                  bool registering) {
    com::Ref<IRegistrar> registrar;
    HRESULT hr =
        CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar, registrar.PutVoid());
    if (FAILED(hr)) return hr;
    // Lets the registration scripts use the module's path wherever they name "Module".
    hr = registrar->AddReplacement(u"Module", modulePath.c_str());
    if (SUCCEEDED(hr))
        hr = registering ? registrar->ResourceRegister(modulePath.c_str(), id, u"REGISTRY")
                         : registrar->ResourceUnregister(modulePath.c_str(), id, u"REGISTRY");
    return hr;
}

namespace {

// The path with the file's extension replaced by ".tlb" (added when it has none).
std::u16string TypeLibraryFilePath(const std::u16string& modulePath) {
    const size_t slash = modulePath.rfind(u'/');
    const size_t dot = modulePath.rfind(u'.');
    // For example, "C:/a/server.dll" gives "C:/a/server.tlb". For "C:/a.b/server", the dot comes
    // before the last slash, so the result is "C:/a.b/server.tlb".
    const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    return (hasExtension ? modulePath.substr(0, dot) : modulePath) + u".tlb";
}

std::u16string Folder(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    // A path without a slash gives an empty folder.
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

HRESULT LoadModuleTypeLibrary(const std::u16string& modulePath, com::Ref<ITypeLib>& library) {
    // Tries the type library embedded in the module first, then the separate ".tlb" file beside
    // it.
    HRESULT hr = LoadTypeLib(modulePath.c_str(), library.Put());
    if (FAILED(hr)) hr = LoadTypeLib(TypeLibraryFilePath(modulePath).c_str(), library.Put());
    return hr;
}

}  // namespace

HRESULT TServerModule::RegisterTypeLibrary(const std::u16string& modulePath) {
    com::Ref<ITypeLib> library;
    const HRESULT hr = LoadModuleTypeLibrary(modulePath, library);
    if (FAILED(hr)) return hr;
    return RegisterTypeLib(library.get(), modulePath.c_str(), Folder(modulePath).c_str());
}

void TServerModule::UnregisterTypeLibrary(const std::u16string& modulePath) {
    com::Ref<ITypeLib> library;
    if (FAILED(LoadModuleTypeLibrary(modulePath, library))) return;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        // UnRegisterTypeLib is looked up by name at run time. If the library or the function is
        // not found, the attributes are still released and nothing is unregistered.
        const HMODULE oleaut = LoadLibraryW(u"oleaut32.dll");
        const auto unregister =
            oleaut ? reinterpret_cast<LPFNUNREGISTERTYPELIB>(GetProcAddress(oleaut, "UnRegisterTypeLib"))
                   : nullptr;
        if (unregister)
            unregister(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                       attributes->syskind);
        if (oleaut) FreeLibrary(oleaut);
        library->ReleaseTLibAttr(attributes);
    }
}

HRESULT TServerModule::RegisterServer() {
    const std::u16string modulePath = ModulePath();
    if (modulePath.empty()) return E_UNEXPECTED;  // registering without a path would name no server
    for (const ObjectMapEntry& entry : m_objectMap) {
        // Returns at the first failing script. Entries registered before it stay registered, and
        // the type library is not registered.
        const HRESULT hr = UpdateRegistryFromResource(modulePath, entry.registryResourceId, true);
        if (FAILED(hr)) return hr;
    }
    return RegisterTypeLibrary(modulePath);
}

HRESULT TServerModule::UnregisterServer() {
    const std::u16string modulePath = ModulePath();
    // Results are ignored, so one failing script does not stop the removal of the others or of the
    // type library.
    for (const ObjectMapEntry& entry : m_objectMap)
        UpdateRegistryFromResource(modulePath, entry.registryResourceId, false);
    UnregisterTypeLibrary(modulePath);
    return S_OK;
}

TServerModule& ServerModule() {
    static_assert(std::is_trivially_destructible_v<TServerModule>,
                  "the unload entry runs after static destructors");
    // constinit makes the object constant-initialised, so it is already usable if an entry point
    // runs before dynamic initialisation.
    static constinit TServerModule module;
    return module;
}
