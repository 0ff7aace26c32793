/*
 * Gives the archiving settings their defaults and their stream, and picks the compression to
 * record with at a given moment. Both configured compressions start as the default archive
 * compression. Stream writes the numbers, then the flags, then the schedule and both compressions.
 * GetCompressionAt asks the schedule for the item active at the moment, then may swap in a
 * configured compression that keeps the item's format.
 */
#include "entities/video/archiving_settings.h"

#include "core/stream_field.h"

TArchivingSettings::TArchivingSettings()
    : TStreamable(kClassId),
      ManualCompressionConfig(DefaultArchiveCompression()),
      MotionCompressionConfig(DefaultArchiveCompression()) {}

bool TArchivingSettings::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, VideoFileLen, bWrite, 0);
    StreamField(stream, MinFreeSpace, bWrite, 0);
    StreamField(stream, KeepFileFor, bWrite, 0);
    StreamField(stream, BeginArchiveBuffer, bWrite, 0);
    StreamField(stream, EndArchiveBuffer, bWrite, 0);
    StreamField(stream, EnableLifeTime, bWrite, 0);
    StreamField(stream, SameAsViewing, bWrite, 0);
    StreamField(stream, RecordAudio, bWrite, 0);
    StreamField(stream, ManualCompression, bWrite, 0);
    StreamField(stream, MotionCompression, bWrite, 0);
    // Each result is taken before they are combined, so a false from the schedule still streams
    // both compressions and the stream stays in step.
    const bool schedule = ScheduleList.Stream(stream, bWrite, 0);
    const bool manual = ManualCompressionConfig.Stream(stream, bWrite, 0);
    const bool motion = MotionCompressionConfig.Stream(stream, bWrite, 0);
    return schedule && manual && motion;
}

std::optional<TVideoCompression> TArchivingSettings::GetCompressionAt(uint32_t kind, const TDateTime& t,
                                                                      bool useConfigured) const {
    const TScheduleItem* active = ScheduleList.FindActiveItem(t);
    if (!active) return std::nullopt;
    const TVideoCompression* configured = nullptr;
    // The two kinds exclude each other, so at most one branch applies. Any other kind falls
    // through to the active item's compression.
    if (kind == kMotionRecording && (MotionCompression || useConfigured))
        configured = &MotionCompressionConfig;
    if (kind == kManualRecording && (ManualCompression || useConfigured))
        configured = &ManualCompressionConfig;
    if (!configured) return active->Compression;
    TVideoCompression result = *configured;
    // Only the format comes from the schedule; every other setting comes from the configured
    // compression.
    result.SetFormat(active->Compression.GetFormat());
    return result;
}
