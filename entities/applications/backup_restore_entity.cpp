/*
 * Describes the entity's three own fields once, as field groups of a value, a timestamp and a
 * field-mask bit. Streaming, casting, copying and reconciling all delegate to shared level
 * templates that walk this description on top of the TEntity level. The setters mark the field's
 * mask bit and then store the value, leaving its timestamp untouched.
 */
#include "entities/applications/backup_restore_entity.h"

#include "core/field_group.h"

const TFieldGroupLevel<TBackupRestoreEntity>& TBackupRestoreEntity::FieldGroups() {
    using E = TBackupRestoreEntity;
    // The steps below name groups by their index in this array, so reordering the groups changes
    // the stream form.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::ArchiverGuid, &E::ArchiverGuidTimestamp>(TFieldMask::kArchiverGuidField),
        FieldGroup<E, &E::BackupInfo, &E::BackupInfoTimestamp>(TFieldMask::kBackupInfoField),
        FieldGroup<E, &E::RestoreInfo, &E::RestoreInfoTimestamp>(TFieldMask::kRestoreInfoField),
    };
    // ArchiverGuid's timestamp (group 0) does not travel.
    static const TFieldStep form[] = {ValueStep(0), ValueStep(1),     ValueStep(2),
                                      kFlagStep,    TimestampStep(1), TimestampStep(2)};
    // The function-local statics are built on the first call and shared by every later call.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TBackupRestoreEntity::TBackupRestoreEntity(const GUID& guid, uint32_t entityType)
    : TEntity(guid, entityType) {
    // Set after the TEntity constructor has run, so the entity reports this class's id.
    SetClassId(kClassId);
}

bool TBackupRestoreEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TBackupRestoreEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TBackupRestoreEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TBackupRestoreEntity, TEntity>(*this, classId, out);
}

bool TBackupRestoreEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    (void)CopyLevel<TBackupRestoreEntity, TEntity>(*this, src, bStampNow, FieldGroups());  // true either way
    return true;
}

uint32_t TBackupRestoreEntity::Reconcile(const TEntity& other, TEntity& reply) {
    // The template's result is returned unchanged.
    return ReconcileLevel<TBackupRestoreEntity, TEntity>(*this, other, reply, FieldGroups());
}

// Copies only this level's values and timestamps, not the base fields. A new field must be added
// here as well as in FieldGroups.
void TBackupRestoreEntity::AssignOwnFields(const TBackupRestoreEntity& other) {
    ArchiverGuid = other.ArchiverGuid;
    BackupInfo = other.BackupInfo;
    RestoreInfo = other.RestoreInfo;
    ArchiverGuidTimestamp = other.ArchiverGuidTimestamp;
    BackupInfoTimestamp = other.BackupInfoTimestamp;
    RestoreInfoTimestamp = other.RestoreInfoTimestamp;
}

void TBackupRestoreEntity::SetArchiverGuid(const GUID& archiver) {
    // The mask bit is set before the value is stored, and the timestamp is not touched.
    GetFieldMask().SetArchiverGuidField(true);
    ArchiverGuid = archiver;
}

void TBackupRestoreEntity::SetBackupInfo(const TBackupInfo& info) {
    GetFieldMask().SetBackupInfoField(true);
    BackupInfo = info;
}

void TBackupRestoreEntity::SetRestoreInfo(const TRestoreInfo& info) {
    GetFieldMask().SetRestoreInfoField(true);
    RestoreInfo = info;
}
