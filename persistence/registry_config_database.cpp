/*
 * Opens configuration stores on registry keys below one root key: one per entity, on a sub-key
 * named by the entity's GUID text, and one on the root itself for global data. It also lists the
 * entities by walking the root's sub-keys. Each store begins its work when opened. It must come
 * back through ReleaseStoreOk or ReleaseStoreFailed, which end that work and delete it.
 */
#include "persistence/registry_config_database.h"

#include <memory>

#include "core/registry.h"
#include "persistence/registry_config_store.h"

TRegistryConfigDatabase::TRegistryConfigDatabase(const WCHAR* rootKeyPath, uint32_t rootCode,
                                                 const WCHAR* computerName)
    : computerName(computerName), rootKeyPath(rootKeyPath), rootCode(rootCode) {}

TConfigStore* TRegistryConfigDatabase::OpenStore(const WCHAR* keyPath, const TGuid& guid) {
    // If BeginWork fails, the unique_ptr deletes the half-opened store on return, so the caller
    // gets null and owns nothing.
    auto store = std::make_unique<TRegistryConfigStore>(keyPath, rootCode, guid, computerName);
    if (!store->BeginWork()) return nullptr;
    // From here the caller owns the store.
    return store.release();
}

TConfigStore* TRegistryConfigDatabase::OpenEntityStore(const TGuid& guid) {
    // The null GUID has no key of its own: its path would be the root, where every entity lives.
    if (guid.IsNull()) return nullptr;
    TStringEx text;
    TGuid::FormatText(text, guid);
    TStringEx keyPath(rootKeyPath);
    keyPath += u"\\";
    keyPath += text;
    return OpenStore(keyPath, guid);
}

TConfigStore* TRegistryConfigDatabase::OpenGlobalStore() { return OpenStore(rootKeyPath, TGuid()); }

void TRegistryConfigDatabase::ReleaseStoreFailed(TConfigStore* store) {
    // A store that is not a registry store, or is null, is returned untouched and is not deleted.
    auto* own = store && store->IsRegistry() ? dynamic_cast<TRegistryConfigStore*>(store) : nullptr;
    if (!own) return;
    own->EndWork(false);
    delete own;
}

uint32_t TRegistryConfigDatabase::ReleaseStoreOk(TConfigStore* store) {
    auto* own = store && store->IsRegistry() ? dynamic_cast<TRegistryConfigStore*>(store) : nullptr;
    if (!own) return 0;
    // The bool from EndWork(true) comes back as 1 or 0.
    const bool kept = own->EndWork(true);
    delete own;
    return kept;
}

uint32_t TRegistryConfigDatabase::EnumEntities(TGuidList& guids) {
    guids.Clear();
    TRegistry registry(rootCode, computerName);
    TStringEx name;
    // Enumeration stops at the first index EnumKey fails for. Sub-keys whose names do not parse as
    // a GUID, or parse to the null GUID, are skipped, and the result is 1 either way.
    for (DWORD i = 0; registry.EnumKey(rootCode, rootKeyPath, i, name); ++i) {
        TGuid guid;
        if (guid.FromString(name) && !guid.IsNull()) guids.Add(*guid.GetGuid());
    }
    return 1;
}
