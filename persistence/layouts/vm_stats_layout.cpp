// The script and keyboard status below a folder: "ScriptStatus" with one folder per script numbered from
// 0 ("ScriptID", "StartTime" (8-byte ticks), "CurrentStep", "InstanceID"), and "KeyboardStatus" with one
// folder per keyboard numbered from 0 ("Guid", "Connected", "BytesReceived"). LastUpdate is not stored.
#include "entities/applications/vm_stats.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// Names of the two list folders and of the values in each item folder; load and save share them,
// so renaming one changes the stored layout for both.
constexpr const WCHAR* kScriptStatusFolder = u"ScriptStatus";
constexpr const WCHAR* kKeyboardStatusFolder = u"KeyboardStatus";
constexpr const WCHAR* kScriptIDValue = u"ScriptID";
constexpr const WCHAR* kStartTimeValue = u"StartTime";
constexpr const WCHAR* kCurrentStepValue = u"CurrentStep";
constexpr const WCHAR* kInstanceIDValue = u"InstanceID";
constexpr const WCHAR* kGuidValue = u"Guid";
constexpr const WCHAR* kConnectedValue = u"Connected";
constexpr const WCHAR* kBytesReceivedValue = u"BytesReceived";

// Deletes the list folder's item folders one by one (the folder itself stays).
void DeleteItems(TConfigStore& store, const WCHAR* list, TStoreWrites& writes) {
    // These stay null and zero when enumeration fails, and FreeNameArray is called on both paths.
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store.EnumSubFolders(list, names, &count)) {
        // Each deletion's result goes into writes, so a failed delete counts against the save's
        // result.
        for (uint32_t i = 0; i < count; ++i) writes(store.DeleteFolder(JoinFolder(list, names[i])));
    }
    FreeNameArray(names, count);
}

}  // namespace

bool TEntityConfigSerializer::LoadVMStats(TConfigStore& store, const WCHAR* folder, TVMStats& stats) {
    // This turns false only when a keyboard's "Connected" value is missing; every other unreadable
    // value silently keeps its default.
    bool complete = true;
    std::vector<TNumberedFolder> items;
    // The lists are cleared before reading, so a load replaces earlier items instead of appending
    // to them.
    stats.ClearScriptStatus();
    (void)NumberedSubFolders(store, JoinFolder(folder, kScriptStatusFolder),
                             items);  // none without the folder
    for (const TNumberedFolder& item : items) {
        TScriptStatus script;  // what cannot be read keeps its default
        (void)store.GetDword(item.path, kScriptIDValue, &script.ScriptID);
        (void)GetTimestamp(store, item.path, kStartTimeValue, script.StartTime);
        (void)store.GetDword(item.path, kCurrentStepValue, &script.CurrentStep);
        (void)store.GetDword(item.path, kInstanceIDValue, &script.InstanceID);
        stats.AddScriptStatus(script);
    }
    stats.ClearKeyboardStatus();
    (void)NumberedSubFolders(store, JoinFolder(folder, kKeyboardStatusFolder),
                             items);  // none without the folder
    for (const TNumberedFolder& item : items) {
        TKeyboardStatus keyboard;
        (void)store.GetGuid(item.path, kGuidValue, keyboard.Guid);  // the null GUID when missing
        uint32_t connected = 0;
        // "Connected" is stored as an unsigned dword and cast to int32_t, so a stored 0xFFFFFFFF
        // reads back as -1; the save casts it back the same way.
        if (store.GetDword(item.path, kConnectedValue, &connected))
            keyboard.Connected = static_cast<int32_t>(connected);
        else
            complete = false;
        (void)store.GetDword(item.path, kBytesReceivedValue, &keyboard.BytesReceived);
        stats.AddKeyboardStatus(keyboard);
    }
    return complete;
}

bool TEntityConfigSerializer::SaveVMStats(TConfigStore& store, const WCHAR* folder, const TVMStats& stats) {
    TStoreWrites writes;
    const TStringEx scripts = JoinFolder(folder, kScriptStatusFolder);
    // Old item folders are removed first so that a shorter list leaves nothing behind: saving two
    // scripts over three would otherwise keep folder 2.
    DeleteItems(store, scripts, writes);
    // Numbering starts at 0 for each list, matching the numbered folders the load reads back in
    // order.
    uint32_t number = 0;
    for (const TScriptStatus& script : stats.GetScriptStatus()) {
        const TStringEx path = NumberedFolder(scripts, number++);
        writes(store.CreateFolder(nullptr, path));
        writes(store.SetDword(path, kScriptIDValue, script.ScriptID));
        writes(SetTimestamp(store, path, kStartTimeValue, script.StartTime));
        writes(store.SetDword(path, kCurrentStepValue, script.CurrentStep));
        writes(store.SetDword(path, kInstanceIDValue, script.InstanceID));
    }
    const TStringEx keyboards = JoinFolder(folder, kKeyboardStatusFolder);
    DeleteItems(store, keyboards, writes);
    // The counter restarts here for the keyboard list.
    number = 0;
    for (const TKeyboardStatus& keyboard : stats.GetKeyboardStatus()) {
        const TStringEx path = NumberedFolder(keyboards, number++);
        writes(store.CreateFolder(nullptr, path));
        writes(store.SetGuid(path, kGuidValue, keyboard.Guid));
        writes(store.SetDword(path, kConnectedValue, static_cast<uint32_t>(keyboard.Connected)));
        writes(store.SetDword(path, kBytesReceivedValue, keyboard.BytesReceived));
    }
    // This reports every result collected in writes, including the deletions, so a single failed
    // step makes the save return false.
    return writes.Ok();
}
