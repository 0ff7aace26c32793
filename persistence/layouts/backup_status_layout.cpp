// The backup status below a folder: "LastUpdate", "LastBackupStart", "LastBackupEnd" (8-byte ticks),
// "LastBackupSize" (8 bytes), "LastBackupEventType", "LastBackupEventValue", "BackupInProgress",
// "CurrentBackupStart" and "NextBackupDate".
#include "entities/applications/backup_status.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// These are the value names that Load and Save share below the status folder; renaming one moves
// where that field lives.
constexpr const WCHAR* kLastUpdateValue = u"LastUpdate";
constexpr const WCHAR* kLastBackupStartValue = u"LastBackupStart";
constexpr const WCHAR* kLastBackupEndValue = u"LastBackupEnd";
constexpr const WCHAR* kLastBackupSizeValue = u"LastBackupSize";
constexpr const WCHAR* kLastBackupEventTypeValue = u"LastBackupEventType";
constexpr const WCHAR* kLastBackupEventValueValue = u"LastBackupEventValue";
constexpr const WCHAR* kBackupInProgressValue = u"BackupInProgress";
constexpr const WCHAR* kCurrentBackupStartValue = u"CurrentBackupStart";
constexpr const WCHAR* kNextBackupDateValue = u"NextBackupDate";

}  // namespace

bool TEntityConfigSerializer::LoadBackupStatus(TConfigStore& store, const WCHAR* folder,
                                               TBackupStatus& status) {
    TStoreWrites reads;  // every value read
    // reads collects each answer, so later values still load after a missing one.
    reads(GetTimestamp(store, folder, kLastUpdateValue, status.LastUpdate));
    reads(GetTimestamp(store, folder, kLastBackupStartValue, status.LastBackupStart));
    reads(GetTimestamp(store, folder, kLastBackupEndValue, status.LastBackupEnd));
    // The size is an 8-byte value, read with GetQword rather than as a dword.
    reads(GetQword(store, folder, kLastBackupSizeValue, status.LastBackupSize));
    // The event type is read straight into its unsigned field.
    reads(store.GetDword(folder, kLastBackupEventTypeValue, &status.LastBackupEventType));
    uint32_t eventValue = 0;
    // The signed event value goes through a local dword and is set only when reads passes on a
    // true answer, so a stored 0xFFFFFFFF becomes -1.
    if (reads(store.GetDword(folder, kLastBackupEventValueValue, &eventValue)))
        status.LastBackupEventValue = static_cast<int32_t>(eventValue);
    // The flag is stored as a dword holding 1 or 0, as SaveBackupStatus writes it.
    reads(GetFlag(store, folder, kBackupInProgressValue, status.BackupInProgress));
    reads(GetTimestamp(store, folder, kCurrentBackupStartValue, status.CurrentBackupStart));
    reads(GetTimestamp(store, folder, kNextBackupDateValue, status.NextBackupDate));
    return reads.Ok();
}

bool TEntityConfigSerializer::SaveBackupStatus(TConfigStore& store, const WCHAR* folder,
                                               const TBackupStatus& status) {
    TStoreWrites writes;
    writes(SetTimestamp(store, folder, kLastUpdateValue, status.LastUpdate));
    writes(SetTimestamp(store, folder, kLastBackupStartValue, status.LastBackupStart));
    writes(SetTimestamp(store, folder, kLastBackupEndValue, status.LastBackupEnd));
    // Written as 8 bytes to match GetQword on load.
    writes(SetQword(store, folder, kLastBackupSizeValue, status.LastBackupSize));
    writes(store.SetDword(folder, kLastBackupEventTypeValue, status.LastBackupEventType));
    // The bit pattern of the signed event value is stored, so the load's int32_t cast restores it:
    // -1 goes out as 0xFFFFFFFF and comes back as -1.
    writes(store.SetDword(folder, kLastBackupEventValueValue,
                          static_cast<uint32_t>(status.LastBackupEventValue)));
    writes(store.SetDword(folder, kBackupInProgressValue, status.BackupInProgress ? 1 : 0));
    writes(SetTimestamp(store, folder, kCurrentBackupStartValue, status.CurrentBackupStart));
    writes(SetTimestamp(store, folder, kNextBackupDateValue, status.NextBackupDate));
    return writes.Ok();
}
