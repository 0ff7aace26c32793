// The module loader: shared objects loaded by name, their exports, their file names, and the few built-in
// system libraries that exist here only as tables of our own functions.
//
// Contract:
// - A module handle (HMODULE) names one loaded object for as long as it stays loaded: the same object
//   always answers the same handle, whichever call found it. Null is "the program itself" where a call
//   accepts it.
// - LoadLibraryW(name): a built-in library (registered with loader::RegisterBuiltInModule, names compare
//   without case, such as "oleaut32.dll") answers its table's handle; any other name is a file loaded with
//   dlopen (every symbol resolved at once, kept local). Each successful call takes one reference.
//   Null when the file cannot be loaded or the name is null.
// - FreeLibrary(module): gives back one reference; the object is unloaded at the last one. TRUE for a
//   handle from LoadLibraryW (built-ins are never unloaded), FALSE otherwise.
// - An object that exports a string table image (string_table_image.h) has that table registered under its
//   handle while it is loaded, so LoadStringW reads it; the table goes when the object unloads.
// - loader::LoadLibraryFromDescriptor(fd): loads the shared object held by an open descriptor, such as a
//   sealed memory file whose bytes the caller has checked, so what runs is exactly those bytes whatever
//   becomes of the file they came from. The loader owns fd from the call on: it keeps it open while the
//   object is loaded and closes it at the last FreeLibrary, or at once when loading fails.
// - GetProcAddress(module, name): the export of that name of the object itself (not of its
//   dependencies), or of the built-in table; null when there is none.
// - GetModuleFileNameW(module, buffer, size): the absolute path of the object's file (of the program for
//   a null module, the name for a built-in), cut to size - 1 characters and terminated. Returns the
//   characters written without the terminator; size when the path was cut; 0 for an unknown handle, a
//   null buffer or a size of 0.
// Any thread may call these.
#pragma once

#include <map>
#include <string>

#include "platform/base/types.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace loader {

using ExportTable = std::map<std::string, FARPROC>;

// Makes a library of that name available to LoadLibraryW without any file (replacing an earlier table of
// the same name). The COM layer registers "oleaut32.dll" this way.
void RegisterBuiltInModule(const std::u16string& name, ExportTable exports);

HMODULE LoadLibraryFromDescriptor(int fd);

// The handle of the loaded object whose code or data holds address; null when none does. This is how a
// module learns its own handle when it is loaded.
HMODULE ModuleFromAddress(const void* address);

}  // namespace loader
