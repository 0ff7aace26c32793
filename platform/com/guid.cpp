/*
 * Converts GUIDs to and from the 38-character braced text, and makes random version-4 GUIDs.
 * Formatting and parsing share one layout table, kFields, which gives each hexadecimal field's
 * first offset and digit count in the order Data1, Data2, Data3, Data4[0..7]. FieldValue and
 * SetField map that same field index onto the struct, so the two directions stay mirror images.
 * CoCreateGuid fills the struct from getrandom and then forces the version and variant bits.
 */
#include "platform/com/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Two braces, four dashes and 32 hexadecimal digits; a buffer needs one more place for the
// terminating zero.
constexpr int kTextLength = 38;
constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// The text's hexadecimal fields, in order: Data1, Data2, Data3, then the eight Data4 bytes.
struct Field {
    int offset;  // of the first digit in the braced text
    int digits;
};
constexpr Field kFields[] = {{1, 8},  {10, 4}, {15, 4}, {20, 2}, {22, 2}, {25, 2},
                             {27, 2}, {29, 2}, {31, 2}, {33, 2}, {35, 2}};
constexpr int kDashes[] = {9, 14, 19, 24};

// Indexes 3 to 10 select Data4[0] to Data4[7], matching the eleven entries of kFields.
uint32_t FieldValue(REFGUID guid, int index) {
    switch (index) {
        case 0:
            return guid.Data1;
        case 1:
            return guid.Data2;
        case 2:
            return guid.Data3;
        default:
            return guid.Data4[index - 3];
    }
}

void SetField(GUID& guid, int index, uint32_t value) {
    switch (index) {
        case 0:
            guid.Data1 = value;
            break;
        case 1:
            guid.Data2 = static_cast<WORD>(value);
            break;
        case 2:
            guid.Data3 = static_cast<WORD>(value);
            break;
        default:
            guid.Data4[index - 3] = static_cast<BYTE>(value);
            break;
    }
}

// Returns -1 for any other character, which Parse takes as refusal, so signs and spaces are never
// skipped.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool Parse(LPCOLESTR text, GUID& out) {
    // Checks each of the first 38 characters for the terminator before text[38] is read, so a
    // shorter string is refused without reading past its end.
    for (int i = 0; i < kTextLength; ++i)
        if (!text[i]) return false;
    if (text[kTextLength] || text[0] != u'{' || text[kTextLength - 1] != u'}') return false;
    for (int dash : kDashes)
        if (text[dash] != u'-') return false;
    // Builds into a local so that out is written only when every field parses.
    GUID guid{};
    for (int f = 0; f < static_cast<int>(std::size(kFields)); ++f) {
        uint32_t value = 0;
        for (int d = 0; d < kFields[f].digits; ++d) {
            const int digit = HexValue(text[kFields[f].offset + d]);
            if (digit < 0) return false;
            // Digits accumulate most significant first: for Data2 "89AB" the value goes 0x8, 0x89,
            // 0x89A, 0x89AB.
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        SetField(guid, f, value);
    }
    out = guid;
    return true;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_POINTER;
    BYTE bytes[sizeof(GUID)];
    size_t have = 0;
    while (have < sizeof bytes) {
        // getrandom may return fewer bytes than asked, so the loop resumes where it stopped; EINTR
        // retries, and any other error gives E_FAIL before guid is touched.
        const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        have += static_cast<size_t>(got);
    }
    GUID made;
    std::memcpy(&made, bytes, sizeof made);
    // Keeps the low 12 bits and sets the top nibble to 4, the version: 0xABCD becomes 0x4BCD.
    made.Data3 = static_cast<WORD>((made.Data3 & 0x0FFF) | 0x4000);
    // Sets the top two bits to binary 10, the variant: 0xFF becomes 0xBF and 0x00 becomes 0x80.
    made.Data4[0] = static_cast<BYTE>((made.Data4[0] & 0x3F) | 0x80);
    *guid = made;
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < kTextLength + 1) return 0;
    buffer[0] = u'{';
    for (int dash : kDashes) buffer[dash] = u'-';
    buffer[kTextLength - 1] = u'}';
    for (int f = 0; f < static_cast<int>(std::size(kFields)); ++f) {
        uint32_t value = FieldValue(guid, f);
        // Fills each field from its last digit backwards, shifting out one nibble per digit: Data2
        // 0x89AB writes B, A, 9, 8 at offsets 13, 12, 11, 10.
        for (int d = kFields[f].digits - 1; d >= 0; --d) {
            buffer[kFields[f].offset + d] = kDigits[value & 0xF];
            value >>= 4;
        }
    }
    buffer[kTextLength] = 0;
    return kTextLength + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) {
        *clsid = GUID_NULL;
        return S_OK;
    }
    // Parse writes *clsid only on success; on failure the null GUID is written here instead.
    if (Parse(text, *clsid)) return S_OK;
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}
