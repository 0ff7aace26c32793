/*
 * Computes the password hash. The text is converted to the ANSI code page, and its bytes are run
 * through a table-driven CRC-32 loop that starts from the seed and applies no final inversion.
 */
#include "entities/applications/password_hash.h"

#include <array>
#include <string>

#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"

namespace {

// Builds the 256-entry reflected table at compile time, one entry per byte value after eight shift
// steps.
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t PasswordHash(const WCHAR* text) {
    uint32_t crc = kPasswordHashSeed;
    // Null or empty text returns the seed without any conversion.
    if (!text || !*text) return crc;
    const int length = static_cast<int>(crt::wcslen(text));
    // Every character takes at most one byte in the ANSI code page.
    std::string ansi(static_cast<size_t>(length), '\0');
    // The output buffer is sized to the character count; if the conversion fails it returns 0, and
    // the hash stays the seed.
    const int written = WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), length, nullptr, nullptr);
    // Hashing stops at the first zero byte of the converted text, so the terminator never enters
    // the CRC.
    for (int i = 0; i < written && ansi[static_cast<size_t>(i)] != '\0'; ++i)
        crc = kTable[(crc ^ static_cast<uint8_t>(ansi[static_cast<size_t>(i)])) & 0xFF] ^ (crc >> 8);
    return crc;
}
