/*
 * Implements registry calls of the Win32 style over hive databases. Each call resolves its handle
 * to an OpenKey, either a predefined root of the local hive with every access bit or an entry of
 * the process-wide HandleTable, checks the access it needs, then does its work inside Hive::Run,
 * reading or writing, through a HiveDb. Path lookups ask the transaction's memory of found and
 * missing paths before splitting a path and walking it key by key, and record what they learn.
 * Writing calls check ConsumeWriteFault before touching the hive; ReadSubtree and ReadAhead work
 * only inside a transaction.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/registry/hive.h"
#include "platform/registry/hive_folder.h"
#include "platform/registry/registry_name.h"
#include "platform/registry/registry_subtree.h"
#include "platform/registry/registry_transaction.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/write_fault.h"

using registry::Hive;
using registry::HiveDb;
using registry::KeyId;

namespace {

// Every access bit a handle can hold: requested access is masked with it, and predefined roots get
// all of it.
constexpr REGSAM kAccessBits = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
                               KEY_NOTIFY | KEY_CREATE_LINK;

// What a handle stands for: a key of a hive, with the access it was opened for.
struct OpenKey {
    // Shared, so the hive object lives as long as any handle or resolved copy still refers to it.
    std::shared_ptr<Hive> hive;
    KeyId id = 0;
    // Only bits of kAccessBits; Resolve compares a call's needs against it.
    REGSAM access = 0;
};

class HandleTable {
public:
    // The handle is the OpenKey's address; the map's shared_ptr keeps that address in use until
    // Remove, so no two open handles share a value.
    HKEY Add(OpenKey key) {
        auto owned = std::make_shared<OpenKey>(std::move(key));
        HKEY handle = reinterpret_cast<HKEY>(owned.get());
        std::lock_guard<std::mutex> lock(mutex_);
        keys_.emplace(handle, std::move(owned));
        return handle;
    }
    // Returned as shared_ptr so a concurrent RegCloseKey cannot free the entry while the caller
    // still reads it.
    std::shared_ptr<OpenKey> Find(HKEY handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = keys_.find(handle);
        return it == keys_.end() ? nullptr : it->second;
    }
    // False for a handle that is unknown or already closed, which RegCloseKey answers with
    // ERROR_INVALID_HANDLE.
    bool Remove(HKEY handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_.erase(handle) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_map<HKEY, std::shared_ptr<OpenKey>> keys_;
};

// Never destroyed, like the hive cache: a key may be closed by an object that outlives main.
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// The root of a predefined key, 0 when the handle is none.
KeyId PredefinedRoot(HKEY key) {
    // The handle's numeric value picks the root; any other value gives 0 and is then looked up in
    // the handle table.
    switch (reinterpret_cast<ULONG_PTR>(key)) {
        case 0x80000000u:
            return registry::kRootClassesRoot;
        case 0x80000001u:
            return registry::kRootCurrentUser;
        case 0x80000002u:
            return registry::kRootLocalMachine;
        case 0x80000003u:
            return registry::kRootUsers;
        case 0x80000005u:
            return registry::kRootCurrentConfig;
        default:
            return 0;
    }
}

// The key behind a handle, checked for the access the call needs.
LONG Resolve(HKEY handle, REGSAM needed, OpenKey* out) {
    // Predefined roots resolve to the local hive on every call, with no access check;
    // Hive::Local's error is passed on when it fails.
    if (KeyId root = PredefinedRoot(handle)) {
        LONG err = ERROR_SUCCESS;
        out->hive = Hive::Local(&err);
        if (!out->hive) return err;
        out->id = root;
        out->access = kAccessBits;
        return ERROR_SUCCESS;
    }
    std::shared_ptr<OpenKey> key = Handles().Find(handle);
    if (!key) return ERROR_INVALID_HANDLE;
    // Every needed bit must be held; needed 0 lets any open handle through.
    if ((key->access & needed) != needed) return ERROR_ACCESS_DENIED;
    *out = *key;
    return ERROR_SUCCESS;
}

// The key at subKey below from. A path the transaction resolved before is found whole; another is split
// (ERROR_INVALID_PARAMETER for a malformed one) and walked key by key. *parent (when asked for): the key's
// parent where the walk met it, else 0.
LONG Walk(HiveDb& db, KeyId from, LPCWSTR subKey, std::u16string_view text, KeyId* out, KeyId* parent = nullptr) {
    // Reset first, so a path found whole leaves 0.
    if (parent) *parent = 0;
    if (!text.empty() && db.FindRecentPath(from, text, out)) return ERROR_SUCCESS;
    LONG err = ERROR_SUCCESS;
    KeyId key = from;
    // A store reads folder after folder of one entity: the parent is mostly known, one step away, and
    // mostly among the paths found last.
    const size_t cut = text.rfind(u'\\');
    const std::u16string_view last = cut == std::u16string_view::npos ? text : text.substr(cut + 1);
    // A single step also needs a non-empty last name within kMaxKeyNameLength: "A\\" is left to
    // the full walk, where SplitKeyPath judges it.
    const bool step =
        cut != std::u16string_view::npos && !last.empty() && last.size() <= registry::kMaxKeyNameLength;
    const std::u16string_view parentPath = step ? text.substr(0, cut) : std::u16string_view();
    if (step && db.FindRecentPath(from, parentPath, &key)) {
        if (parent) *parent = key;
        // Found as cheaply the next time, while its parent is among the last paths: not kept whole.
        if ((err = db.FindChild(key, last, &key)) == ERROR_SUCCESS) {
            // When the recent-path memory does not take the path, the general path memory does.
            if (!db.RememberRecentPath(from, text, key)) db.RememberPath(from, text, key);
            *out = key;
            return ERROR_SUCCESS;
        }
    } else if (!text.empty() && db.FindPath(from, text, out)) {
        return ERROR_SUCCESS;
    } else if (step && db.FindPath(from, parentPath, &key)) {
        if (parent) *parent = key;
        err = db.FindChild(key, last, &key);
    } else if (!text.empty() && db.IsMissing(from, text)) {
        return ERROR_FILE_NOT_FOUND;
    } else {
        // Full walk: SplitKeyPath rejects a malformed path, CheckKey the starting key, then one
        // FindChild per name; *parent holds the key the last step started from.
        std::vector<std::u16string> path;
        err = registry::SplitKeyPath(subKey, path);
        if (err == ERROR_SUCCESS) err = db.CheckKey(from);
        key = from;
        for (size_t i = 0; err == ERROR_SUCCESS && i < path.size(); ++i) {
            if (parent) *parent = key;
            err = db.FindChild(key, path[i], &key);
        }
    }
    // A miss is remembered, so IsMissing answers the same path next time without a walk.
    if (err == ERROR_FILE_NOT_FOUND && !text.empty()) db.RememberMissing(from, text);
    if (err != ERROR_SUCCESS) return err;
    // Empty text stands for the starting key itself and is not remembered.
    if (!text.empty()) db.RememberPath(from, text, key);
    *out = key;
    return ERROR_SUCCESS;
}

LONG Walk(HiveDb& db, KeyId from, LPCWSTR subKey, KeyId* out) {
    return Walk(db, from, subKey, registry::NameView(subKey), out);
}

LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD chars) {
    // Room for the zero character too: a 5-character name needs *chars of at least 6; on
    // ERROR_MORE_DATA nothing is written and *chars is left as it was.
    if (name.size() >= *chars) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
    buffer[name.size()] = u'\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// No classes are stored: an empty string when the buffer has room, and a length of 0.
void AnswerNoClass(LPWSTR cls, LPDWORD chars) {
    if (!chars) return;
    if (cls && *chars > 0) cls[0] = u'\0';
    *chars = 0;
}

void AnswerTime(int64_t ticks, FILETIME* time) {
    if (!time) return;
    // Split into 32-bit halves: ticks 0x100000002 give low 2 and high 1.
    time->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    time->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

// Whether RegGetValueW's flags take a value of this type.
bool TypeAccepted(DWORD type, DWORD flags) {
    // With every type bit set any type passes, even one the switch does not list.
    if ((flags & RRF_RT_ANY) == RRF_RT_ANY) return true;
    switch (type) {
        case REG_NONE:
            return flags & RRF_RT_REG_NONE;
        case REG_SZ:
            return flags & RRF_RT_REG_SZ;
        case REG_EXPAND_SZ:
            return flags & RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY:
            return flags & RRF_RT_REG_BINARY;
        case REG_DWORD:
            return flags & RRF_RT_REG_DWORD;
        case REG_MULTI_SZ:
            return flags & RRF_RT_REG_MULTI_SZ;
        case REG_QWORD:
            return flags & RRF_RT_REG_QWORD;
        default:
            return false;
    }
}

// The zero bytes RegGetValueW adds after a text value's stored bytes so that it ends with a zero character.
DWORD TerminatorBytes(DWORD type, const std::vector<BYTE>& data) {
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return 0;
    const size_t n = data.size();
    if (n % 2) return 3;  // the odd byte completed, then a zero character
    // Even-sized text ending in a zero character gets nothing; otherwise 2 bytes: 4 stored bytes
    // without one are reported as 6, and empty text as 2.
    return n >= 2 && data[n - 1] == 0 && data[n - 2] == 0 ? 0 : 2;
}

bool NameTooLong(LPCWSTR name) {
    return registry::NameView(name).size() > registry::kMaxValueNameLength;
}

// A sub-key path cut at its last separator: the parent's path (empty for a key right below), as a string
// for the walk to it, and the key's own name.
struct ParentAndName {
    // Example: "A\\B\\C" gives parentPath "A\\B" and name "C"; "C" gives an empty parentPath. name
    // views text, which must outlive this object.
    explicit ParentAndName(std::u16string_view text) {
        const size_t cut = text.rfind(u'\\');
        if (cut != std::u16string_view::npos) parentPath = text.substr(0, cut);
        name = cut == std::u16string_view::npos ? text : text.substr(cut + 1);
    }
    // Refuses an empty last name, as in "" or "A\\".
    [[nodiscard]] bool NameValid() const { return !name.empty() && name.size() <= registry::kMaxKeyNameLength; }

    // An owned copy, so c_str() gives Walk the zero-terminated string it splits.
    std::u16string parentPath;
    std::u16string_view name;
};

}  // namespace

LSTATUS RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // Only predefined handles can be connected.
    KeyId root = PredefinedRoot(hKey);
    if (!root) return ERROR_INVALID_HANDLE;
    std::string path;
    bool local = false;
    if (LONG err = registry::MachineHivePath(lpMachineName, path, local); err != ERROR_SUCCESS) return err;
    // A remote machine offers only the local-machine and users roots; the local one offers any
    // predefined root.
    if (!local && root != registry::kRootLocalMachine && root != registry::kRootUsers)
        return ERROR_INVALID_HANDLE;
    LONG err = ERROR_SUCCESS;
    std::shared_ptr<Hive> hive = Hive::Get(path, &err);
    if (!hive) return err;
    // The root is probed in a read run before a handle is handed out, so a hive that cannot be
    // used fails here.
    err = hive->Run(false, [&](HiveDb& db) { return db.ProbeKey(root); });
    if (err != ERROR_SUCCESS) return err;
    *phkResult = Handles().Add(OpenKey{hive, root, kAccessBits});
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // Any nonzero option is refused.
    if (ulOptions != 0) return ERROR_INVALID_PARAMETER;
    OpenKey from;
    // Any open handle may open below it: the new handle's access comes from samDesired alone,
    // masked to kAccessBits.
    if (LONG err = Resolve(hKey, 0, &from); err != ERROR_SUCCESS) return err;
    KeyId found = 0;
    LONG err = from.hive->Run(false, [&](HiveDb& db) { return Walk(db, from.id, lpSubKey, &found); });
    if (err != ERROR_SUCCESS) return err;
    *phkResult = Handles().Add(OpenKey{from.hive, found, samDesired & kAccessBits});
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // Only non-volatile keys are supported.
    if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
    OpenKey from;
    if (LONG err = Resolve(hKey, 0, &from); err != ERROR_SUCCESS) return err;
    // When ConsumeWriteFault reports true the call fails with ERROR_CANTWRITE before any hive
    // work.
    if (registry::ConsumeWriteFault()) return ERROR_CANTWRITE;
    KeyId key = 0;
    bool created = false;
    LONG err = from.hive->Run(true, [&](HiveDb& db) {
        // Reset at the lambda's start, so each run begins from false.
        created = false;
        const std::u16string_view text = registry::NameView(lpSubKey);
        // A path already known is an existing key: created stays false.
        if (!text.empty() && db.FindPath(from.id, text, &key)) return static_cast<LONG>(ERROR_SUCCESS);
        // A key made below a known one (a store's entity below its root): one step, no walk from the top.
        const size_t cut = text.rfind(u'\\');
        const std::u16string_view last = cut == std::u16string_view::npos ? text : text.substr(cut + 1);
        KeyId parent = 0;
        if (cut != std::u16string_view::npos && !last.empty() && last.size() <= registry::kMaxKeyNameLength &&
            db.FindPath(from.id, text.substr(0, cut), &parent)) {
            LONG e = db.FindChild(parent, last, &key);
            if (e == ERROR_FILE_NOT_FOUND) {
                // The create bit is checked only when a key has to be made; opening an existing
                // one needs no access.
                if ((from.access & KEY_CREATE_SUB_KEY) == 0) return static_cast<LONG>(ERROR_ACCESS_DENIED);
                e = db.CreateChild(parent, last, &key);
                created = e == ERROR_SUCCESS;
            }
            if (e == ERROR_SUCCESS) db.RememberPath(from.id, text, key);
            return e;
        }
        std::vector<std::u16string> path;
        if (LONG e = registry::SplitKeyPath(lpSubKey, path); e != ERROR_SUCCESS) return e;
        key = from.id;
        LONG e = db.CheckKey(key);
        size_t i = 0;
        // Stops at the first missing name, leaving i at its index.
        for (; e == ERROR_SUCCESS && i < path.size(); ++i) {
            KeyId child = 0;
            if ((e = db.FindChild(key, path[i], &child)) != ERROR_SUCCESS) break;
            key = child;
        }
        if (e == ERROR_FILE_NOT_FOUND) {
            if ((from.access & KEY_CREATE_SUB_KEY) == 0) return static_cast<LONG>(ERROR_ACCESS_DENIED);
            // One new key is one change; several must come or go together.
            if (path.size() - i > 1 && (e = db.Savepoint()) != ERROR_SUCCESS) return e;
            for (e = ERROR_SUCCESS; e == ERROR_SUCCESS && i < path.size(); ++i)
                e = db.CreateChild(key, path[i], &key);
            created = true;
        }
        if (e == ERROR_SUCCESS && !text.empty()) db.RememberPath(from.id, text, key);
        return e;
    });
    if (err != ERROR_SUCCESS) return err;
    *phkResult = Handles().Add(OpenKey{from.hive, key, samDesired & kAccessBits});
    // Written only on success, from the run that returned.
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    // Predefined handles are never in the table: closing one succeeds and changes nothing.
    if (PredefinedRoot(hKey)) return ERROR_SUCCESS;
    return Handles().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_QUERY_VALUE, &key); err != ERROR_SUCCESS) return err;
    DWORD type = 0, size = 0;
    // Stays true with no buffer, which makes the call a size query.
    bool fits = true;
    LONG err = key.hive->Run(false, [&](HiveDb& db) {
        LONG e = db.CheckKey(key.id);
        registry::StoredValue scratch;
        const registry::StoredValue* value = nullptr;
        if (e == ERROR_SUCCESS) e = db.GetValue(key.id, registry::NameView(lpValueName), &value, &scratch);
        if (e != ERROR_SUCCESS) return e;
        // Copied while the value is at hand: it may live in the transaction's memory of the key.
        type = value->type;
        size = static_cast<DWORD>(value->data.size());
        // Example: a 10-byte value and an 8-byte buffer give fits false, no copy, then *lpcbData
        // 10 and ERROR_MORE_DATA.
        fits = !lpData || *lpcbData >= size;
        if (lpData && fits && size) std::memcpy(lpData, value->data.data(), size);
        return e;
    });
    if (err != ERROR_SUCCESS) return err;
    if (lpType) *lpType = type;
    // With no size pointer there is no buffer either, so nothing can fall short.
    if (!lpcbData) return ERROR_SUCCESS;
    *lpcbData = size;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS RegGetValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     PVOID pvData, LPDWORD pcbData) {
    // Only type bits and RRF_NOEXPAND are allowed, and at least one type bit must be set.
    if ((pvData && !pcbData) || (dwFlags & ~(RRF_RT_ANY | RRF_NOEXPAND)) != 0 || (dwFlags & RRF_RT_ANY) == 0)
        return ERROR_INVALID_PARAMETER;
    OpenKey from;
    // Through a sub-key, the handle itself needs no access: the sub-key is opened for the query.
    const std::u16string_view subKey = registry::NameView(lpSubKey);
    const REGSAM needed = subKey.empty() ? KEY_QUERY_VALUE : 0;
    if (LONG err = Resolve(hKey, needed, &from); err != ERROR_SUCCESS) return err;
    DWORD type = 0, size = 0;
    bool fits = true;
    LONG err = from.hive->Run(false, [&](HiveDb& db) {
        KeyId key = 0;
        LONG e = Walk(db, from.id, lpSubKey, subKey, &key);
        registry::StoredValue scratch;
        const registry::StoredValue* value = nullptr;
        if (e == ERROR_SUCCESS) e = db.GetValue(key, registry::NameView(lpValue), &value, &scratch);
        if (e != ERROR_SUCCESS) return e;
        // A type the flags exclude fails before anything is copied or sized.
        if (!TypeAccepted(value->type, dwFlags)) return static_cast<LONG>(ERROR_UNSUPPORTED_TYPE);
        // Copied while the value is at hand: it may live in the transaction's memory of the key.
        const DWORD stored = static_cast<DWORD>(value->data.size());
        const DWORD added = TerminatorBytes(value->type, value->data);
        type = value->type;
        // The reported size counts the added zero bytes: a 4-byte REG_SZ without one needs 6.
        size = stored + added;
        fits = !pvData || *pcbData >= size;
        if (pvData && fits) {
            auto* out = static_cast<BYTE*>(pvData);
            if (stored) std::memcpy(out, value->data.data(), stored);
            // The added bytes are zeroed right after the stored data.
            std::memset(out + stored, 0, added);
        }
        return e;
    });
    if (err != ERROR_SUCCESS) return err;
    if (pdwType) *pdwType = type;
    if (!pcbData) return ERROR_SUCCESS;
    *pcbData = size;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    // Data and name are checked before the handle is resolved.
    if ((!lpData && cbData) || NameTooLong(lpValueName)) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_SET_VALUE, &key); err != ERROR_SUCCESS) return err;
    if (registry::ConsumeWriteFault()) return ERROR_CANTWRITE;
    return key.hive->Run(true, [&](HiveDb& db) {
        // The handle's key is checked first; its error is answered instead of the write's.
        LONG e = db.CheckKey(key.id);
        return e == ERROR_SUCCESS
                   ? db.SetValue(key.id, registry::NameView(lpValueName), dwType, lpData, cbData)
                   : e;
    });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_SET_VALUE, &key); err != ERROR_SUCCESS) return err;
    if (registry::ConsumeWriteFault()) return ERROR_CANTWRITE;
    return key.hive->Run(true, [&](HiveDb& db) {
        LONG e = db.CheckKey(key.id);
        return e == ERROR_SUCCESS ? db.DeleteValue(key.id, registry::NameView(lpValueName)) : e;
    });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    // A null sub-key is refused outright.
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    OpenKey from;
    if (LONG err = Resolve(hKey, 0, &from); err != ERROR_SUCCESS) return err;
    if (registry::ConsumeWriteFault()) return ERROR_CANTWRITE;
    return from.hive->Run(true, [&](HiveDb& db) {
        KeyId target = 0, parent = 0;
        // The parent met by the walk goes to DeleteKey with the target.
        LONG e = Walk(db, from.id, lpSubKey, registry::NameView(lpSubKey), &target, &parent);
        return e == ERROR_SUCCESS ? db.DeleteKey(target, parent) : e;
    });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_ENUMERATE_SUB_KEYS, &key); err != ERROR_SUCCESS) return err;
    std::u16string name;
    int64_t written = 0;
    LONG err = key.hive->Run(false, [&](HiveDb& db) {
        LONG e = db.CheckKey(key.id);
        // The index is passed to ChildAt, whose error answers an index past the last child.
        return e == ERROR_SUCCESS ? db.ChildAt(key.id, dwIndex, &name, &written) : e;
    });
    if (err != ERROR_SUCCESS) return err;
    // The name is copied after the run; on ERROR_MORE_DATA class and time are left untouched.
    if ((err = CopyName(name, lpName, lpcchName)) != ERROR_SUCCESS) return err;
    AnswerNoClass(lpClass, lpcchClass);
    AnswerTime(written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_QUERY_VALUE, &key); err != ERROR_SUCCESS) return err;
    registry::StoredValue value;
    LONG err = key.hive->Run(false, [&](HiveDb& db) {
        LONG e = db.CheckKey(key.id);
        return e == ERROR_SUCCESS ? db.ValueAt(key.id, dwIndex, &value) : e;
    });
    if (err != ERROR_SUCCESS) return err;
    DWORD size = static_cast<DWORD>(value.data.size());
    // Both buffers are checked before anything is copied, so a shortfall writes no name or data; a
    // data shortfall reports only the needed size.
    if (value.name.size() >= *lpcchValueName) return ERROR_MORE_DATA;
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    // Cannot fall short here: the name length was checked above.
    CopyName(value.name, lpValueName, lpcchValueName);
    if (lpType) *lpType = value.type;
    if (lpData && size) std::memcpy(lpData, value.data.data(), size);
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_QUERY_VALUE, &key); err != ERROR_SUCCESS) return err;
    registry::KeyInfo info;
    LONG err = key.hive->Run(false, [&](HiveDb& db) {
        LONG e = db.CheckKey(key.id);
        // The write time is asked for only when the caller wants it.
        return e == ERROR_SUCCESS ? db.Info(key.id, &info, lpftLastWriteTime != nullptr) : e;
    });
    if (err != ERROR_SUCCESS) return err;
    AnswerNoClass(lpClass, lpcchClass);
    if (lpcSubKeys) *lpcSubKeys = info.sub_keys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.max_sub_key_name;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = info.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.max_value_name;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = info.max_value_data;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    AnswerTime(info.written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG registry::SetValues(HKEY hKey, const ValueWrite* values, size_t count) {
    // Every entry is checked before the handle: one bad entry refuses the whole batch.
    if (count && !values) return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i < count; ++i)
        if ((!values[i].data && values[i].size) || NameTooLong(values[i].name)) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG err = Resolve(hKey, KEY_SET_VALUE, &key); err != ERROR_SUCCESS) return err;
    // An empty batch succeeds after the handle check, with no fault consumed and no hive run.
    if (count == 0) return ERROR_SUCCESS;
    if (registry::ConsumeWriteFault()) return ERROR_CANTWRITE;
    // The whole batch is written in one writing run.
    return key.hive->Run(true, [&](HiveDb& db) {
        LONG e = db.CheckKey(key.id);
        return e == ERROR_SUCCESS ? db.SetValues(key.id, values, count) : e;
    });
}

LONG registry::ReadSubtree(HKEY hKey, LPCWSTR lpSubKey, Subtree* out, SubtreeReach reach) {
    // Cleared first, so every early return leaves it empty.
    out->Clear();
    if (!registry::InTransaction()) return ERROR_TRANSACTION_NOT_ACTIVE;
    OpenKey from;
    if (LONG err = Resolve(hKey, 0, &from); err != ERROR_SUCCESS) return err;
    const std::u16string_view text = registry::NameView(lpSubKey);
    const ParentAndName key(text);
    if (!key.NameValid()) return ERROR_INVALID_PARAMETER;
    return from.hive->Run(false, [&](HiveDb& db) {
        if (db.IsMissing(from.id, text)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        KeyId parent = 0;
        // For a key right below the handle's key the parent path is empty, which walks no steps.
        LONG e = Walk(db, from.id, key.parentPath.c_str(), key.parentPath, &parent);
        if (e == ERROR_SUCCESS) e = db.ReadSubtree(parent, key.name, out, reach);
        if (e == ERROR_FILE_NOT_FOUND) db.RememberMissing(from.id, text);
        // The subtree's first key is the one at text, so its path is remembered for later calls.
        if (!out->keys.empty()) db.RememberPath(from.id, text, out->keys.front().id);
        // Failure leaves out empty even when part of the subtree was read.
        if (e != ERROR_SUCCESS) out->Clear();
        return e;
    });
}

LONG registry::ReadAhead(HKEY hKey, LPCWSTR lpSubKey) {
    // Outside a transaction nothing would be kept for a later call.
    if (!registry::InTransaction()) return ERROR_SUCCESS;
    OpenKey from;
    if (LONG err = Resolve(hKey, 0, &from); err != ERROR_SUCCESS) return err;
    const std::u16string_view text = registry::NameView(lpSubKey);
    // The key is found together with its subtree, below its parent (a path the transaction mostly knows).
    const ParentAndName key(text);
    if (!key.NameValid()) return ERROR_INVALID_PARAMETER;
    return from.hive->Run(false, [&](HiveDb& db) {
        if (db.IsMissing(from.id, text)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        KeyId parent = 0, found = 0;
        LONG e = Walk(db, from.id, key.parentPath.c_str(), key.parentPath, &parent);
        // ReadTree finds the key with its subtree below the parent; the key found is remembered
        // under the full path.
        if (e == ERROR_SUCCESS) e = db.ReadTree(parent, key.name, &found);
        if (e == ERROR_SUCCESS)
            db.RememberPath(from.id, text, found);
        else if (e == ERROR_FILE_NOT_FOUND)
            db.RememberMissing(from.id, text);
        return e;
    });
}
