// The module object: the object map, the lock count that keeps the module loaded, the class objects, and
// registration of the classes and the type library.
//
// Contract:
// - Init(map, instance, libid) binds the object map and the module's handle; Term releases the class
//   objects made so far. The map outlives the module object's use of it.
// - Lock/Unlock count live objects and locked class factories; CanUnloadNow answers S_OK at 0, else S_FALSE.
// - GetClassObject(clsid, iid, out): the class factory of the map's entry for clsid, made on the first
//   request and kept until Term, queried for iid. CLASS_E_CLASSNOTAVAILABLE for a class not in the map,
//   or whose entry has no creator (yet). Any thread may call it.
// - RegisterServer: runs every entry's registration script in registration mode (through the registrar,
//   with "Module" replaced by the module's path), then registers the type library loaded from the module
//   (or from the same path with the extension ".tlb") with the module's folder as help folder. Stops at and
//   answers the first failure.
// - UnregisterServer: runs every script in removal mode and unregisters the type library (UnRegisterTypeLib
//   found by name in "oleaut32.dll"), whatever each answers; S_OK.
// - Registration needs the calling thread in a COM apartment.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string>

#include "platform/com/class_factory.h"

struct ObjectMapEntry {
    const CLSID* clsid;
    UINT registryResourceId;
    com::Creator creator;  // null while the class is not served
    // Made on first request, released by Term. A plain pointer: the map is a static table that must need
    // no destructor, since the module's unload entry runs after static destructors.
    IClassFactory* factory = nullptr;
};

class TServerModule {
public:
    void Init(std::span<ObjectMapEntry> objectMap, HINSTANCE instance, const GUID& libid);
    void Term();

    LONG Lock() { return ++m_lockCount; }
    LONG Unlock() { return --m_lockCount; }
    LONG GetLockCount() const { return m_lockCount; }
    HRESULT CanUnloadNow() const { return m_lockCount == 0 ? S_OK : S_FALSE; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
    HRESULT RegisterServer();
    HRESULT UnregisterServer();

    HINSTANCE Instance() const { return m_instance; }
    // The module's file, as GetModuleFileNameW answers it.
    std::u16string ModulePath() const;

private:
    HRESULT UpdateRegistryFromResource(const std::u16string& modulePath, UINT id, bool registering);
    HRESULT RegisterTypeLibrary(const std::u16string& modulePath);
    void UnregisterTypeLibrary(const std::u16string& modulePath);

    std::span<ObjectMapEntry> m_objectMap;
    HINSTANCE m_instance = nullptr;
    GUID m_libid = GUID_NULL;
    std::atomic<LONG> m_lockCount{0};
    std::mutex m_factoryLock;
};

// The module object of this module.
TServerModule& ServerModule();

// Held by every object of a served class for its lifetime, so the module stays loaded while it exists.
class TModuleLock {
public:
    TModuleLock() { ServerModule().Lock(); }
    ~TModuleLock() { ServerModule().Unlock(); }
    TModuleLock(const TModuleLock&) = delete;
    TModuleLock& operator=(const TModuleLock&) = delete;
};
