/*
 * Answers class objects and instances for CLSIDs inside the process. A request first passes the
 * pointer, apartment, server-info and context checks, then looks in a fixed table of built-in
 * classes, then in a list other libraries extend through RegisterBuiltInClass under its own mutex,
 * and only then reads the class's InprocServer32 path from HKEY_CLASSES_ROOT, loads that library
 * and calls its DllGetClassObject export. CoCreateInstance builds on CoGetClassObject by asking
 * for IClassFactory, and CLSIDFromProgID reads a program ID's CLSID value from the same hive.
 */
#include "platform/com/activation.h"

#include <mutex>
#include <set>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/com/apartment.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/guid.h"
#include "platform/com/ref.h"
#include "platform/com/registrar.h"
#include "platform/com/registry_string.h"
#include "platform/kernel/module_loader.h"
#include "platform/registry/registry.h"

namespace {

struct BuiltInClass {
    const CLSID* clsid;
    LPFNGETCLASSOBJECT getClassObject;
};

const BuiltInClass kBuiltInClasses[] = {
    {&CLSID_Registrar, &com::GetRegistrarClassObject},
    {&CLSID_StdGlobalInterfaceTable, &com::GetGlobalInterfaceTableClassObject},
};

// Classes other platform libraries add; never destroyed, as modules may activate while the process exits.
struct AddedClass {
    CLSID clsid;
    LPFNGETCLASSOBJECT getClassObject;
};
struct AddedClasses {
    std::mutex lock;
    std::vector<AddedClass> classes;
};

AddedClasses& Added() {
    static AddedClasses& added = *new AddedClasses;
    return added;
}

// Searches the constant table without locking, then the added list under its mutex; the lock is
// released on return, so the function found runs unlocked.
LPFNGETCLASSOBJECT FindBuiltIn(REFCLSID clsid) {
    for (const BuiltInClass& builtIn : kBuiltInClasses)
        if (*builtIn.clsid == clsid) return builtIn.getClassObject;
    AddedClasses& added = Added();
    std::lock_guard<std::mutex> hold(added.lock);
    for (const AddedClass& entry : added.classes)
        if (entry.clsid == clsid) return entry.getClassObject;
    return nullptr;
}

std::u16string GuidText(REFGUID guid) {
    // 39 units hold a braced GUID of 38 characters plus the terminator.
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// In-process servers stay loaded once loaded, as nothing here unloads unused servers.
HMODULE LoadServer(const std::u16string& path) {
    static std::mutex& lock = *new std::mutex;
    static std::set<HMODULE>& servers = *new std::set<HMODULE>;
    const HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return nullptr;
    std::lock_guard<std::mutex> hold(lock);
    // When this handle is already recorded, the reference just taken is given back, so each server
    // keeps only the load that first recorded it.
    if (!servers.insert(module).second) FreeLibrary(module);
    return module;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* info, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With *out already cleared, each failure from here leaves it null; the context test comes
    // before the built-in lookup, so even the registrar is refused without CLSCTX_INPROC_SERVER.
    if (com::CurrentApartment() == com::ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
    if (info) return E_INVALIDARG;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    if (const LPFNGETCLASSOBJECT builtIn = FindBuiltIn(clsid)) return builtIn(clsid, iid, out);

    // The key is built from the braced GUID text, e.g.
    // CLSID\{11111111-2222-3333-0404-050506060707}\InprocServer32.
    const auto path = com::detail::ReadStringValue(
        HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32", nullptr);
    // An empty path counts as no registration.
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    const HMODULE module = LoadServer(*path);
    if (!module) return CO_E_DLLNOTFOUND;
    const auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(clsid, iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    com::Ref<IClassFactory> factory;
    // The Ref releases the factory when this function returns, after CreateInstance has run.
    const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, iid, out);
}

HRESULT CLSIDFromProgID(LPCWSTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!progId[0] || crt::wcschr(progId, u'\\')) return CO_E_CLASSSTRING;  // one key name, never a path
    const auto text =
        com::detail::ReadStringValue(HKEY_CLASSES_ROOT, std::u16string(progId) + u"\\CLSID", nullptr);
    // A missing value and an unparsable one answer alike, with the null GUID written back.
    if (!text || FAILED(CLSIDFromString(text->c_str(), clsid))) {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

void com::RegisterBuiltInClass(REFCLSID clsid, LPFNGETCLASSOBJECT getClassObject) {
    // A null function is ignored, a CLSID of the fixed table cannot be replaced, and a repeat
    // registration keeps its first entry.
    if (!getClassObject) return;
    for (const BuiltInClass& builtIn : kBuiltInClasses)
        if (*builtIn.clsid == clsid) return;
    AddedClasses& added = Added();
    std::lock_guard<std::mutex> hold(added.lock);
    for (const AddedClass& entry : added.classes)
        if (entry.clsid == clsid) return;
    added.classes.push_back({clsid, getClassObject});
}
