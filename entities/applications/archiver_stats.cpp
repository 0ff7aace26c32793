/*
 * Writes or reads the archiver statistics in a fixed order: the four counts, the bandwidth
 * estimate, LastUpdate, the disk list and then the three duration fields.
 */
#include "entities/applications/archiver_stats.h"

#include "core/stream_field.h"

bool TArchiverStats::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // The initializer list, not the declaration order, fixes the order of the four counts on the
    // stream.
    for (int32_t* count : {&LiveEncoders, &ArchivingEncoders, &ArchivedEncoders, &LiveDecoders})
        StreamField(stream, *count, bWrite, 0);
    StreamField(stream, BandwidthEstimation, bWrite, 0);
    StreamField(stream, LastUpdate, bWrite, 0);
    StreamField(stream, DiskStatsList, bWrite, 0);
    StreamField(stream, DurationStart, bWrite, 0);
    StreamField(stream, DurationStop, bWrite, 0);
    StreamField(stream, TotalDuration, bWrite, 0);
    return true;
}
