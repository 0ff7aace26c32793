/*
 * Passes the trace sink or the debug argument to every other loaded shared object that exports the
 * matching hook. It lists loaded objects with dl_iterate_phdr and keeps only those named "*.so".
 * It resolves the hook in each object and confirms with dladdr that the symbol lives in that
 * object itself. The object holding this code is skipped.
 */
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "Os/debug.h"

namespace {

// Shared objects named "*.so" (any case): the modules that may carry the exports.
bool IsModuleFile(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    // Only the last dot counts, so "libx.so" matches while "libx.so.1" does not.
    const char* extension = std::strrchr(name, '.');
    return extension && strcasecmp(extension, ".so") == 0;
}

std::vector<std::string> LoadedModules() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program shows up with an empty name and is skipped.
            if (info->dlpi_name && info->dlpi_name[0] && IsModuleFile(info->dlpi_name))
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// The export of the module itself (dlsym would also search its dependencies); null when it has none.
void* FindOwnExport(const std::string& path, const char* exportName) {
    // RTLD_NOLOAD returns a handle only for an object that is already loaded. The dlclose below
    // releases the reference this call adds.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, exportName);
    Dl_info where{};
    if (symbol && !(dladdr(symbol, &where) && where.dli_fname && path == where.dli_fname)) symbol = nullptr;
    dlclose(handle);
    return symbol;
}

template <class Export, class Argument>
void CallInEveryOtherModule(const char* exportName, Argument argument) {
    Dl_info self{};
    // The address of a function defined here identifies the shared object that contains this code.
    dladdr(reinterpret_cast<void*>(&Debug_SetPutStringAllModules), &self);
    for (const std::string& path : LoadedModules()) {
        if (self.dli_fname && path == self.dli_fname) continue;
        if (void* symbol = FindOwnExport(path, exportName)) reinterpret_cast<Export>(symbol)(argument);
    }
}

}  // namespace

void Debug_SetPutStringAllModules(TPutString putString) {
    CallInEveryOtherModule<TModuleSetPutString>("Module_SetPutString", putString);
}

void Debug_ParseArgAllModules(const WCHAR* argument) {
    CallInEveryOtherModule<TModuleParseDebugArg>("Module_ParseDebugArg", argument);
}
