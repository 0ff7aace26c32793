// Reads arbitrary bytes as the string table a resource library exports. A table that reads must encode and
// read back to the same strings (strings of length 0 read as missing and are left out when encoding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/kernel/string_table_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resources::StringTable table;
    if (!resources::DecodeStringTable(data, size, table)) return 0;
    std::erase_if(table, [](const auto& entry) { return entry.second.empty(); });
    const std::string image = resources::EncodeStringTable(table);
    resources::StringTable again;
    if (!resources::DecodeStringTable(image.data(), image.size(), again) || again != table) std::abort();
    return 0;
}
