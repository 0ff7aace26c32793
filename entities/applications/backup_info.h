// TBackupInfo: one backup set of an archiver (kind and version, the archiver's name, when it was made, the
// archived period it covers, its size and the encoders it covers); TRestoreInfo: a restore (when it ran,
// its size and, per encoder, the period brought back). Value members of the backup and restore entity,
// without class id. One thread at a time.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/guid_list.h"
#include "core/string_ex.h"
#include "entities/applications/archive_info.h"

class TBackupInfo {
public:
    // BackupSetType, BackupSetVersion (tag 6 each), ArchiverName (tag 15), BackupSize (tag 16),
    // BackupStart, BackupRangeStart, BackupRangeEnd, EncodersList. Flags unused; true. Malformed input
    // throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // Every field equal; a null and an empty name are equal.
    bool operator==(const TBackupInfo& other) const;

    int32_t BackupSetType = 0;
    int32_t BackupSetVersion = 0;
    TStringEx ArchiverName;
    TDateTime BackupStart;
    // The archived period covered.
    TDateTime BackupRangeStart;
    TDateTime BackupRangeEnd;
    uint64_t BackupSize = 0;
    TGuidList EncodersList;
};

class TRestoreInfo {
public:
    // RestoreSize (tag 16), RestoreStart, RestoreEnd, ArchiveInfoList. Flags unused; true. Malformed input
    // throws (the list then empty).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // Every field equal, the archive entries by value.
    bool operator==(const TRestoreInfo&) const = default;

    TDateTime RestoreStart;
    TDateTime RestoreEnd;
    uint64_t RestoreSize = 0;
    TArchiveInfoList ArchiveInfoList;
};
