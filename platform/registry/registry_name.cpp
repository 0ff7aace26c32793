/*
 * Folds UTF-16 names to an upper-case form for case-insensitive comparison. It also turns a folded
 * name into a byte key whose plain byte order is the folded code-unit order, and splits
 * backslash-separated key paths into checked components. FoldKey and AppendFoldKey go through
 * FoldNameChar, which folds ASCII inline and passes every other unit to FoldWideNameChar.
 */
#include "platform/registry/registry_name.h"

#include "platform/registry/registry.h"

namespace registry {

WCHAR FoldWideNameChar(WCHAR c) {
    if (c < 0x80) return FoldNameChar(c);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower as even/odd, except in the two runs that start odd.
        bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // Outside the two runs an odd unit is lower case, so 0x101 gives 0x100; inside them an
        // even unit is, so 0x13A gives 0x139.
        bool lower = odd_upper ? (c % 2 == 0) : (c % 2 == 1);
        return lower ? static_cast<WCHAR>(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<WCHAR>(c - 0x20);
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
    return c;
}

void AppendFoldKey(std::string& out, std::u16string_view name) {
    // Written in place: names are folded on every lookup.
    const size_t at = out.size();
    // Each unit becomes two bytes, high byte first, so "a" appends 0x00 0x41 and std::string
    // comparison orders names like their folded code units.
    out.resize(at + 2 * name.size());
    char* p = out.data() + at;
    for (WCHAR c : name) {
        const WCHAR f = FoldNameChar(c);
        *p++ = static_cast<char>(f >> 8);
        *p++ = static_cast<char>(f & 0xFF);
    }
}

std::string FoldKey(std::u16string_view name) {
    std::string key;
    AppendFoldKey(key, name);
    return key;
}

std::u16string_view NameView(const WCHAR* name) {
    return name ? std::u16string_view(name) : std::u16string_view();
}

LONG SplitKeyPath(const WCHAR* path, std::vector<std::u16string>& components) {
    components.clear();
    std::u16string_view rest = NameView(path);
    if (rest.empty()) return ERROR_SUCCESS;
    for (;;) {
        size_t cut = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, cut);
        // A doubled, leading or trailing backslash yields an empty part here; components pushed
        // before the failure stay in the vector.
        if (part.empty() || part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        components.emplace_back(part);
        if (cut == std::u16string_view::npos) return ERROR_SUCCESS;
        rest.remove_prefix(cut + 1);
    }
}

}  // namespace registry
