// Attached entities: one folder per reference, named by the referenced entity's GUID, holding "Type".
#include "entities/devices/attach_entity_list.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kTypeValue = u"Type";

}  // namespace

bool TEntityConfigSerializer::LoadAttachEntityList(TConfigStore& store, const WCHAR* folder,
                                                   TAttachEntityList& list) {
    list.Clear();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    // A folder whose subfolders cannot be enumerated gives an empty list and still returns true.
    if (!store.EnumSubFolders(folder, names, &count)) return true;
    bool typesRead = true;
    for (uint32_t i = 0; i < count; ++i) {
        TGuid guid(names[i]);
        // Subfolder names that do not parse to a non-null GUID are skipped without affecting the
        // result.
        if (guid.IsNull()) continue;
        uint32_t type = 0;
        // A reference without a readable Type is dropped and makes the load return false, while
        // the other references still load.
        if (!store.GetDword(JoinFolder(folder, guid.ToString()), kTypeValue, &type)) {
            typesRead = false;
            continue;
        }
        list.Add(type, *guid.GetGuid(), false);
    }
    FreeNameArray(names, count);
    return typesRead;
}

bool TEntityConfigSerializer::SaveAttachEntityList(TConfigStore& store, const WCHAR* folder,
                                                   const TAttachEntityList& list) {
    // Removing the folder first means references dropped from the list leave no folder behind.
    TStoreWrites writes(store.DeleteFolder(folder));
    // The null GUID names no folder; of references to one entity the last is written.
    for (const TAttachedEntity* reference :
         LastOfEachFolder(list.GetItems(), [](const TAttachedEntity& r) { return r.Guid; })) {
        if (reference->Guid.IsNull()) continue;
        // If a reference's folder cannot be created the save stops at once, since its Type has
        // nowhere to go; later references are not written.
        if (!writes(store.CreateFolder(folder, reference->Guid))) return false;
        TGuid guid(reference->Guid);
        writes(store.SetDword(JoinFolder(folder, guid.ToString()), kTypeValue, reference->Type));
    }
    return writes.Ok();
}
