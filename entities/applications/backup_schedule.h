// TBackupSchedule: when and how an application's archive is backed up (the application's Backup group),
// also kept in the database's global store for the schedule that belongs to no entity. A value member
// without class id: it travels only inside its owner. One thread at a time.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/guid_list.h"

class TTypedStream;

class TBackupSchedule {
public:
    // One hour after the date-time origin: the default backup time of day.
    static constexpr int64_t kDefaultTimeTicks = 36'000'000'000;

    TBackupSchedule() { Time.ticks = kDefaultTimeTicks; }

    // Occurence, Days, LogType (tag 6 each), VerifyData, Restrict (tag 12), Type (tag 6), ArchivePlayer
    // (tag 12), Time, then the encoder list: not the declaration order. Flags unused; true. Malformed
    // input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TBackupSchedule&) const = default;

    int32_t Type = 1;
    int32_t Occurence = 1;
    int32_t Days = 1;
    TDateTime Time;
    // The encoders whose archives the backup covers.
    TGuidList EncoderList;
    int32_t LogType = 0;
    bool VerifyData = false;
    bool Restrict = false;
    bool ArchivePlayer = false;
};
