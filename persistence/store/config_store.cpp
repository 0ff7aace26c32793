/*
 * Helpers shared by every store. GUID values are kept as their braced text through the subclass's
 * GetString and SetString. Path and name checks keep operations below the entity's root, and
 * enumerated names are allocated and freed here. CopyStoreName and FreeNameArray pair new[] with
 * delete[] for each name, then for the array.
 */
#include "persistence/store/config_store.h"

namespace {

constexpr WCHAR kSeparator = u'\\';

// Only whole components "." and ".." match; names such as "..." or ".x" are ordinary.
bool IsDotName(const WCHAR* begin, const WCHAR* end) {
    const auto n = end - begin;
    return (n == 1 && begin[0] == u'.') || (n == 2 && begin[0] == u'.' && begin[1] == u'.');
}

}  // namespace

uint32_t TConfigStore::GetGuid(const WCHAR* folder, const WCHAR* name, TGuid& out) {
    TStringEx text;
    if (!GetString(folder, name, text)) {
        out = GUID_NULL;
        return 0;
    }
    // The result depends only on the read; FromString's outcome is not checked, so text that is no
    // GUID still answers 1.
    out.FromString(text);
    return 1;
}

uint32_t TConfigStore::SetGuid(const WCHAR* folder, const WCHAR* name, const TGuid& value) {
    TStringEx text;
    TGuid::FormatText(text, value);
    return SetString(folder, name, text);
}

uint32_t TConfigStore::CreateFolder(const WCHAR* parent, const TGuid& guid) {
    TStringEx text;
    TGuid::FormatText(text, guid);
    return CreateFolder(parent, static_cast<const WCHAR*>(text));
}

bool TConfigStore::IsValidFolderPath(const WCHAR* folder) {
    if (!folder || !*folder) return true;
    const WCHAR* start = folder;
    // Each component is checked when a separator or the terminator ends it: "A\B" checks "A", then
    // "B", and passes; "\F" fails at once with an empty first component, and "F\" fails at the
    // terminator.
    for (const WCHAR* p = folder;; ++p) {
        if (*p != kSeparator && *p != u'\0') continue;
        if (p == start || IsDotName(start, p)) return false;
        if (*p == u'\0') return true;
        start = p + 1;
    }
}

bool TConfigStore::IsValidValueName(const WCHAR* name) {
    if (!name || !*name) return false;
    const WCHAR* p = name;
    for (; *p; ++p)
        if (*p == kSeparator) return false;
    return !IsDotName(name, p);
}

bool TConfigStore::IsPlainFolderName(const WCHAR* name) {
    if (!IsValidValueName(name)) return false;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == u'/') return false;
    return true;
}

void FreeNameArray(WCHAR** names, uint32_t count) {
    if (!names) return;
    for (uint32_t i = 0; i < count; ++i) delete[] names[i];
    delete[] names;
}

WCHAR* CopyStoreName(const TStringEx& name) {
    const unsigned n = name.GetLength();
    auto* copy = new WCHAR[n + 1];
    for (unsigned i = 0; i < n; ++i) copy[i] = static_cast<const WCHAR*>(name)[i];
    copy[n] = u'\0';
    return copy;
}
