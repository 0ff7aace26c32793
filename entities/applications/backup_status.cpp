/*
 * Reads or writes a backup status: four scalars first, then five dates, each through StreamField.
 */
#include "entities/applications/backup_status.h"

#include "core/stream_field.h"

bool TBackupStatus::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, LastBackupSize, bWrite, 0);
    StreamField(stream, LastBackupEventType, bWrite, 0);
    StreamField(stream, LastBackupEventValue, bWrite, 0);
    StreamField(stream, BackupInProgress, bWrite, 0);
    // The five dates go through a single loop over their addresses, so their order is the order of
    // this list.
    for (TDateTime* date :
         {&LastUpdate, &LastBackupStart, &LastBackupEnd, &CurrentBackupStart, &NextBackupDate})
        StreamField(stream, *date, bWrite, 0);
    return true;
}
