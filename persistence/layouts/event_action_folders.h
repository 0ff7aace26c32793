// The folder form of a device's Event2Action list: the folder "Event2Action" holds one folder
// "Event 0x%08x" per entry (its event id in eight lower-case hexadecimal digits) with the dword "EventID",
// and below it one folder "Action 0x%08x" per action, numbered from 1 in list order, with "ActionID",
// "HandlerGuid" (GUID text), "Value" and "Notes". The device layout writes it on a save and the schema
// upgrade builds it from the old binary map.
#pragma once

#include "entities/devices/event2action_list.h"
#include "persistence/store/config_store.h"

// Replaces the folder "Event2Action" with the list's folders (an empty list leaves none). Entries of one
// event share a folder: the last of them is written, whole. True when every write succeeded; the writes go
// on after a failure.
bool WriteEvent2ActionFolders(TConfigStore& store, const TEvent2ActionList& events);
// The actions' folders below folder. True when every write succeeded.
bool WriteActionFolders(TConfigStore& store, const WCHAR* folder, const TActionList& actions);

// Appends the list's entries read from the folder "Event2Action": every sub-folder whose "EventID" can be
// read, whatever its name, with its actions; an entry without actions is dropped.
void ReadEvent2ActionFolders(TConfigStore& store, TEvent2ActionList& events);
// Appends, in the store's order, the action of every sub-folder of folder whose "ActionID" can be read (a
// missing "HandlerGuid" gives the null GUID, "Value" 0, "Notes" the empty text).
void ReadActionFolders(TConfigStore& store, const WCHAR* folder, TActionList& actions);
