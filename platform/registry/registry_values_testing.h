// For tests: what a key holds, as its values enumerate.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "platform/registry/registry.h"

namespace registry_test {

using TValueRows = std::vector<std::tuple<std::u16string, DWORD, std::vector<BYTE>>>;

// Every value of a key: name, type and bytes, in enumeration order (names up to 63 characters, values up
// to 256 bytes; the enumeration stops at the first that does not fit).
inline TValueRows ValuesOf(HKEY key) {
    TValueRows values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        DWORD chars = 64, type = 0;
        BYTE data[256];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        values.emplace_back(std::u16string(name, chars), type, std::vector<BYTE>(data, data + size));
    }
    return values;
}

}  // namespace registry_test
