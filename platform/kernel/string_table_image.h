// The byte form of a string table that a resource library exports, so a library holds data and no code.
//
// Layout (little-endian): "VXS1", u32 count, then count entries of {u32 id, u32 length in UTF-16 units,
// length units}. Entries are in any order; an id appears once.
//
// Contract:
// - EncodeStringTable: the image of a table (strings of length 0 are left out: they read as missing).
// - DecodeStringTable: the table of an image of exactly `size` bytes. Every count and length is checked
//   against the bytes that remain before anything is allocated or copied; a wrong magic, a cut entry, bytes
//   left over or an id given twice fails, and `table` is untouched.
// - kStringTableExport is the name under which a resource library exports its image; the module loader
//   registers the table of every object it loads that exports one (string_resource.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/string_resource.h"

namespace resources {

inline constexpr char kStringTableExport[] = "VexaStringTable";

std::string EncodeStringTable(const StringTable& table);
[[nodiscard]] bool DecodeStringTable(const void* image, size_t size, StringTable& table);

}  // namespace resources
