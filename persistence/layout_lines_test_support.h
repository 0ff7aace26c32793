// Dump lines for the layout tests of the later entity classes: a companion timestamp or any 8-byte tick
// value as the dump shows it, and a GUID text value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/guid.h"
#include "persistence/serializer_test_support.h"

namespace layout_lines {

// "name = BINARY" and the eight little-endian bytes of ticks.
inline std::string TicksLine(const char* name, int64_t ticks) {
    std::string line = std::string(name) + " = BINARY";
    for (int i = 0; i < 8; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X",
                      static_cast<unsigned>((static_cast<uint64_t>(ticks) >> (8 * i)) & 0xFF));
        line += byte;
    }
    return line;
}

// "name = SZ" and the GUID's braced text.
inline std::string GuidLine(const char* name, const GUID& guid) {
    TGuid text(guid);
    return std::string(name) + " = SZ \"" + serializer_test::Utf8(text.ToString()) + "\"";
}

inline std::string DwordLine(const char* name, uint32_t value) {
    char line[96];
    std::snprintf(line, sizeof line, "%s = DWORD 0x%08X", name, static_cast<unsigned>(value));
    return line;
}

}  // namespace layout_lines
