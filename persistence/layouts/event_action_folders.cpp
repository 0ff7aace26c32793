/*
 * Writes and reads a device's event-to-action list as a tree of store folders. A save deletes the
 * "Event2Action" folder and rebuilds it. LastOfEachFolder keeps one entry per event id, the later
 * one winning. Each kept entry gets its "EventID" dword and, through WriteActionFolders, one
 * numbered folder per action. A load walks the same tree and appends to the caller's list,
 * skipping folders whose ids cannot be read. Every write goes into a TStoreWrites tally, so one
 * failed write fails the save while the remaining writes still run.
 */
#include "persistence/layouts/event_action_folders.h"

#include "persistence/layouts/layout_support.h"

namespace {

constexpr const WCHAR* kEvent2ActionFolder = u"Event2Action";
constexpr const WCHAR* kEventIdValue = u"EventID";
constexpr const WCHAR* kActionIdValue = u"ActionID";
constexpr const WCHAR* kHandlerGuidValue = u"HandlerGuid";
constexpr const WCHAR* kValueValue = u"Value";
constexpr const WCHAR* kNotesValue = u"Notes";

// The id becomes eight lower-case hex digits under the root folder; for example, event 26 gives
// "Event2Action\Event 0x0000001a".
TStringEx EventFolder(uint32_t eventId) {
    TStringEx name;
    TStringEx::Format(name, u"Event 0x%08x", eventId);
    return JoinFolder(kEvent2ActionFolder, name);
}

}  // namespace

bool WriteEvent2ActionFolders(TConfigStore& store, const TEvent2ActionList& events) {
    // The delete's answer starts the tally, so a failed delete fails the save even though the
    // writes below still run.
    TStoreWrites writes(store.DeleteFolder(kEvent2ActionFolder));
    // An empty list stops after the delete, and so does a failed create of the parent folder. The
    // result is then just the tally so far.
    if (!events.GetCount() || !writes(store.CreateFolder(nullptr, kEvent2ActionFolder))) return writes.Ok();
    // Entries of one event share its folder: the last one is written.
    for (const TEvent2Action* entry :
         LastOfEachFolder(events.GetItems(), [](const TEvent2Action& e) { return e.EventID; })) {
        const TStringEx folder = EventFolder(entry->EventID);
        writes(store.CreateFolder(nullptr, folder));
        writes(store.SetDword(folder, kEventIdValue, entry->EventID));
        // An entry with no actions still gets its folder and EventID, but ReadEvent2ActionFolders
        // drops it on load.
        if (entry->Actions.GetCount()) writes(WriteActionFolders(store, folder, entry->Actions));
    }
    return writes.Ok();
}

bool WriteActionFolders(TConfigStore& store, const WCHAR* folder, const TActionList& actions) {
    TStoreWrites writes;
    // Numbering restarts for each event, so the first action is always "Action 0x00000001". The
    // folder names record list position, not the action id.
    uint32_t number = 0;
    for (const auto& action : actions.GetItems()) {
        TStringEx name;
        TStringEx::Format(name, u"Action 0x%08x", ++number);
        const TStringEx path = JoinFolder(folder, name);
        writes(store.CreateFolder(nullptr, path));
        writes(store.SetDword(path, kActionIdValue, action->GetId()));
        writes(store.SetGuid(path, kHandlerGuidValue, action->GetGuid()));
        // A negative value is stored as its two's-complement bit pattern, and the read casts it
        // back. So -1 is stored as 0xFFFFFFFF and reads back as -1.
        writes(store.SetDword(path, kValueValue, static_cast<uint32_t>(action->GetValue())));
        writes(store.SetString(path, kNotesValue, action->GetNotes()));
    }
    return writes.Ok();
}

void ReadEvent2ActionFolders(TConfigStore& store, TEvent2ActionList& events) {
    WCHAR** names = nullptr;
    uint32_t count = 0;
    // If the folder is missing or cannot be listed, events is left untouched.
    if (!store.EnumSubFolders(kEvent2ActionFolder, names, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        // The sub-folder's name is never parsed; the event id comes only from its "EventID" value.
        const TStringEx folder = JoinFolder(kEvent2ActionFolder, names[i]);
        uint32_t eventId = 0;
        if (!store.GetDword(folder, kEventIdValue, &eventId)) continue;
        TActionList actions;
        ReadActionFolders(store, folder, actions);
        // An event whose action folders all lack a readable "ActionID" is not added.
        if (actions.GetCount()) events.SetEventActions(eventId, actions);
    }
    // This must come after the loop, because the loop reads names[i].
    FreeNameArray(names, count);
}

void ReadActionFolders(TConfigStore& store, const WCHAR* folder, TActionList& actions) {
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (!store.EnumSubFolders(folder, names, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        const TStringEx action = JoinFolder(folder, names[i]);
        uint32_t actionId = 0;
        // Only "ActionID" is required; the three values below fall back to defaults.
        if (!store.GetDword(action, kActionIdValue, &actionId)) continue;
        TGuid handler;
        (void)store.GetGuid(action, kHandlerGuidValue, handler);  // the null GUID when missing
        uint32_t value = 0;
        (void)store.GetDword(action, kValueValue, &value);  // 0 when missing
        TStringEx notes;
        (void)store.GetString(action, kNotesValue, notes);  // empty when missing
        // Actions are appended in the order the store lists them, not in the order of the numbers
        // in the folder names.
        actions.AddAction(actionId, *handler.GetGuid(), static_cast<int32_t>(value), notes);
    }
    FreeNameArray(names, count);
}
