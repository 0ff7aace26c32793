// The backup and restore record's store, on top of the header: "ArchiverGuid" (GUID text), the backup
// information in folder "BackupInfo" and the restore information in folder "RestoreInfo"
// (backup_info_layout.cpp), each with its companion timestamp at the root.
#include "entities/applications/backup_restore_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kArchiverGuidValue = u"ArchiverGuid";
constexpr const WCHAR* kArchiverGuidTimestamp = u"ArchiverGuidTimestamp";
constexpr const WCHAR* kBackupInfoFolder = u"BackupInfo";
constexpr const WCHAR* kBackupInfoTimestamp = u"BackupInfoTimestamp";
constexpr const WCHAR* kRestoreInfoFolder = u"RestoreInfo";
constexpr const WCHAR* kRestoreInfoTimestamp = u"RestoreInfoTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadBackupRestore(TConfigStore& store, TBackupRestoreEntity& entity) {
    const bool header = LoadEntity(store, entity);
    (void)ReadGuidInto(store, nullptr, kArchiverGuidValue, entity,
                       &TBackupRestoreEntity::SetArchiverGuid);  // if read
    ReadTimestamp(store, kArchiverGuidTimestamp, entity, &TBackupRestoreEntity::SetArchiverGuidTimestamp);
    // Each is read into a default object, and taken when its load answers true.
    if (TBackupInfo backup; LoadBackupInfo(store, kBackupInfoFolder, backup)) entity.SetBackupInfo(backup);
    ReadTimestamp(store, kBackupInfoTimestamp, entity, &TBackupRestoreEntity::SetBackupInfoTimestamp);
    if (TRestoreInfo restore; LoadRestoreInfo(store, kRestoreInfoFolder, restore))
        entity.SetRestoreInfo(restore);
    ReadTimestamp(store, kRestoreInfoTimestamp, entity, &TBackupRestoreEntity::SetRestoreInfoTimestamp);
    return header;
}

bool TEntityConfigSerializer::SaveBackupRestore(TConfigStore& store, const TBackupRestoreEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    TStoreWrites writes(SaveEntity(store, entity));
    if (mask.HasArchiverGuidField()) {
        writes(store.SetGuid(nullptr, kArchiverGuidValue, entity.GetArchiverGuid()));
        writes(SetTimestamp(store, nullptr, kArchiverGuidTimestamp, entity.GetArchiverGuidTimestamp()));
    }
    if (mask.HasBackupInfoField()) {
        writes(SaveBackupInfo(store, kBackupInfoFolder, entity.GetBackupInfo()));
        writes(SetTimestamp(store, nullptr, kBackupInfoTimestamp, entity.GetBackupInfoTimestamp()));
    }
    if (mask.HasRestoreInfoField()) {
        writes(SaveRestoreInfo(store, kRestoreInfoFolder, entity.GetRestoreInfo()));
        writes(SetTimestamp(store, nullptr, kRestoreInfoTimestamp, entity.GetRestoreInfoTimestamp()));
    }
    return writes.Ok();
}
