// Reads arbitrary UTF-16 text as the hexadecimal form of a stored binary value. Input: one byte, the
// buffer's capacity; then the text's code units, little-endian. A text that reads must give back the same
// digits through BinaryToHex, and nothing past the bytes read may be written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "persistence/store/hex_codec.h"

namespace {

WCHAR Upper(WCHAR c) {
    return c >= u'a' && c <= u'f' ? static_cast<WCHAR>(c - 0x20) : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    const uint32_t capacity = data[0];
    std::vector<WCHAR> text((size - 1) / 2 + 1, u'\0');
    for (size_t i = 0; i + 1 < text.size(); ++i)
        text[i] = static_cast<WCHAR>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    const size_t length = std::find(text.begin(), text.end(), u'\0') - text.begin();

    constexpr uint8_t kCanary = 0xA5;
    std::vector<uint8_t> buffer(capacity + 1, kCanary);
    uint32_t read = capacity;
    if (!HexToBinary(text.data(), buffer.data(), &read)) {
        if (read != capacity) std::abort();
        for (uint8_t b : buffer)
            if (b != kCanary) std::abort();
        return 0;
    }
    if (read != length / 2 || read > capacity || buffer[capacity] != kCanary) std::abort();
    for (size_t i = read; i < buffer.size(); ++i)
        if (buffer[i] != kCanary) std::abort();
    const TStringEx back = BinaryToHex(buffer.data(), read);
    if (back.GetLength() != read * 2) std::abort();
    for (uint32_t i = 0; i < read * 2; ++i)
        if (static_cast<const WCHAR*>(back)[i] != Upper(text[i])) std::abort();
    return 0;
}
