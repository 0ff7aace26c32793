// TArchivingSettings (class id 68): how a video device records: file length and lifetime, free space
// kept, the buffers before and after an event, whether audio is recorded, the recording schedule, and two
// configured compressions that may replace the schedule's compression for manual and for motion-triggered
// recording. It travels only inside its device (no factory builds it). A record: its fields are the
// interface. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "core/class_ids.h"
#include "core/streamable.h"
#include "entities/video/schedule_list.h"
#include "entities/video/video_compression.h"

class TArchivingSettings : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassArchivingSettings;
    // Recording kinds of GetCompressionAt.
    static constexpr uint32_t kManualRecording = 1;
    static constexpr uint32_t kMotionRecording = 2;

    // The default numbers, both compressions the default archive compression, no schedule.
    TArchivingSettings();
    TArchivingSettings(const TArchivingSettings& other) = default;
    TArchivingSettings& operator=(const TArchivingSettings& other) = default;
    ~TArchivingSettings() override = default;

    // VideoFileLen, MinFreeSpace, KeepFileFor, BeginArchiveBuffer, EndArchiveBuffer (tag 3; not the
    // declaration order); the five flags (tag 12); the schedule list, ManualCompressionConfig,
    // MotionCompressionConfig. True when the three members streamed; malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    // The compression to record with at the UTC moment t: none when no schedule item is active. For
    // motion-triggered (manual) recording with MotionCompression (ManualCompression) set, or when
    // useConfigured is set, a copy of the configured compression carrying the active item's Format;
    // otherwise the active item's compression. The settings do not change.
    std::optional<TVideoCompression> GetCompressionAt(uint32_t kind, const TDateTime& t,
                                                      bool useConfigured) const;

    uint32_t VideoFileLen = 300;
    uint32_t KeepFileFor = 5;
    uint32_t MinFreeSpace = 500;
    uint32_t BeginArchiveBuffer = 4000;
    uint32_t EndArchiveBuffer = 10000;
    bool EnableLifeTime = true;
    bool SameAsViewing = true;
    bool RecordAudio = false;
    // Whether the configured compressions replace the schedule's for manual and motion recording.
    bool ManualCompression = false;
    bool MotionCompression = false;
    TVideoCompression ManualCompressionConfig;
    TVideoCompression MotionCompressionConfig;
    TScheduleList ScheduleList;
};
