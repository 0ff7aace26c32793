/*
 * Converts bytes to upper-case hexadecimal text and back. BinaryToHex writes two digits per byte,
 * high nibble first. HexToBinary accepts either case through DigitValue. It fills a caller's
 * buffer whose capacity comes in through size and whose used length goes out through it.
 */
#include "persistence/store/hex_codec.h"

#include "platform/base/wide_text.h"

namespace {

// 0..15, or -1 for a character that is not a hexadecimal digit.
int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

}  // namespace

TStringEx BinaryToHex(const void* data, uint32_t size) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    TStringEx text;
    // The text's length must fit its 32-bit capacity.
    if (!data || size == 0 || size > (UINT32_MAX - 1) / 2) return text;
    // One extra character is kept for the terminator, so 3 bytes need 7.
    text.Allocate(size * 2 + 1);
    WCHAR* out = text.GetBuffer();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The byte 0xA5 becomes "A5".
    for (uint32_t i = 0; i < size; ++i) {
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
    *out = u'\0';
    return text;
}

uint32_t HexToBinary(const WCHAR* text, void* buffer, uint32_t* size) {
    if (!size) return 0;
    const size_t length = text ? crt::wcslen(text) : 0;
    for (size_t i = 0; i < length; ++i)
        if (DigitValue(text[i]) < 0) return 0;
    // A trailing odd digit is ignored: "ABC" yields the single byte 0xAB.
    const size_t n = length / 2;
    // The buffer may be null only when n is 0. Empty text then sets *size to 0 and succeeds.
    if (n > *size || (n && !buffer)) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(DigitValue(text[2 * i]) << 4 | DigitValue(text[2 * i + 1]));
    *size = static_cast<uint32_t>(n);
    return 1;
}
