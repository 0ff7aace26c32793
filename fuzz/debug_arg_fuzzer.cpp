// The debug argument a host or another module hands over: any UTF-16 text, of any length, with any mix of
// names, signs, commas and "?", changes zone levels and traces without reading or writing past its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Os/debug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Debug_ConsoleOutput = false;
    std::vector<WCHAR> text(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(text.data(), data, size / 2 * 2);
    Debug_ParseArg(text.data());
    for (TDebugZone* zone : Debug_Zones()) zone->m_nLevel = 0;
    return 0;
}
