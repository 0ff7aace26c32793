/*
 * Streams a backup set and a restore field by field, in an order set here rather than by member
 * layout. Backup sets are compared field by field, with the archiver name compared through Equals.
 */
#include "entities/applications/backup_info.h"

#include "core/stream_field.h"

bool TBackupInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, BackupSetType, bWrite, 0);
    StreamField(stream, BackupSetVersion, bWrite, 0);
    StreamField(stream, ArchiverName, bWrite, 0);
    // BackupSize travels fourth, before the three dates, although it is declared after them.
    StreamField(stream, BackupSize, bWrite, 0);
    StreamField(stream, BackupStart, bWrite, 0);
    StreamField(stream, BackupRangeStart, bWrite, 0);
    StreamField(stream, BackupRangeEnd, bWrite, 0);
    StreamField(stream, EncodersList, bWrite, 0);
    return true;
}

bool TBackupInfo::operator==(const TBackupInfo& other) const {
    return BackupSetType == other.BackupSetType && BackupSetVersion == other.BackupSetVersion &&
           ArchiverName.Equals(other.ArchiverName) && BackupStart == other.BackupStart &&
           BackupRangeStart == other.BackupRangeStart && BackupRangeEnd == other.BackupRangeEnd &&
           BackupSize == other.BackupSize && EncodersList == other.EncodersList;
}

// RestoreSize comes first and the archive list last. The hostile-count test builds its message in
// this same order.
bool TRestoreInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, RestoreSize, bWrite, 0);
    StreamField(stream, RestoreStart, bWrite, 0);
    StreamField(stream, RestoreEnd, bWrite, 0);
    StreamField(stream, ArchiveInfoList, bWrite, 0);
    return true;
}
