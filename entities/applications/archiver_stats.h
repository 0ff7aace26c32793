// TArchiverStats: how an archiving application is doing (the application's ArchiverStats group): encoder
// and decoder counts, estimated bandwidth, a duration and one entry per disk. A value member without
// class id. One thread at a time.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/time_span.h"
#include "entities/applications/disk_stats.h"

class TArchiverStats {
public:
    // The four counts (tag 6 each), BandwidthEstimation (tag 3), LastUpdate, the disk list, DurationStart,
    // DurationStop, TotalDuration. Flags unused; true. Malformed input throws (the disk list then empty).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // Every field equal, dates by status and ticks, disks by value.
    bool operator==(const TArchiverStats&) const = default;

    TDateTime LastUpdate;
    TDiskStatsList DiskStatsList;
    TDateTime DurationStart;
    TDateTime DurationStop;
    TTimeSpan TotalDuration;
    int32_t LiveEncoders = 0;
    int32_t ArchivingEncoders = 0;
    int32_t ArchivedEncoders = 0;
    int32_t LiveDecoders = 0;
    uint32_t BandwidthEstimation = 0;
};
