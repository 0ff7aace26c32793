// Resources of modules, found by type and id: the registration scripts and the type library that a
// module carries. A module registers its resources under its own handle when it is loaded
// (resources::RegisterResource) and removes them when it is unloaded.
//
// Contract:
// - FindResourceW(module, name, type): the resource of that type (a name such as u"REGISTRY", compared
//   without case) and id (MAKEINTRESOURCEW(id)); null when the module has none. Named (non-integer) ids
//   are not offered and find nothing.
// - LoadResource / LockResource / SizeofResource: the resource's bytes and their count. The bytes stay
//   valid until the module's resources are removed. Null or 0 for a null resource.
// Any thread may call these.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))))
#endif
#define IS_INTRESOURCE(name) ((reinterpret_cast<ULONG_PTR>(name) >> 16) == 0)

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace resources {

// Adds (or replaces) the resource of that type and id of the module; the bytes are copied.
void RegisterResource(HMODULE module, const std::u16string& type, UINT id, std::vector<BYTE> bytes);
// Removes every resource of the module.
void UnregisterResources(HMODULE module);

}  // namespace resources
