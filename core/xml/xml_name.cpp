/*
 * Builds element names from free text and from GUIDs. EncodeXmlName walks the text one code point
 * at a time, keeps characters allowed where they stand and writes every other code unit as _xHHHH_
 * through AppendEscape; EscapeAt finds literal escapes so that their underscore gets escaped too.
 * DecodeXmlName uses the same EscapeAt to turn every escape back into its unit. The GUID pair only
 * adds or drops the first character and the braces.
 */
#include "core/xml/xml_name.h"

#include <string>
#include <string_view>

#include "platform/base/wide_text.h"
#include "platform/com/guid.h"
#include "platform/xml/xml_chars.h"

namespace {

// "_xHHHH_" at i: the code unit it stands for, or -1.
int EscapeAt(std::u16string_view text, size_t i) {
    // Needs an underscore, x, four hex digits of either case and an underscore: "_x0041_" gives
    // 65, and "_x12_" gives -1.
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_') return -1;
    int unit = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        if (!crt::iswxdigit(text[k])) return -1;
        unit = unit * 16 + (crt::iswdigit(text[k]) ? text[k] - u'0' : crt::towupper(text[k]) - u'A' + 10);
    }
    return unit;
}

void AppendEscape(std::u16string& out, char16_t unit) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u"_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    out += u'_';
}

bool HoldsEscape(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (EscapeAt(text, i) >= 0) return true;
    return false;
}

}  // namespace

TStringEx GuidToXmlName(const TGuid& guid) {
    WCHAR braced[39] = {};
    StringFromGUID2(*guid.GetGuid(), braced, 39);
    TStringEx name(u"_");
    name += TStringEx(braced + 1, 36);
    return name;
}

TGuid XmlNameToGuid(const WCHAR* name) {
    TGuid guid;
    // Null or empty gives the null GUID without parsing, and otherwise the first character is
    // dropped whatever it is.
    if (!name || !*name) return guid;
    TStringEx braced(u"{");
    braced += name + 1;
    braced += u"}";
    guid.FromString(braced);
    return guid;
}

TStringEx EncodeXmlName(const WCHAR* name) {
    const std::u16string_view text(name ? name : u"");
    if (text.empty() || (xml::IsNCName(text) && !HoldsEscape(text))) return TStringEx(name);
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        size_t units = 1;
        const char32_t c = xml::CodePointAt(text, i, units);
        // Position 0 needs a name-start character, so a leading digit or '-' is escaped while the
        // same character later stays.
        const bool allowed = i == 0 ? xml::IsNameStartChar(c) : xml::IsNameChar(c);
        if (c == u'_' && EscapeAt(text, i) >= 0) {
            AppendEscape(out, u'_');
        } else if (allowed) {
            out.append(text.substr(i, units));
        } else {
            // A disallowed supplementary character is escaped one unit at a time, which gives two
            // escapes for a surrogate pair.
            for (size_t k = 0; k < units; ++k) AppendEscape(out, text[i + k]);
        }
        i += units;
    }
    return TStringEx(out.c_str(), static_cast<unsigned>(out.size()));
}

TStringEx DecodeXmlName(const WCHAR* name) {
    const std::u16string_view text(name ? name : u"");
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const int unit = EscapeAt(text, i);
        if (unit >= 0) {
            out += static_cast<char16_t>(unit);
            i += 7;
        } else {
            out += text[i++];
        }
    }
    return TStringEx(out.c_str(), static_cast<unsigned>(out.size()));
}
