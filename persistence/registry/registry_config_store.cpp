#include "persistence/registry/registry_config_store.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Os/debug.h"
#include "persistence/store/stored_entity_header.h"
#include "platform/base/wide_text.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"
#include "platform/registry/registry_values.h"

namespace {

constexpr const WCHAR* kVersionValue = u"Version";

// Whether text holds the same units as s, read in one pass that stops at the first difference.
bool SameText(const std::u16string& s, const WCHAR* text) {
    size_t i = 0;
    for (; i < s.size(); ++i)
        if (text[i] != s[i]) return false;
    return text[i] == u'\0';
}

using TLookup = TRegistryStoreSnapshot::TLookup;

// Hands names out as the store's enumerations do (the header's values left out at the root when asked):
// null and 0 when none is left.
uint32_t TakeNames(const std::vector<std::u16string_view>& found, bool skipHeader, WCHAR**& names,
                   uint32_t* count) {
    std::unique_ptr<WCHAR*[]> array(found.empty() ? nullptr : new WCHAR*[found.size()]());
    uint32_t kept = 0;
    for (const std::u16string_view name : found) {
        WCHAR* copy = new WCHAR[name.size() + 1];
        std::memcpy(copy, name.data(), name.size() * sizeof(WCHAR));
        copy[name.size()] = u'\0';
        if (skipHeader && IsStoredHeaderValue(copy)) {
            delete[] copy;
            continue;
        }
        array[kept++] = copy;
    }
    if (kept == 0) return 1;
    names = array.release();
    *count = kept;
    return 1;
}

}  // namespace

TRegistryConfigStore::TRegistryConfigStore(const WCHAR* keyPath, uint32_t rootCode, const TGuid& guid,
                                           const TStringEx& machine)
    : TConfigStore(guid), registry(rootCode, machine), rootCode(rootCode), keyPath(keyPath) {}

TRegistryConfigStore::~TRegistryConfigStore() {
    if (working) EndWork(false);
}

const WCHAR* TRegistryConfigStore::FolderKey(const WCHAR* folder) {
    if (!folder || !*folder) return keyPath;
    // Calls on one folder come in runs: its key is checked and joined once for them, on the key path
    // joined once.
    if (folderPrefix == 0 || !SameText(lastFolder, folder)) {
        if (!IsValidFolderPath(folder)) return nullptr;
        lastFolder = folder;
        // Joined, not formatted: a formatted path would be cut at the formatter's limit and could name
        // another key.
        if (folderPrefix == 0) {
            const WCHAR* path = keyPath;
            folderKey = path ? path : u"";
            folderKey += u'\\';
            folderPrefix = folderKey.size();
        }
        folderKey.resize(folderPrefix);
        folderKey += folder;
    }
    return folderKey.c_str();
}

const WCHAR* TRegistryConfigStore::ValueKey(const WCHAR* folder, const WCHAR* name) {
    return IsValidValueName(name) ? FolderKey(folder) : nullptr;
}

template <class FromSnapshot, class FromRegistry>
uint32_t TRegistryConfigStore::ReadValue(const WCHAR* folder, const WCHAR* name, bool bytes,
                                         FromSnapshot fromSnapshot, FromRegistry fromRegistry) {
    if (!IsValidValueName(name)) return 0;
    if (TRegistryStoreSnapshot* seen = Snapshot()) {
        const registry::Subtree::Value* value = nullptr;
        const TLookup found = seen->FindValue(folder, name, &value);
        if (found == TLookup::kMissing) return 0;
        // A value whose bytes the snapshot does not hold (one too large to keep) is read from the registry.
        const BYTE* data = found == TLookup::kFound && bytes ? seen->Bytes(*value) : nullptr;
        if (found == TLookup::kFound && (!bytes || data)) return fromSnapshot(*value, data);
    }
    const WCHAR* key = FolderKey(folder);
    return key && fromRegistry(key);
}

template <class FromSnapshot, class FromRegistry>
uint32_t TRegistryConfigStore::ReadNames(const WCHAR* folder, bool skipHeaderAtRoot, WCHAR**& names,
                                         uint32_t* count, FromSnapshot fromSnapshot,
                                         FromRegistry fromRegistry) {
    names = nullptr;
    if (!count) return 0;
    *count = 0;
    const bool skipHeader = skipHeaderAtRoot && (!folder || !*folder);
    if (TRegistryStoreSnapshot* seen = Snapshot()) {
        int key = 0;
        const TLookup found = seen->FindFolder(folder, &key);
        if (found == TLookup::kMissing) return 0;
        std::vector<std::u16string_view> listed;
        if (found == TLookup::kFound && fromSnapshot(*seen, key, listed) == TLookup::kFound)
            return TakeNames(listed, skipHeader, names, count);
    }
    const WCHAR* key = FolderKey(folder);
    std::vector<TStringEx> listed;
    if (!key || !fromRegistry(key, listed)) return 0;
    std::vector<std::u16string_view> views;
    views.reserve(listed.size());
    for (const TStringEx& name : listed)
        views.emplace_back(name.GetLength() ? static_cast<const WCHAR*>(name) : u"");
    return TakeNames(views, skipHeader, names, count);
}

uint32_t TRegistryConfigStore::GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) {
    return ReadValue(
        folder, name, true,
        [&out](const registry::Subtree::Value& value, const BYTE* data) {
            if (value.type != REG_SZ) return false;
            // As the registry reads a text: an odd last byte is completed with a zero, and the text ends at
            // the first zero character.
            const size_t units = (static_cast<size_t>(value.size) + 1) / 2;
            out.Allocate(static_cast<unsigned>(units + 1));
            WCHAR* text = out.GetBuffer();
            size_t n = 0;
            for (; n < units; ++n) {
                const size_t i = 2 * n;
                const WCHAR c = static_cast<WCHAR>(data[i] | (i + 1 < value.size ? data[i + 1] << 8 : 0));
                if (c == u'\0') break;
                text[n] = c;
            }
            text[n] = u'\0';
            return true;
        },
        [&](const WCHAR* key) {
            TStringEx text;
            if (!ReadWhole(registry.ReadString(rootCode, key, name, text))) return false;
            out = std::move(text);
            return true;
        });
}

uint32_t TRegistryConfigStore::SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) {
    const WCHAR* key = ValueKey(folder, name);
    return key && registry.WriteString(rootCode, key, name, text ? text : u"");
}

uint32_t TRegistryConfigStore::GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) {
    if (!out) return 0;
    return ReadValue(
        folder, name, true,
        [out](const registry::Subtree::Value& value, const BYTE* data) {
            if (value.type != REG_DWORD || value.size != sizeof(uint32_t)) return false;
            std::memcpy(out, data, sizeof(uint32_t));
            return true;
        },
        [&](const WCHAR* key) {
            DWORD value = 0;
            if (!ReadWhole(registry.ReadDword(rootCode, key, name, value))) return false;
            *out = value;
            return true;
        });
}

uint32_t TRegistryConfigStore::SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) {
    const WCHAR* key = ValueKey(folder, name);
    return key && registry.WriteDword(rootCode, key, name, value);
}

uint32_t TRegistryConfigStore::GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer,
                                         uint32_t* size) {
    if (!size) return 0;
    // Without a buffer nothing fits, whatever the capacity said.
    const uint32_t capacity = buffer ? *size : 0;
    return ReadValue(
        folder, name, true,
        [&](const registry::Subtree::Value& value, const BYTE* data) {
            if (value.type != REG_BINARY || value.size > capacity) return false;
            if (value.size) std::memcpy(buffer, data, value.size);
            *size = value.size;
            return true;
        },
        [&](const WCHAR* key) {
            DWORD bytes = capacity;
            if (!ReadWhole(registry.ReadBinary(rootCode, key, name, buffer, bytes))) return false;
            *size = bytes;
            return true;
        });
}

uint32_t TRegistryConfigStore::SetBinary(const WCHAR* folder, const WCHAR* name, const void* data,
                                         uint32_t size) {
    const WCHAR* key = ValueKey(folder, name);
    return key && registry.WriteBinary(rootCode, key, name, data, size);
}

uint32_t TRegistryConfigStore::GetEntityConfig(TEntity& entity) {
    return ReadStoredHeader(*this, entity);
}

uint32_t TRegistryConfigStore::SetEntityConfig(const TEntity& entity) {
    // The header's values in one registry call: the bytes each would have as SetDword, SetString and
    // SetBinary write it. No value to write makes no key, as those would not.
    const std::vector<TStoredHeaderValue> header = StoredHeaderValues(entity);
    if (header.empty()) return 1;
    std::vector<registry::ValueWrite> writes(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        const TStoredHeaderValue& v = header[i];
        registry::ValueWrite& w = writes[i];
        w.name = v.name;
        switch (v.kind) {
            case TStoredHeaderValue::TKind::kDword:
                w.type = REG_DWORD;
                w.data = reinterpret_cast<const BYTE*>(&v.dword);
                w.size = sizeof v.dword;
                break;
            case TStoredHeaderValue::TKind::kString: {
                const WCHAR* text = v.text ? static_cast<const WCHAR*>(v.text) : u"";
                w.type = REG_SZ;
                w.data = reinterpret_cast<const BYTE*>(text);
                w.size = static_cast<DWORD>((crt::wcslen(text) + 1) * sizeof(WCHAR));
                break;
            }
            case TStoredHeaderValue::TKind::kBinary:
                w.type = REG_BINARY;
                w.data = v.stamp;
                w.size = kTimestampBytes;
                break;
        }
    }
    return registry.WriteValues(rootCode, keyPath, writes.data(), writes.size());
}

uint32_t TRegistryConfigStore::GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) {
    if (!size) return 0;
    return ReadValue(
        folder, name, false,
        [size](const registry::Subtree::Value& value, const BYTE*) {
            *size = value.size;
            return true;
        },
        [&](const WCHAR* key) {
            DWORD bytes = 0;
            if (!ReadWhole(registry.GetValueSize(rootCode, key, name, bytes))) return false;
            *size = bytes;
            return true;
        });
}

uint32_t TRegistryConfigStore::CreateFolder(const WCHAR* parent, const WCHAR* name) {
    TStringEx path(parent);
    if (path.GetLength()) path += u"\\";
    path += name;
    // An empty path would name the entity's key itself, which is no folder.
    const WCHAR* key = path.GetLength() ? FolderKey(path) : nullptr;
    return key && registry.CreateKey(rootCode, key);
}

uint32_t TRegistryConfigStore::EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) {
    return ReadNames(
        folder, false, names, count,
        [](const TRegistryStoreSnapshot& seen, int key, std::vector<std::u16string_view>& listed) {
            return seen.SubFolders(key, listed);
        },
        // The key is opened once for all its names.
        [&](const WCHAR* key, std::vector<TStringEx>& listed) {
            return ReadWhole(registry.EnumKeys(rootCode, key, listed));
        });
}

uint32_t TRegistryConfigStore::EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) {
    // The header's values and the version are the store's own at the root, not the entity's.
    return ReadNames(
        folder, true, names, count,
        [](const TRegistryStoreSnapshot& seen, int key, std::vector<std::u16string_view>& listed) {
            return seen.ValueNames(key, listed);
        },
        [&](const WCHAR* key, std::vector<TStringEx>& listed) {
            DWORD total = 0;
            if (!ReadWhole(registry.GetValueCount(rootCode, key, total))) return false;
            for (DWORD i = 0; i < total; ++i)
                if (!ReadWhole(registry.EnumValue(rootCode, key, i, listed.emplace_back()))) return false;
            return true;
        });
}

uint32_t TRegistryConfigStore::DeleteFolder(const WCHAR* folder) {
    // The root is the entity itself: DeleteEntity removes it, DeleteFolder never does.
    const WCHAR* key = folder && *folder ? FolderKey(folder) : nullptr;
    if (!key) return 0;
    if (registry.DeleteKey(rootCode, key)) return 1;
    // A folder that was never there is deleted as well; one that is still there after a failed delete
    // (part of it may be gone), or that cannot be looked at, is a failure the caller must see.
    DWORD subkeys = 0;
    return !Checked(registry.GetKeyCount(rootCode, key, subkeys)) &&
           registry.GetLastError() == ERROR_FILE_NOT_FOUND;
}

uint32_t TRegistryConfigStore::GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) {
    if (!type) return 0;
    return ReadValue(
        folder, name, false,
        [type](const registry::Subtree::Value& value, const BYTE*) {
            switch (value.type) {
                case REG_DWORD:
                    *type = TRegistry::kTypeDword;
                    return true;
                case REG_SZ:
                    *type = TRegistry::kTypeString;
                    return true;
                case REG_BINARY:
                    *type = TRegistry::kTypeBinary;
                    return true;
                default:
                    return false;
            }
        },
        [&](const WCHAR* key) {
            DWORD stored = 0;
            if (!ReadWhole(registry.GetValueType(rootCode, key, name, stored))) return false;
            *type = stored;
            return true;
        });
}

uint32_t TRegistryConfigStore::DeleteEntity() {
    return registry.DeleteKey(rootCode, keyPath);
}

uint32_t TRegistryConfigStore::ReadVersion(uint32_t* version) {
    if (!version) return 0;
    *version = 0;
    return GetDword(nullptr, kVersionValue, version);
}

uint32_t TRegistryConfigStore::WriteVersion(const uint32_t* version) {
    return version && SetDword(nullptr, kVersionValue, *version);
}

bool TRegistryConfigStore::Checked(bool ok) {
    if (!ok && hiveFailure == ERROR_SUCCESS && TRegistry::IsHiveFailure(registry.GetLastError()))
        hiveFailure = registry.GetLastError();
    return ok;
}

bool TRegistryConfigStore::ReadWhole(bool ok) {
    return Checked(ok) && registry.GetLastError() == ERROR_SUCCESS;
}

bool TRegistryConfigStore::BeginWork(bool reading) {
    if (working) return false;
    if ((reading ? registry::BeginReadTransaction() : registry::BeginTransaction()) != ERROR_SUCCESS)
        return false;
    working = true;
    hiveFailure = ERROR_SUCCESS;
    workThread.Bind();
    // The entity's key is read at once and the unit's reads are answered from that until it writes: a
    // load's from the whole key, a save's (the stored header and version, read before its writes) from the
    // key's own values. A key too big for it is read ahead into a load's transaction, which then answers
    // its calls.
    const registry::SubtreeReach reach = reading ? registry::SubtreeReach::kWhole : registry::SubtreeReach::kKeyValues;
    registry::Subtree tree;
    if (registry.ReadSubtree(rootCode, keyPath, tree, reach))
        snapshot.Take(std::move(tree), reach);
    else if (registry.GetLastError() == ERROR_FILE_NOT_FOUND)
        snapshot.TakeMissing();
    else if (registry.GetLastError() == ERROR_MORE_DATA)
        (void)(reading && Checked(registry.ReadAhead(rootCode, keyPath)));
    else
        (void)Checked(false);
    return true;
}

bool TRegistryConfigStore::EndWork(bool keep) {
    if (!working) return false;
    working = false;
    snapshot.Drop();
    ASSERT(workThread.CalledOnOwner());  // a store's work ends on the thread that began it
    if (!workThread.CalledOnOwner()) return false;
    if (keep && hiveFailure != ERROR_SUCCESS) {
        (void)registry::RollbackTransaction();  // the unit already failed; a failed rollback changes nothing
        return false;
    }
    return (keep ? registry::CommitTransaction() : registry::RollbackTransaction()) == ERROR_SUCCESS;
}
