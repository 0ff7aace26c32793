// The entity header as values at a store's root, for the stores that keep it so (registry and XML):
// "Type", "IsRunning", "Name", "Description", "Remote", "Parent", "Application" and the 8-byte companion
// timestamps "<value>Timestamp", read and written through the store's own value operations.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_ex.h"
#include "persistence/store/config_store.h"
#include "persistence/store/config_store_timestamp.h"

class TEntity;

// One value of the stored header as WriteStoredHeader writes it, for a store that writes them together.
struct TStoredHeaderValue {
    enum class TKind { kDword, kString, kBinary };
    const WCHAR* name = nullptr;
    TKind kind = TKind::kDword;
    uint32_t dword = 0;                      // kDword
    TStringEx text;                          // kString (a GUID in its braces text form)
    uint8_t stamp[kTimestampBytes] = {};     // kBinary: a companion timestamp
};

// Sets the entity's GUID to the store's, then each stored header value with its presence bit and
// timestamp (a stored type 254 leaves the EntityType bit clear). 1 when "Type" was read.
uint32_t ReadStoredHeader(TConfigStore& store, TEntity& entity);
// The values of the groups the entity marks present, each followed by its timestamp, in the order
// WriteStoredHeader writes them.
std::vector<TStoredHeaderValue> StoredHeaderValues(const TEntity& entity);
// Writes StoredHeaderValues through the store's value operations; 1 only when every write succeeded.
uint32_t WriteStoredHeader(TConfigStore& store, const TEntity& entity);
// Whether name (compared without case) is a header value or the schema version "Version".
bool IsStoredHeaderValue(const WCHAR* name);
