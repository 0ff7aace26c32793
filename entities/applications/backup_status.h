// TBackupStatus: how an application's last backup went and when the next is due (the application's
// BackupStatus group). A value member without class id. One thread at a time.
#pragma once

#include <cstdint>

#include "core/date_time.h"

class TTypedStream;

class TBackupStatus {
public:
    // LastBackupSize (tag 16), LastBackupEventType (tag 3), LastBackupEventValue (tag 6),
    // BackupInProgress (tag 12), then LastUpdate, LastBackupStart, LastBackupEnd, CurrentBackupStart and
    // NextBackupDate. Flags unused; true. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TBackupStatus&) const = default;

    TDateTime LastUpdate;
    TDateTime LastBackupStart;
    TDateTime LastBackupEnd;
    uint64_t LastBackupSize = 0;
    uint32_t LastBackupEventType = 0;
    int32_t LastBackupEventValue = -1;
    bool BackupInProgress = false;
    TDateTime CurrentBackupStart;
    TDateTime NextBackupDate;
};
