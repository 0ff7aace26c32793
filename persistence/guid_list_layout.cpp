// GUID lists: one empty sub-folder per GUID, named by its braced text.
#include "core/guid.h"
#include "core/guid_list.h"
#include "persistence/config_store.h"
#include "persistence/entity_config_serializer.h"

bool TEntityConfigSerializer::SaveGuidList(const TGuidList& guids, TConfigStore& store, const WCHAR* folder) {
    // Stale folders left behind would load as members of the list.
    if (store.DeleteFolder(folder) == 0) return false;
    for (const GUID& guid : guids)
        if (guid != GUID_NULL && store.CreateFolder(folder, TGuid(guid)) == 0) return false;
    return true;
}

bool TEntityConfigSerializer::LoadGuidList(TGuidList& guids, TConfigStore& store, const WCHAR* folder) {
    guids.Clear();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    const bool listed = store.EnumSubFolders(folder, names, &count) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TGuid guid(names[i]);
        if (!guid.IsNull()) guids.Add(*guid.GetGuid());
    }
    FreeNameArray(names, count);
    return listed;
}
