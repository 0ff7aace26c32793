// GUID lists: one empty sub-folder per GUID, named by its braced text.
#include "core/guid.h"
#include "core/guid_list.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/guid_folders.h"
#include "persistence/store/config_store.h"

bool TEntityConfigSerializer::SaveGuidList(const TGuidList& guids, TConfigStore& store, const WCHAR* folder) {
    // Stale folders left behind would load as members of the list.
    if (store.DeleteFolder(folder) == 0) return false;
    for (const GUID& guid : guids)
        if (guid != GUID_NULL && store.CreateFolder(folder, TGuid(guid)) == 0) return false;
    return true;
}

bool ReadGuidFolders(TGuidList& list, TConfigStore& store, const WCHAR* folder) {
    list.Clear();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    const bool listed = store.EnumSubFolders(folder, names, &count) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TGuid guid(names[i]);
        if (!guid.IsNull()) list.Add(*guid.GetGuid());
    }
    FreeNameArray(names, count);
    return listed;
}

bool TEntityConfigSerializer::LoadGuidList(TGuidList& guids, TConfigStore& store, const WCHAR* folder) {
    return ReadGuidFolders(guids, store, folder);
}
