// The entity header as values at a store's root, for the stores that keep it so (registry and XML):
// "Type", "IsRunning", "Name", "Description", "Remote", "Parent", "Application" and the 8-byte companion
// timestamps "<value>Timestamp", read and written through the store's own value operations.
#pragma once

#include <cstdint>

#include "persistence/store/config_store.h"

class TEntity;

// Sets the entity's GUID to the store's, then each stored header value with its presence bit and
// timestamp (a stored type 254 leaves the EntityType bit clear). 1 when "Type" was read.
uint32_t ReadStoredHeader(TConfigStore& store, TEntity& entity);
// Writes the groups the entity marks present, each with its timestamp; 1 only when every write succeeded.
uint32_t WriteStoredHeader(TConfigStore& store, const TEntity& entity);
// Whether name (compared without case) is a header value or the schema version "Version".
bool IsStoredHeaderValue(const WCHAR* name);
