/*
 * Converts a UTF-16 name to a UTF-8 path. Backslashes are turned into slashes, and the length
 * limit is checked on the UTF-8 bytes.
 */
#include "platform/kernel/native_path.h"

#include <climits>

#include "platform/base/code_page.h"

bool ToNativePath(std::u16string_view name, std::string& out) {
    if (name.empty() || name.find(u'\0') != std::u16string_view::npos) return false;
    std::u16string slashed(name);
    for (char16_t& c : slashed)
        if (c == u'\\') c = u'/';
    std::string path = text::Utf16ToUtf8(slashed);
    if (path.size() >= PATH_MAX) return false;
    out = std::move(path);
    return true;
}

bool ToNativePath(const WCHAR* name, std::string& out) {
    // Null is rejected here, before a string view is built from the pointer.
    return name != nullptr && ToNativePath(std::u16string_view(name), out);
}
