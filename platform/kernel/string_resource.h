// String resources held by module handles.
//
// Contract:
// - LoadStringW(module, id, buffer, size) copies the string with that id of the module's string table into
//   buffer, cut to size - 1 characters, terminates it, and returns the number of characters copied. It
//   returns 0 when the module has no table or the table no such string (buffer[0] is then 0 when size > 0),
//   and 0 without touching the buffer when size <= 0 or buffer is null. Empty strings do not exist in a
//   table: a string of length 0 reads as missing. A null module is the process's own module.
// - Safe from any thread.
#pragma once

#include <map>
#include <string>

#include "platform/base/types.h"

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

namespace resources {

using StringTable = std::map<UINT, std::u16string>;

// Makes table the string table of module (replacing any earlier one). The resource-library loader and
// tests register tables here.
void RegisterStringTable(HINSTANCE module, StringTable table);
// Removes the module's table; no effect when it has none.
void UnregisterStringTable(HINSTANCE module);

}  // namespace resources
