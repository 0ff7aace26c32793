/*
 * Reads, writes and removes registry string values and key trees through the Win32 registry calls.
 * Each function opens and closes its own key, except WriteStringValue, which writes into a key the
 * caller already holds open. ReadStringValue and WriteStringValue share one byte limit that
 * includes the terminator, so a value written here stays within what the reader accepts.
 */
#include "platform/com/registry_string.h"

#include <vector>

#include "platform/registry/registry.h"

namespace com::detail {

namespace {

// Upper bound in bytes for a stored string, terminator included: 65536 bytes, which is at most
// 32767 characters plus the terminator.
constexpr DWORD kMaxStringBytes = 64 * 1024;

}  // namespace

std::optional<std::u16string> ReadStringValue(HKEY root, const std::u16string& path, const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::u16string> result;
    // The first query passes no buffer and learns only the type and byte size, so nothing is
    // allocated for a value of another type or one over the limit.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size <= kMaxStringBytes) {
        std::vector<BYTE> bytes(size);
        // The second query may report a size different from the first one; only a result that fits
        // the buffer is decoded.
        if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS &&
            size <= bytes.size()) {
            // Bytes are read as little-endian UTF-16 pairs, and an odd trailing byte is dropped by
            // the division. Example: 12 bytes holding "abcde" and a terminator give 6 characters;
            // the search finds the null at 5 and 5 are kept. REG_EXPAND_SZ comes back as stored,
            // unexpanded.
            std::u16string text(size / sizeof(WCHAR), u'\0');
            for (size_t i = 0; i < text.size(); ++i)
                text[i] = static_cast<WCHAR>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            const size_t end = text.find(u'\0');
            if (end != std::u16string::npos) text.resize(end);
            result = std::move(text);
        }
    }
    RegCloseKey(key);
    return result;
}

LONG WriteStringValue(HKEY key, const WCHAR* name, const std::u16string& value) {
    // The terminator is counted: "abc" gives (3 + 1) * 2 = 8 bytes.
    const size_t bytes = (value.size() + 1) * sizeof(WCHAR);
    if (bytes > kMaxStringBytes) return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(bytes));
}

LONG DeleteKeyTree(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    // A key that is already absent counts as deleted.
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::u16string> children;
    // Child names are collected first and deleted only after enumeration ends, because deleting
    // while enumerating by index would shift the indices.
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD length = 256;
        status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        children.emplace_back(name, length);
    }
    RegCloseKey(key);
    // Only ERROR_NO_MORE_ITEMS marks a complete enumeration; any other stop is returned before
    // anything is deleted.
    if (status != ERROR_NO_MORE_ITEMS) return status;
    for (const std::u16string& child : children) {
        // Children are deleted depth first, so the key is empty by the time RegDeleteKeyW removes
        // it. Example: "a" with child "b" recurses into "a\b".
        status = DeleteKeyTree(root, path + u"\\" + child);
        if (status != ERROR_SUCCESS) return status;
    }
    status = RegDeleteKeyW(root, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

bool IsKeyEmpty(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    // A key that cannot be opened, missing ones included, is reported as not empty.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                         nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && subKeys == 0 && values == 0;
}

}  // namespace com::detail
