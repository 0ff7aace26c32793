// The text form of a resource library's string table, as its author writes it, and the C source that
// builds the library from it.
//
// Text: UTF-8 lines "<id> <text>": the id in decimal or 0x-hexadecimal (0 to 4294967295), one run of blanks,
// then the text to the line's end, where "\n", "\t" and "\\" stand for a line end, a tab and a backslash.
// Blank lines and lines starting with "#" are skipped. An id given twice, an empty text, a bad id or an
// unknown escape fails with the line's number.
//
// LibrarySource: a C translation unit that defines only the exported image (string_table_image.h), so the
// library built from it holds data and no code.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/string_resource.h"

namespace resource_tool {

[[nodiscard]] bool ParseStringTableText(std::string_view text, resources::StringTable& table,
                                        std::string& error);
std::string LibrarySource(const resources::StringTable& table, const std::string& origin);

}  // namespace resource_tool
