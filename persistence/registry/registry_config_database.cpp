#include "persistence/registry/registry_config_database.h"

#include <memory>

#include "core/registry.h"
#include "persistence/registry/registry_config_store.h"
#include "platform/base/win_error.h"
#include "platform/registry/registry_transaction.h"

TRegistryConfigDatabase::TRegistryConfigDatabase(const WCHAR* rootKeyPath, uint32_t rootCode,
                                                 const WCHAR* computerName)
    : computerName(computerName), rootKeyPath(rootKeyPath), rootCode(rootCode) {}

TConfigStore* TRegistryConfigDatabase::OpenStore(const WCHAR* keyPath, const TGuid& guid, bool reading) {
    auto store = std::make_unique<TRegistryConfigStore>(keyPath, rootCode, guid, computerName);
    if (!store->BeginWork(reading)) return nullptr;
    return store.release();
}

bool TRegistryConfigDatabase::EntityKey(const TGuid& guid, TStringEx& keyPath) const {
    // The null GUID has no key of its own: its path would be the root, where every entity lives.
    if (guid.IsNull()) return false;
    TStringEx text;
    TGuid::FormatText(text, guid);
    keyPath = rootKeyPath;
    keyPath += u"\\";
    keyPath += text;
    return true;
}

TConfigStore* TRegistryConfigDatabase::OpenEntityStore(const TGuid& guid) {
    TStringEx keyPath;
    return EntityKey(guid, keyPath) ? OpenStore(keyPath, guid, false) : nullptr;
}

TConfigStore* TRegistryConfigDatabase::OpenEntityStoreForReading(const TGuid& guid) {
    TStringEx keyPath;
    return EntityKey(guid, keyPath) ? OpenStore(keyPath, guid, true) : nullptr;
}

TConfigStore* TRegistryConfigDatabase::OpenGlobalStore() {
    return OpenStore(rootKeyPath, TGuid(), false);
}

TEntityPresence TRegistryConfigDatabase::FindEntity(const TGuid& guid) {
    TStringEx keyPath;
    if (!EntityKey(guid, keyPath)) return TEntityPresence::kAbsent;
    TRegistry registry(rootCode, computerName);
    if (registry::BeginReadTransaction() != ERROR_SUCCESS) return TEntityPresence::kUnreadable;
    DWORD type = 0;
    // As the store reads it: a "Type" of another type is no header.
    const bool found =
        registry.ReadDword(rootCode, keyPath, u"Type", type) && registry.GetLastError() == ERROR_SUCCESS;
    const LONG error = registry.GetLastError();
    const bool kept = registry::CommitTransaction() == ERROR_SUCCESS;
    if (found && kept) return TEntityPresence::kStored;
    if (TRegistry::IsHiveFailure(error) || !kept) return TEntityPresence::kUnreadable;
    return TEntityPresence::kAbsent;
}

void TRegistryConfigDatabase::ReleaseStoreFailed(TConfigStore* store) {
    auto* own = store && store->IsRegistry() ? dynamic_cast<TRegistryConfigStore*>(store) : nullptr;
    if (!own) return;
    own->EndWork(false);
    delete own;
}

uint32_t TRegistryConfigDatabase::ReleaseStoreOk(TConfigStore* store) {
    auto* own = store && store->IsRegistry() ? dynamic_cast<TRegistryConfigStore*>(store) : nullptr;
    if (!own) return 0;
    const bool kept = own->EndWork(true);
    delete own;
    return kept;
}

bool TRegistryConfigDatabase::IsEntityKeyName(const WCHAR* name, TGuid& guid) {
    return name && guid.FromString(name) && !guid.IsNull();
}

uint32_t TRegistryConfigDatabase::EnumEntities(TGuidList& guids) {
    guids.Clear();
    TRegistry registry(rootCode, computerName);
    if (registry::BeginReadTransaction() != ERROR_SUCCESS) return 0;
    TStringEx name;
    DWORD i = 0;
    for (; registry.EnumKey(rootCode, rootKeyPath, i, name); ++i) {
        TGuid guid;
        // Sub-key names are distinct, and so are the GUIDs they parse to.
        if (IsEntityKeyName(name, guid)) guids.Append(*guid.GetGuid());
    }
    const LONG end = registry.GetLastError();
    const bool kept = registry::CommitTransaction() == ERROR_SUCCESS;
    // The walk ends past the last name, or at once on a root that is not there; anything else is a hive
    // that could not be read to the end.
    const bool complete = end == ERROR_NO_MORE_ITEMS || (i == 0 && end == ERROR_FILE_NOT_FOUND);
    if (complete && kept) return 1;
    guids.Clear();
    return 0;
}
