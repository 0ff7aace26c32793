// The backup and restore information below a folder F. Backup: "BackupSetType", "BackupSetVersion",
// "ArchiverName", "BackupStart", "BackupRangeStart", "BackupRangeEnd" (8-byte ticks), "BackupSize" (8
// bytes) and the encoders as a GUID list in F\EncodersList. Restore: "RestoreStart", "RestoreEnd",
// "RestoreSize" and the archive information in F\ArchiveInfoList: one folder per entry, named by its
// encoder's GUID, holding "EncoderName", "StartDatetime" and "EndDatetime".
#include "entities/applications/backup_info.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kBackupSetTypeValue = u"BackupSetType";
constexpr const WCHAR* kBackupSetVersionValue = u"BackupSetVersion";
constexpr const WCHAR* kArchiverNameValue = u"ArchiverName";
constexpr const WCHAR* kBackupStartValue = u"BackupStart";
constexpr const WCHAR* kBackupRangeStartValue = u"BackupRangeStart";
constexpr const WCHAR* kBackupRangeEndValue = u"BackupRangeEnd";
constexpr const WCHAR* kBackupSizeValue = u"BackupSize";
constexpr const WCHAR* kEncodersListFolder = u"EncodersList";
constexpr const WCHAR* kRestoreStartValue = u"RestoreStart";
constexpr const WCHAR* kRestoreEndValue = u"RestoreEnd";
constexpr const WCHAR* kRestoreSizeValue = u"RestoreSize";
constexpr const WCHAR* kArchiveInfoListFolder = u"ArchiveInfoList";
constexpr const WCHAR* kEncoderNameValue = u"EncoderName";
constexpr const WCHAR* kStartDatetimeValue = u"StartDatetime";
constexpr const WCHAR* kEndDatetimeValue = u"EndDatetime";

}  // namespace

// Loads in place: nothing is cleared first, so values absent from the store keep what the caller's
// info already held, and the result is always true.
bool TEntityConfigSerializer::LoadBackupInfo(TConfigStore& store, const WCHAR* folder, TBackupInfo& info) {
    // What cannot be read keeps its default.
    (void)ReadDword(store, folder, kBackupSetTypeValue, info.BackupSetType);
    (void)ReadDword(store, folder, kBackupSetVersionValue, info.BackupSetVersion);
    (void)store.GetString(folder, kArchiverNameValue, info.ArchiverName);
    (void)GetTimestamp(store, folder, kBackupStartValue, info.BackupStart);
    (void)GetTimestamp(store, folder, kBackupRangeStartValue, info.BackupRangeStart);
    (void)GetTimestamp(store, folder, kBackupRangeEndValue, info.BackupRangeEnd);
    (void)GetQword(store, folder, kBackupSizeValue, info.BackupSize);
    (void)LoadGuidList(info.EncodersList, store, JoinFolder(folder, kEncodersListFolder));  // missing: none
    return true;
}

bool TEntityConfigSerializer::SaveBackupInfo(TConfigStore& store, const WCHAR* folder,
                                             const TBackupInfo& info) {
    // Every value is written unconditionally; a failed write does not stop the others but makes
    // the result false.
    TStoreWrites writes;
    // The set type and version are cast to unsigned dwords for storing.
    writes(store.SetDword(folder, kBackupSetTypeValue, static_cast<uint32_t>(info.BackupSetType)));
    writes(store.SetDword(folder, kBackupSetVersionValue, static_cast<uint32_t>(info.BackupSetVersion)));
    writes(store.SetString(folder, kArchiverNameValue, info.ArchiverName));
    writes(SetTimestamp(store, folder, kBackupStartValue, info.BackupStart));
    writes(SetTimestamp(store, folder, kBackupRangeStartValue, info.BackupRangeStart));
    writes(SetTimestamp(store, folder, kBackupRangeEndValue, info.BackupRangeEnd));
    writes(SetQword(store, folder, kBackupSizeValue, info.BackupSize));
    // The encoders go into their own subfolder as a GUID list, the same place load reads them
    // from.
    writes(SaveGuidList(info.EncodersList, store, JoinFolder(folder, kEncodersListFolder)));
    return writes.Ok();
}

// Always returns true: a missing or partly readable archive list is not reported to the caller.
bool TEntityConfigSerializer::LoadRestoreInfo(TConfigStore& store, const WCHAR* folder, TRestoreInfo& info) {
    (void)GetTimestamp(store, folder, kRestoreStartValue, info.RestoreStart);  // missing: the default
    (void)GetTimestamp(store, folder, kRestoreEndValue, info.RestoreEnd);      // missing: the default
    (void)GetQword(store, folder, kRestoreSizeValue, info.RestoreSize);        // missing: the default
    (void)LoadArchiveInfoList(store, JoinFolder(folder, kArchiveInfoListFolder), info.ArchiveInfoList);
    return true;
}

// Writes the restore values and then rewrites the archive list below the same folder.
bool TEntityConfigSerializer::SaveRestoreInfo(TConfigStore& store, const WCHAR* folder,
                                              const TRestoreInfo& info) {
    TStoreWrites writes;
    writes(SetTimestamp(store, folder, kRestoreStartValue, info.RestoreStart));
    writes(SetTimestamp(store, folder, kRestoreEndValue, info.RestoreEnd));
    writes(SetQword(store, folder, kRestoreSizeValue, info.RestoreSize));
    // The archive list replaces whatever its subfolder held before.
    writes(SaveArchiveInfoList(store, JoinFolder(folder, kArchiveInfoListFolder), info.ArchiveInfoList));
    return writes.Ok();
}

// Loads one entry per GUID-named subfolder; the result is false if any entry missed a value, yet
// every entry is still kept.
bool TEntityConfigSerializer::LoadArchiveInfoList(TConfigStore& store, const WCHAR* folder,
                                                  TArchiveInfoList& list) {
    list.Clear();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    // A folder that cannot be enumerated leaves the cleared list empty and returns true.
    if (!store.EnumSubFolders(folder, names, &count)) return true;
    bool valuesRead = true;
    for (uint32_t i = 0; i < count; ++i) {
        TGuid encoder(names[i]);
        // Subfolder names that do not parse to a non-null GUID are skipped and do not affect the
        // result.
        if (encoder.IsNull()) continue;
        // The entry's path is rebuilt from the parsed GUID's string rather than the raw folder
        // name, so reads go to the name ToString produces.
        const TStringEx entryFolder = JoinFolder(folder, encoder.ToString());
        auto entry = std::make_unique<TArchiveInfo>();
        entry->EncoderGuid = encoder;
        // The read comes before && so it always runs: if EncoderName fails, valuesRead turns false
        // but both timestamps are still read.
        valuesRead = store.GetString(entryFolder, kEncoderNameValue, entry->EncoderName) && valuesRead;
        valuesRead =
            GetTimestamp(store, entryFolder, kStartDatetimeValue, entry->StartDatetime) && valuesRead;
        valuesRead = GetTimestamp(store, entryFolder, kEndDatetimeValue, entry->EndDatetime) && valuesRead;
        // An entry is appended even when some of its values failed; those keep what a fresh
        // TArchiveInfo holds.
        list.Append(std::move(entry));
    }
    FreeNameArray(names, count);
    return valuesRead;
}

bool TEntityConfigSerializer::SaveArchiveInfoList(TConfigStore& store, const WCHAR* folder,
                                                  const TArchiveInfoList& list) {
    // The list folder is deleted first so entries removed since the last save leave no folder
    // behind.
    TStoreWrites writes(store.DeleteFolder(folder));
    // An entry of the null GUID has no folder (a load could not name it); of entries of one encoder the
    // last is written.
    for (const TArchiveInfo* entry :
         LastOfEachFolder(list.GetItems(), [](const TArchiveInfo& e) { return e.EncoderGuid; })) {
        if (entry->EncoderGuid.IsNull()) continue;
        TGuid encoder = entry->EncoderGuid;
        // A folder that cannot be created ends the save at once with false; later entries are not
        // written.
        if (!writes(store.CreateFolder(folder, encoder))) return false;
        const TStringEx entryFolder = JoinFolder(folder, encoder.ToString());
        writes(store.SetString(entryFolder, kEncoderNameValue, entry->EncoderName));
        writes(SetTimestamp(store, entryFolder, kStartDatetimeValue, entry->StartDatetime));
        writes(SetTimestamp(store, entryFolder, kEndDatetimeValue, entry->EndDatetime));
    }
    return writes.Ok();
}
