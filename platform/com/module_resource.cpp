/*
 * Keeps a process-wide list of resources, each keyed by module, upper-cased type name and integer
 * id, and serves them through the Win32 resource calls. The handle that FindResourceW returns is a
 * pointer to the list node itself, so LoadResource and SizeofResource read the bytes straight from
 * it and LockResource passes the pointer through. RegisterResource adds or refills nodes and
 * UnregisterResources drops every node of a module. Each lookup and change holds the table's
 * mutex.
 */
#include "platform/com/module_resource.h"

#include <list>
#include <map>
#include <mutex>

#include "platform/base/wide_text.h"

struct HRSRC__ {
    HMODULE module;
    std::u16string type;  // upper-cased
    UINT id;
    std::vector<BYTE> bytes;
};

namespace {

struct Table {
    std::mutex lock;
    std::list<HRSRC__> entries;  // a list, so handles stay valid while others come and go
};

// Never destroyed: modules remove their resources while the process ends, after static destructors ran.
Table& TheTable() {
    static Table& table = *new Table;
    return table;
}

// Folds every character with towupper, on both lookup and registration, so the type names
// "registry" and "REGISTRY" meet.
std::u16string Upper(const WCHAR* text) {
    std::u16string upper(text);
    for (char16_t& c : upper) c = crt::towupper(c);
    return upper;
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // Only an integer id and a string type are served; MAKEINTRESOURCEW(0) is a null name, so id 0
    // is never found.
    if (!name || !type || !IS_INTRESOURCE(name) || IS_INTRESOURCE(type)) return nullptr;
    // The id is the pointer value itself, e.g. MAKEINTRESOURCEW(101) gives 101.
    const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    const std::u16string key = Upper(type);
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    // The node found stays at its address after the lock is released, because list nodes do not
    // move until UnregisterResources removes them.
    for (HRSRC__& entry : table.entries)
        if (entry.module == module && entry.id == id && entry.type == key) return &entry;
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return resource ? resource->bytes.data() : nullptr;
}

LPVOID LockResource(HGLOBAL resource) {
    return resource;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource ? static_cast<DWORD>(resource->bytes.size()) : 0;
}

namespace resources {

void RegisterResource(HMODULE module, const std::u16string& type, UINT id, std::vector<BYTE> bytes) {
    const std::u16string key = Upper(type.c_str());
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    // An existing node is refilled in place, so a handle found earlier still names it; only its
    // bytes change.
    for (HRSRC__& entry : table.entries) {
        if (entry.module == module && entry.id == id && entry.type == key) {
            entry.bytes = std::move(bytes);
            return;
        }
    }
    table.entries.push_back(HRSRC__{module, key, id, std::move(bytes)});
}

void UnregisterResources(HMODULE module) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.entries.remove_if([module](const HRSRC__& entry) { return entry.module == module; });
}

}  // namespace resources
