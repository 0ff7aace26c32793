// TBackupRestoreEntity (class id 32, entity type 27): a backup and a restore of one archiver's archive:
// the archiver, the backup set (TBackupInfo) and the restore (TRestoreInfo).
//
// Stream form of this level: ArchiverGuid (tag 8), BackupInfo, RestoreInfo, each when present, this
// level's with-timestamps flag, then the timestamps of BackupInfo and RestoreInfo. ArchiverGuid's
// timestamp does not travel: a reader keeps its own.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "entities/applications/backup_info.h"

class TBackupRestoreEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassBackupRestoreEntity;
    static constexpr uint32_t kEntityType = 27;

    // Default members, zero timestamps; none of this level's groups present.
    explicit TBackupRestoreEntity(const GUID& guid, uint32_t entityType = kEntityType);
    ~TBackupRestoreEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // ArchiverGuid, BackupInfo, RestoreInfo and their three timestamps; the header and the presence bits
    // stay as they are.
    void AssignOwnFields(const TBackupRestoreEntity& other);

    const GUID& GetArchiverGuid() const { return ArchiverGuid; }
    const TBackupInfo& GetBackupInfo() const { return BackupInfo; }
    const TRestoreInfo& GetRestoreInfo() const { return RestoreInfo; }
    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetArchiverGuid(const GUID& archiver);
    void SetBackupInfo(const TBackupInfo& info);
    void SetRestoreInfo(const TRestoreInfo& info);

    const TDateTime& GetArchiverGuidTimestamp() const { return ArchiverGuidTimestamp; }
    const TDateTime& GetBackupInfoTimestamp() const { return BackupInfoTimestamp; }
    const TDateTime& GetRestoreInfoTimestamp() const { return RestoreInfoTimestamp; }
    void SetArchiverGuidTimestamp(TDateTime t) { ArchiverGuidTimestamp = t; }
    void SetBackupInfoTimestamp(TDateTime t) { BackupInfoTimestamp = t; }
    void SetRestoreInfoTimestamp(TDateTime t) { RestoreInfoTimestamp = t; }

protected:
    GUID ArchiverGuid = GUID_NULL;
    TBackupInfo BackupInfo;
    TRestoreInfo RestoreInfo;
    TDateTime ArchiverGuidTimestamp;
    TDateTime BackupInfoTimestamp;
    TDateTime RestoreInfoTimestamp;

private:
    static const TFieldGroupLevel<TBackupRestoreEntity>& FieldGroups();
};
