#include "platform/kernel/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/string_table_image.h"

namespace {

struct BuiltIn {
    std::u16string name;
    loader::ExportTable exports;
};

// A loaded file: its dlopen handle, the references LoadLibraryW handed out, whether the loader registered
// the object's string table, and the descriptor the object was loaded from when the loader owns one.
struct Loaded {
    void* handle = nullptr;
    unsigned references = 0;
    bool stringTable = false;
    int fd = -1;
};

struct Loader {
    std::mutex lock;
    std::map<std::u16string, std::unique_ptr<BuiltIn>> builtIns;  // by upper-cased name
    std::map<HMODULE, Loaded> loaded;
};

// Never destroyed: modules are unloaded while the process ends, after static destructors ran.
Loader& TheLoader() {
    static Loader& loader = *new Loader;
    return loader;
}

std::u16string Upper(const WCHAR* name) {
    std::u16string upper(name);
    for (char16_t& c : upper) c = crt::towupper(c);
    return upper;
}

HMODULE HandleOf(link_map* map) {
    return reinterpret_cast<HMODULE>(map);
}

BuiltIn* FindBuiltIn(Loader& loader, HMODULE module) {
    for (auto& [name, builtIn] : loader.builtIns)
        if (reinterpret_cast<HMODULE>(builtIn.get()) == module) return builtIn.get();
    return nullptr;
}

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<size_t>(n));
}

std::string AbsolutePath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

// The loaded object with that handle; null when no loaded object has it (the handle is never dereferenced
// before it is found in the list of loaded objects).
link_map* FindLoaded(HMODULE module) {
    void* self = dlopen(nullptr, RTLD_NOW);
    if (!self) return nullptr;
    link_map* map = nullptr;
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    dlclose(self);
    while (map && map->l_prev) map = map->l_prev;
    for (; map; map = map->l_next)
        if (HandleOf(map) == module) return map;
    return nullptr;
}

// Registers the string table the object exports as its own (not a dependency's); false when it has none
// or its image cannot be read.
bool RegisterExportedTable(void* handle, HMODULE module) {
    void* image = dlsym(handle, resources::kStringTableExport);
    Dl_info where{};
    void* entry = nullptr;
    if (!image || !dladdr1(image, &where, &entry, RTLD_DL_SYMENT) || !entry) return false;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    link_map* owner = nullptr;
    if (!dladdr1(image, &where, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
        HandleOf(owner) != module)
        return false;
    resources::StringTable table;
    if (!resources::DecodeStringTable(image, symbol->st_size, table)) return false;
    resources::RegisterStringTable(module, std::move(table));
    return true;
}

// Loads a file under the loader's lock. A descriptor the loader owns is kept until the object unloads (so no
// other object can be opened under its name meanwhile) and closed on failure.
HMODULE LoadFile(Loader& loader, const std::string& path, int ownedFd) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (handle && (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)) {
        dlclose(handle);
        handle = nullptr;
    }
    if (!handle) {
        if (ownedFd >= 0) close(ownedFd);
        return nullptr;
    }
    const HMODULE module = HandleOf(map);
    Loaded& entry = loader.loaded[module];
    if (entry.references == 0) {
        entry.handle = handle;
        entry.fd = ownedFd;
        entry.stringTable = RegisterExportedTable(handle, module);
    } else {
        dlclose(handle);  // one dlopen reference per loaded object is enough
        if (ownedFd >= 0) {
            // The name found an object loaded earlier, not the descriptor's bytes.
            close(ownedFd);
            return nullptr;
        }
    }
    ++entry.references;
    return module;
}

DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return n < text.size() ? size : static_cast<DWORD>(n);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
    if (!name || !name[0]) return nullptr;
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    const auto builtIn = loader.builtIns.find(Upper(name));
    if (builtIn != loader.builtIns.end()) return reinterpret_cast<HMODULE>(builtIn->second.get());

    return LoadFile(loader, text::Utf16ToUtf8(name), -1);
}

BOOL FreeLibrary(HMODULE module) {
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    if (FindBuiltIn(loader, module)) return TRUE;
    const auto entry = loader.loaded.find(module);
    if (entry == loader.loaded.end()) return FALSE;
    if (--entry->second.references == 0) {
        if (entry->second.stringTable) resources::UnregisterStringTable(module);
        dlclose(entry->second.handle);
        if (entry->second.fd >= 0) close(entry->second.fd);
        loader.loaded.erase(entry);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name) return nullptr;
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    if (BuiltIn* builtIn = FindBuiltIn(loader, module)) {
        const auto found = builtIn->exports.find(name);
        return found == builtIn->exports.end() ? nullptr : found->second;
    }
    const auto entry = loader.loaded.find(module);
    void* handle = entry != loader.loaded.end() ? entry->second.handle : nullptr;
    if (!handle) {
        // A module loaded otherwise (such as a module asking for its own export): find it by its file.
        link_map* map = FindLoaded(module);
        if (!map || !map->l_name || !map->l_name[0]) return nullptr;
        handle = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        dlclose(handle);  // the object stays loaded by whoever loaded it
    }
    void* symbol = dlsym(handle, name);
    Dl_info where{};
    link_map* owner = nullptr;
    if (!symbol || !dladdr1(symbol, &where, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
        HandleOf(owner) != module)
        return nullptr;
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string path;
    {
        Loader& loader = TheLoader();
        std::lock_guard<std::mutex> hold(loader.lock);
        if (BuiltIn* builtIn = FindBuiltIn(loader, module)) return CopyOut(builtIn->name, buffer, size);
    }
    if (!module) {
        path = ProgramPath();
    } else {
        link_map* map = FindLoaded(module);
        if (!map) {
            buffer[0] = 0;
            return 0;
        }
        path = map->l_name && map->l_name[0] ? AbsolutePath(map->l_name) : ProgramPath();
    }
    return CopyOut(text::Utf8ToUtf16(path), buffer, size);
}

namespace loader {

void RegisterBuiltInModule(const std::u16string& name, ExportTable exports) {
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    auto& slot = loader.builtIns[Upper(name.c_str())];
    if (!slot) slot = std::make_unique<BuiltIn>();
    slot->name = name;
    slot->exports = std::move(exports);
}

HMODULE LoadLibraryFromDescriptor(int fd) {
    if (fd < 0) return nullptr;
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    return LoadFile(loader, "/proc/self/fd/" + std::to_string(fd), fd);
}

HMODULE ModuleFromAddress(const void* address) {
    Dl_info where{};
    link_map* map = nullptr;
    if (!dladdr1(address, &where, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return nullptr;
    return HandleOf(map);
}

}  // namespace loader
