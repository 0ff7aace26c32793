// TConfigStore: the configuration of one entity, read and written as typed values in a tree of folders,
// plus the entity's header and the schema version of what is stored.
//
// Model, for every implementation:
// - A folder is a path below the entity's root: names joined by one backslash. A null or empty path is
//   the root. A path that could leave the entity (a separator at the start or end, an empty component,
//   "." or "..") is refused by every operation; so is a null or empty value name or one holding a
//   separator. See IsValidFolderPath and IsValidValueName.
// - Values are Int (unsigned 32-bit, type 1), Str (UTF-16 text, type 2) or Bin (bytes, type 3). GUIDs are
//   Str values in the braced text form; the null GUID is the empty text.
// - Every operation returns nonzero for success and 0 for failure; none throws or logs. A read that fails
//   leaves the caller's output as it was (callers preset defaults); a write that fails leaves the stored
//   value in place. Writes create the missing folders of their path.
// - Companion timestamps are Bin values of 8 bytes; a store keeps them byte for byte.
// - Enumerations hand out `count` names, each and the array allocated with new[]; the caller frees each
//   name and then the array (FreeNameArray does both). With count 0 no array is handed out (null).
//
// A store is used by one thread between its provider's open and release (config_database.h).
#pragma once

#include <cstdint>

#include "core/guid.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

class TEntity;

// The schema version that the current code writes; older stores are upgraded before they are loaded.
inline constexpr uint32_t kConfigSchemaVersion = 0x0002014F;

// Value types, as GetValueType answers them.
inline constexpr uint32_t kConfigValueInt = 1;
inline constexpr uint32_t kConfigValueStr = 2;
inline constexpr uint32_t kConfigValueBin = 3;

class TConfigStore {
public:
    // The null GUID makes the global store of a provider.
    explicit TConfigStore(const TGuid& entityGuid) : entityGuid(entityGuid) {}
    TConfigStore(const TConfigStore&) = delete;
    TConfigStore& operator=(const TConfigStore&) = delete;
    virtual ~TConfigStore() = default;

    [[nodiscard]] virtual uint32_t GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) = 0;
    [[nodiscard]] virtual uint32_t SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) = 0;
    [[nodiscard]] virtual uint32_t GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) = 0;
    [[nodiscard]] virtual uint32_t SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) = 0;
    // The Str value parsed as a GUID: 1 with the parsed GUID (null when the text is no GUID), or 0 with the
    // null GUID when the value cannot be read.
    [[nodiscard]] virtual uint32_t GetGuid(const WCHAR* folder, const WCHAR* name, TGuid& out);
    [[nodiscard]] virtual uint32_t SetGuid(const WCHAR* folder, const WCHAR* name, const TGuid& value);
    // *size is the buffer's capacity on entry. A value longer than that fails and copies nothing; after
    // success *size is the stored length.
    [[nodiscard]] virtual uint32_t GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer,
                                             uint32_t* size) = 0;
    [[nodiscard]] virtual uint32_t SetBinary(const WCHAR* folder, const WCHAR* name, const void* data,
                                             uint32_t size) = 0;
    // Sets the entity's GUID to the store's, then each stored header field with its presence bit and
    // timestamp. 0 means that the entity is not in this store.
    [[nodiscard]] virtual uint32_t GetEntityConfig(TEntity& entity) = 0;
    // Writes the header fields marked present, each with its timestamp; the others stay as stored.
    [[nodiscard]] virtual uint32_t SetEntityConfig(const TEntity& entity) = 0;
    // Bin values: the length in bytes; Int and Str values: the store's own measure.
    [[nodiscard]] virtual uint32_t GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) = 0;
    // Creates parent\name (name may itself be a path); an existing folder succeeds.
    [[nodiscard]] virtual uint32_t CreateFolder(const WCHAR* parent, const WCHAR* name) = 0;
    // CreateFolder with the GUID's braced text as the name.
    [[nodiscard]] virtual uint32_t CreateFolder(const WCHAR* parent, const TGuid& guid);
    // The last path component of each direct sub-folder, in the store's order. A failure hands out
    // nothing (names null, count 0).
    [[nodiscard]] virtual uint32_t EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) = 0;
    // Deletes the folder and everything below it; a folder that does not exist counts as deleted, so a
    // failure means that (some of) the folder is still there. The root (a null or empty path) is never
    // deleted here.
    [[nodiscard]] virtual uint32_t DeleteFolder(const WCHAR* folder) = 0;
    // The values held directly in the folder.
    [[nodiscard]] virtual uint32_t EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) = 0;
    [[nodiscard]] virtual uint32_t GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) = 0;
    // Removes everything stored for the entity: header, values, folders and version.
    [[nodiscard]] virtual uint32_t DeleteEntity() = 0;
    [[nodiscard]] virtual uint32_t ReadVersion(uint32_t* version) = 0;
    [[nodiscard]] virtual uint32_t WriteVersion(const uint32_t* version) = 0;
    virtual uint32_t IsSql() const { return 0; }
    virtual uint32_t IsRegistry() const { return 0; }
    virtual uint32_t IsXml() const { return 0; }

    const TGuid& GetEntityGuid() const { return entityGuid; }

    // A folder path that stays below the root: null or empty (the root itself), or names joined by single
    // backslashes, none of them "." or "..".
    static bool IsValidFolderPath(const WCHAR* folder);
    // A plain, non-empty name: no separator, not "." or "..".
    static bool IsValidValueName(const WCHAR* name);
    // A name that every store keeps as one folder: a valid value name without "/" either, which the XML
    // store's paths split at as they split at "\".
    static bool IsPlainFolderName(const WCHAR* name);

protected:
    TGuid entityGuid;
};

// Frees what EnumSubFolders and EnumValues hand out: each name, then the array. Null is fine.
void FreeNameArray(WCHAR** names, uint32_t count);
// One name as enumerations hand it out (new[], terminated).
WCHAR* CopyStoreName(const TStringEx& name);
