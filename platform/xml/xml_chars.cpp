/*
 * Classifies code points for XML 1.0 and converts text between UTF-16 and UTF-8 for the DOM. The
 * name checks look a code point up in two tables of inclusive ranges: the start set, and the extra
 * characters allowed only after the first. IsNCName and ToUtf8 walk UTF-16 text one code point at
 * a time through CodePointAt. CodePointAt joins a valid surrogate pair and passes a lone surrogate
 * through as itself, so the name and XML-character tests reject it. Conversion from UTF-8 is left
 * to the code page helpers.
 */
#include "platform/xml/xml_chars.h"

#include "platform/base/code_page.h"

namespace xml {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Scanned in order by InRanges. The colon is absent, so every name accepted here is an NCName.
constexpr Range kNameStart[] = {{u'A', u'Z'},     {u'_', u'_'},     {u'a', u'z'},      {0xC0, 0xD6},
                                {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},    {0x37F, 0x1FFF},
                                {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},  {0x3001, 0xD7FF},
                                {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
// Allowed after the first character but never as it. IsNameChar accepts a start character or one
// of these.
constexpr Range kNameOnly[] = {{u'-', u'-'}, {u'.', u'.'},   {u'0', u'9'},
                               {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};

template <size_t N>
bool InRanges(char32_t c, const Range (&ranges)[N]) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartChar(char32_t c) {
    return InRanges(c, kNameStart);
}

bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || InRanges(c, kNameOnly);
}

char32_t CodePointAt(std::u16string_view text, size_t i, size_t& units) {
    const char32_t u = text[i];
    units = 1;
    // Joins only a high surrogate followed, within bounds, by a low one. A high surrogate at the
    // end or before anything else stays one unit. Example: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        units = 2;
        return 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    return u;
}

bool IsNCName(std::u16string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size();) {
        size_t units = 1;
        const char32_t c = CodePointAt(name, i, units);
        // Only the code point at index 0 must be a start character. For example, "1a" fails at
        // once while "a1" passes.
        if (!(i == 0 ? IsNameStartChar(c) : IsNameChar(c))) return false;
        i += units;
    }
    return true;
}

bool ToUtf8(std::u16string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t units = 1;
        const char32_t c = CodePointAt(text, i, units);
        // A lone surrogate comes back in D800..DFFF, outside every IsXmlChar range, so it ends the
        // conversion here with false and a partly written out.
        if (!IsXmlChar(c)) return false;
        // The byte count follows the range: one below 0x80, two below 0x800, three below 0x10000,
        // four above. Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        i += units;
    }
    return true;
}

std::u16string FromUtf8(const char* text) {
    // A null pointer gives an empty string and never reaches the converter.
    return text ? text::Utf8ToUtf16(text) : std::u16string();
}

std::u16string FromUtf8(std::string_view text) {
    return text::Utf8ToUtf16(text);
}

}  // namespace xml
