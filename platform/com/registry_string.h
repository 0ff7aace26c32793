// Internal to platform/com: string values of the registry as the COM layer reads and writes them.
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.h"

namespace com::detail {

// The REG_SZ (or REG_EXPAND_SZ) value `name` (null: the default value) of root\path, without its
// terminator; nothing when the key or value is missing, of another type, or larger than 64 KiB.
std::optional<std::u16string> ReadStringValue(HKEY root, const std::u16string& path, const WCHAR* name);

// Writes a REG_SZ value with its terminator into an open key; a Windows error code.
LONG WriteStringValue(HKEY key, const WCHAR* name, const std::u16string& value);

// Deletes root\path with everything under it; ERROR_SUCCESS also when it does not exist.
LONG DeleteKeyTree(HKEY root, const std::u16string& path);

// True when the key has neither sub-keys nor values.
bool IsKeyEmpty(HKEY root, const std::u16string& path);

}  // namespace com::detail
