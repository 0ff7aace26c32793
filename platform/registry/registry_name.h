// Names inside a hive: case folding for comparison and order, and splitting of key paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace registry {

inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

// The upper-case form of a code unit above ASCII (FoldNameChar).
WCHAR FoldWideNameChar(WCHAR c);

// The upper-case form used to compare names: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters
// fold; other code units compare as they are.
inline WCHAR FoldNameChar(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 0x20) : c;
    return FoldWideNameChar(c);
}

// The stored comparison key of a name: its folded code units, big-endian, so that byte order is the
// case-insensitive code-unit order.
std::string FoldKey(std::u16string_view name);
// FoldKey appended to out.
void AppendFoldKey(std::string& out, std::u16string_view name);

// Splits a key path at '\'. A null or empty path gives no components. ERROR_INVALID_PARAMETER for an
// empty component or one longer than kMaxKeyNameLength.
LONG SplitKeyPath(const WCHAR* path, std::vector<std::u16string>& components);

// The text of a possibly null name.
std::u16string_view NameView(const WCHAR* name);

}  // namespace registry
