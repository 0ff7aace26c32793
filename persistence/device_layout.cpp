// The device base's store, on top of the header: the Event2Action list in folder "Event2Action" (one
// folder "Event 0x%08x" per entry holding "EventID" and one folder "Action 0x%08x" per action, numbered
// from 1), the attached entities in folder "AttachEntityList", "UniqueID", and the three companion
// timestamps.
#include <algorithm>

#include "entities/device_entity.h"
#include "persistence/config_store.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layout_support.h"

namespace {

constexpr const WCHAR* kEvent2ActionFolder = u"Event2Action";
constexpr const WCHAR* kEventIdValue = u"EventID";
constexpr const WCHAR* kActionIdValue = u"ActionID";
constexpr const WCHAR* kHandlerGuidValue = u"HandlerGuid";
constexpr const WCHAR* kValueValue = u"Value";
constexpr const WCHAR* kNotesValue = u"Notes";
constexpr const WCHAR* kEventActionTimestamp = u"EventActionTimestamp";
constexpr const WCHAR* kAttachEntityListFolder = u"AttachEntityList";
constexpr const WCHAR* kAttachListTimestamp = u"AttachListTimestamp";
constexpr const WCHAR* kUniqueIDValue = u"UniqueID";
constexpr const WCHAR* kUniqueIDTimestamp = u"UniqueIDTimestamp";

// Two entries for one event would be written into one folder, the later over the earlier.
bool EventsShareAFolder(const TEvent2ActionList& list) {
    // Each entry is compared with the ones before it, so for events 5, 7, 5 the third entry finds
    // the first.
    const auto& entries = list.GetItems();
    for (auto a = entries.begin(); a != entries.end(); ++a)
        if (std::any_of(entries.begin(), a, [&](const auto& b) { return b->EventID == (*a)->EventID; })) return true;
    return false;
}

// Likewise two references to one entity (a stream may carry them; Add never makes them).
bool ReferencesShareAFolder(const TAttachEntityList& list) {
    const auto& references = list.GetItems();
    for (auto a = references.begin(); a != references.end(); ++a)
        if (std::any_of(references.begin(), a, [&](const auto& b) { return b->Guid == (*a)->Guid; })) return true;
    return false;
}

// For event 26 the folder is "Event 0x0000001a" inside "Event2Action", written as eight lowercase
// hex digits padded with zeros.
TStringEx EventFolder(uint32_t eventId) {
    TStringEx name;
    TStringEx::Format(name, u"Event 0x%08x", eventId);
    return JoinFolder(kEvent2ActionFolder, name);
}

}  // namespace

// The answer is the header's alone. The event list, attached entities and unique ID are filled as
// far as they can be read, and none of them makes the load fail.
bool TEntityConfigSerializer::LoadDevice(TConfigStore& store, TDeviceEntity& entity) {
    const bool header = LoadEntity(store, entity);

    // Every folder is an entry, whatever its name; an entry without actions is dropped.
    TEvent2ActionList events;
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store.EnumSubFolders(kEvent2ActionFolder, names, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const TStringEx folder = JoinFolder(kEvent2ActionFolder, names[i]);
            uint32_t eventId = 0;
            // A folder without an EventID value is skipped, whatever else it holds.
            if (!store.GetDword(folder, kEventIdValue, &eventId)) continue;
            TActionList actions;
            (void)LoadCustomActionItem(store, folder, actions);  // always true
            // An entry saved without actions has no action folders, so it is not restored here.
            if (actions.GetCount()) events.SetEventActions(eventId, actions);
        }
    }
    // The name array is freed whether or not the enumeration succeeded.
    FreeNameArray(names, count);
    // The list is set even when it is empty, replacing whatever the entity held.
    entity.SetEvent2Action(events);
    ReadTimestamp(store, kEventActionTimestamp, entity, &TDeviceEntity::SetEventActionTimestamp);

    // The list is refilled either way; it counts as present only when every reference could be read.
    if (LoadAttachEntityList(store, kAttachEntityListFolder, entity.GetAttachEntityList()))
        entity.SetAttachEntityList(entity.GetAttachEntityList());
    ReadTimestamp(store, kAttachListTimestamp, entity, &TDeviceEntity::SetAttachListTimestamp);

    uint32_t uniqueId = 0;
    // The DWORD is reinterpreted as signed, so 0xFFFFFFFF reads back as -1, matching the cast in
    // SaveDevice.
    if (store.GetDword(nullptr, kUniqueIDValue, &uniqueId)) entity.SetUniqueID(static_cast<int32_t>(uniqueId), false);
    ReadTimestamp(store, kUniqueIDTimestamp, entity, &TDeviceEntity::SetUniqueIDTimestamp);
    return header;
}

// Only the fields in the entity's mask are written. Duplicates are refused before the first write,
// so a refused save leaves the store as it was. After that, each write's result goes into the
// collector, starting with the header's, and the collector's Ok gives the answer.
bool TEntityConfigSerializer::SaveDevice(TConfigStore& store, const TDeviceEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasEvent2ActionField() && EventsShareAFolder(entity.GetEvent2Action())) return false;
    if (mask.HasAttachEntityListField() && ReferencesShareAFolder(entity.GetAttachEntityList())) return false;

    TStoreWrites writes(SaveEntity(store, entity));
    if (mask.HasEvent2ActionField()) {
        // The whole folder is deleted first so that an event removed from the list does not
        // survive in the store. An empty list then leaves no folder at all, which loads back as an
        // empty list.
        writes(store.DeleteFolder(kEvent2ActionFolder));
        const TEvent2ActionList& events = entity.GetEvent2Action();
        // Entries are written only when the folder itself was created.
        if (events.GetCount() && writes(store.CreateFolder(nullptr, kEvent2ActionFolder))) {
            for (const auto& entry : events.GetItems()) {
                const TStringEx folder = EventFolder(entry->EventID);
                writes(store.CreateFolder(nullptr, folder));
                writes(store.SetDword(folder, kEventIdValue, entry->EventID));
                // An event with no actions gets only its EventID value.
                if (entry->Actions.GetCount()) writes(SaveCustomActionItem(store, folder, entry->Actions));
            }
        }
        writes(SetTimestamp(store, nullptr, kEventActionTimestamp, entity.GetEventActionTimestamp()));
    }
    if (mask.HasAttachEntityListField()) {
        writes(SaveAttachEntityList(store, kAttachEntityListFolder, entity.GetAttachEntityList()));
        writes(SetTimestamp(store, nullptr, kAttachListTimestamp, entity.GetAttachListTimestamp()));
    }
    if (mask.HasUniqueIDField()) {
        writes(store.SetDword(nullptr, kUniqueIDValue, static_cast<uint32_t>(entity.GetUniqueID())));
        writes(SetTimestamp(store, nullptr, kUniqueIDTimestamp, entity.GetUniqueIDTimestamp()));
    }
    return writes.Ok();
}

bool TEntityConfigSerializer::LoadCustomActionItem(TConfigStore& store, const WCHAR* folder, TActionList& actions) {
    WCHAR** names = nullptr;
    uint32_t count = 0;
    // A missing or unreadable folder gives no actions and still answers true. Folder names are
    // only joined and never parsed, so the actions come in the order the store enumerates them.
    if (!store.EnumSubFolders(folder, names, &count)) return true;
    for (uint32_t i = 0; i < count; ++i) {
        const TStringEx action = JoinFolder(folder, names[i]);
        uint32_t actionId = 0;
        if (!store.GetDword(action, kActionIdValue, &actionId)) continue;
        TGuid handler;
        (void)store.GetGuid(action, kHandlerGuidValue, handler);  // the null GUID when missing
        uint32_t value = 0;
        (void)store.GetDword(action, kValueValue, &value);  // 0 when missing
        TStringEx notes;
        (void)store.GetString(action, kNotesValue, notes);  // empty when missing
        actions.AddAction(actionId, *handler.GetGuid(), static_cast<int32_t>(value), notes);
    }
    FreeNameArray(names, count);
    return true;
}

bool TEntityConfigSerializer::SaveCustomActionItem(TConfigStore& store, const WCHAR* folder, const TActionList& actions) {
    TStoreWrites writes;
    uint32_t number = 0;
    for (const auto& action : actions.GetItems()) {
        TStringEx name;
        // Numbering starts at 1 and follows list order, so the first action goes to "Action
        // 0x00000001".
        TStringEx::Format(name, u"Action 0x%08x", ++number);
        const TStringEx path = JoinFolder(folder, name);
        // Each store call runs before its result is recorded, so every write is attempted even
        // after an earlier one failed. Old action folders are not removed here; SaveDevice deletes
        // the parent folder first.
        writes(store.CreateFolder(nullptr, path));
        writes(store.SetDword(path, kActionIdValue, action->GetId()));
        writes(store.SetGuid(path, kHandlerGuidValue, action->GetGuid()));
        writes(store.SetDword(path, kValueValue, static_cast<uint32_t>(action->GetValue())));
        writes(store.SetString(path, kNotesValue, action->GetNotes()));
    }
    return writes.Ok();
}
