// Paths as the module writes them, turned into the file system's own.
//
// Contract:
// - ToNativePath(name, out): the UTF-8 form of the UTF-16 name with every backslash read as "/" (settings
//   written for Windows keep working). False, out untouched, for a null or empty name, one holding a zero
//   character, and one of PATH_MAX bytes or more, which no call could open whole.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

[[nodiscard]] bool ToNativePath(std::u16string_view name, std::string& out);
[[nodiscard]] bool ToNativePath(const WCHAR* name, std::string& out);
