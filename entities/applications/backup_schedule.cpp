/*
 * Reads or writes a backup schedule field by field through StreamField, in a fixed order that
 * differs from the order in which the fields are declared.
 */
#include "entities/applications/backup_schedule.h"

#include "core/stream_field.h"

// Moving any of these calls changes the byte form, so streams written in this order would read
// into the wrong fields.
bool TBackupSchedule::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Occurence, bWrite, 0);
    StreamField(stream, Days, bWrite, 0);
    StreamField(stream, LogType, bWrite, 0);
    StreamField(stream, VerifyData, bWrite, 0);
    StreamField(stream, Restrict, bWrite, 0);
    StreamField(stream, Type, bWrite, 0);
    StreamField(stream, ArchivePlayer, bWrite, 0);
    StreamField(stream, Time, bWrite, 0);
    StreamField(stream, EncoderList, bWrite, 0);
    return true;
}
