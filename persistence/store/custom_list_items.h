// The store form of the custom event and action lists: in the list's folder ("CustomEventList",
// "CustomActionList"), one sub-folder "Id 0x%08x" per entry holding the dword "Id" and the string
// "Description". The deleted mark is not stored. The serializer writes the values beside the folders
// ("NextEvent", "EventTimestamp", ...) and deletes the list folder before writing it again.
#pragma once

#include "entities/control/custom_entry_list.h"
#include "persistence/store/config_store.h"

// Write the entries' folders in list order (two entries with one Id share a folder: the later one's
// Description stays). True when every write succeeded; the writes go on after a failure.
bool WriteCustomEventFolders(TConfigStore& store, const WCHAR* folder, const TCustomEventList& list);
bool WriteCustomActionFolders(TConfigStore& store, const WCHAR* folder, const TCustomActionList& list);

// Replace the list's entries by those of the folder, in the store's enumeration order: each sub-folder
// whose "Id" can be read gives an entry with that Id and its "Description" (empty when missing); the
// sub-folder's own name is not read. A missing folder gives an empty list.
void ReadCustomEventFolders(TConfigStore& store, const WCHAR* folder, TCustomEventList& list);
void ReadCustomActionFolders(TConfigStore& store, const WCHAR* folder, TCustomActionList& list);
