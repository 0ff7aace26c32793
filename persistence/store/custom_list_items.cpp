/*
 * Stores the custom event and action lists as one sub-folder per entry and reads them back. Two
 * shared templates do the work, and the four public functions only choose the list type.
 * WriteFolders builds each entry's folder path and writes its values. ReadFolders clears the list,
 * enumerates the sub-folders and rebuilds an entry from each.
 */
#include "persistence/store/custom_list_items.h"

#include <memory>

namespace {

constexpr const WCHAR* kIdValue = u"Id";
constexpr const WCHAR* kDescriptionValue = u"Description";

template <class List>
bool WriteFolders(TConfigStore& store, const WCHAR* folder, const List& list) {
    bool ok = true;
    for (const auto& entry : list.GetItems()) {
        // Null entries are skipped and leave no folder.
        if (!entry) continue;
        TStringEx path;
        // Id 42 gives the path folder + "\Id 0x0000002a", because %08x writes eight lower-case hex
        // digits.
        TStringEx::Format(path, u"%s\\Id 0x%08x", folder, entry->Id);
        // The parent is null, so the path is taken as a full path. Each call comes before "&& ok",
        // so a failure does not skip the later writes.
        ok = store.CreateFolder(nullptr, static_cast<const WCHAR*>(path)) && ok;
        ok = store.SetDword(path, kIdValue, entry->Id) && ok;
        ok = store.SetString(path, kDescriptionValue, entry->Description) && ok;
    }
    return ok;
}

template <class List>
void ReadFolders(TConfigStore& store, const WCHAR* folder, List& list) {
    // The list is cleared first, so a failed enumeration leaves it empty.
    list.RemoveAll();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (!store.EnumSubFolders(folder, names, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        TStringEx path(folder);
        path += u"\\";
        path += names[i];
        uint32_t id = 0;
        // A sub-folder without a readable Id adds no entry.
        if (!store.GetDword(path, kIdValue, &id)) continue;
        TStringEx description;
        (void)store.GetString(path, kDescriptionValue, description);  // none stored: empty
        using Entry = typename List::Items::value_type::element_type;
        list.Add(std::make_unique<Entry>(id, description));
    }
    FreeNameArray(names, count);
}

}  // namespace

bool WriteCustomEventFolders(TConfigStore& store, const WCHAR* folder, const TCustomEventList& list) {
    return WriteFolders(store, folder, list);
}

bool WriteCustomActionFolders(TConfigStore& store, const WCHAR* folder, const TCustomActionList& list) {
    return WriteFolders(store, folder, list);
}

void ReadCustomEventFolders(TConfigStore& store, const WCHAR* folder, TCustomEventList& list) {
    ReadFolders(store, folder, list);
}

void ReadCustomActionFolders(TConfigStore& store, const WCHAR* folder, TCustomActionList& list) {
    ReadFolders(store, folder, list);
}
