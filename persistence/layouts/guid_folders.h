// A GUID list in its folder form: one sub-folder per GUID, named by the GUID's braced text.
#pragma once

#include "core/guid_list.h"
#include "persistence/store/config_store.h"

// Replaces list with the sub-folders of folder whose names parse as GUIDs (the null GUID left out), in
// the store's order; whether the folder could be listed.
bool ReadGuidFolders(TGuidList& list, TConfigStore& store, const WCHAR* folder);
