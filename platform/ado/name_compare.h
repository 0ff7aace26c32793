// Names the server compares without case (keys of a connection string, procedure and column names):
// ASCII letters fold, every other code unit compares as it is.
#pragma once

#include <string_view>

namespace ado::detail {

inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace ado::detail
