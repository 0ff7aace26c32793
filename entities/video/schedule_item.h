// TScheduleItem (class id 77): one period of a recording schedule: always, every day, on chosen weekdays
// or on one date, between a start and a stop time of day, with a recording mode and a compression. Items
// live in a TScheduleList (a video device's archiving settings) or alone in an archive schedule entity;
// the Guid tells the items of a list apart. It travels only inside its owner (no factory builds it).
//
// Times of day are kept as UTC date-times whose hour and minute count; they were converted from local
// time with the offset of their own date, so a moment in the other daylight-saving season is compared
// with the hour moved by the zone's daylight bias (see IsActiveAt). A record: its fields are the
// interface. One thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/date_time.h"
#include "core/streamable.h"
#include "entities/video/video_compression.h"
#include "platform/base/types.h"

class TScheduleItem : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassScheduleItem;
    // PeriodType values.
    static constexpr uint8_t kAlways = 0;
    static constexpr uint8_t kDaily = 1;
    static constexpr uint8_t kWeekly = 2;   // on the weekdays of Weekly
    static constexpr uint8_t kOneDate = 3;  // on PonctualDate

    // The null GUID, 08:00 to 16:00 every day, archive mode 2, the default archive compression.
    TScheduleItem();
    TScheduleItem(const TScheduleItem& other) = default;
    TScheduleItem& operator=(const TScheduleItem& other) = default;
    ~TScheduleItem() override = default;

    // Guid (tag 8); the ticks of StartTime and StopTime (tag 7); PeriodType, Weekly (tag 1); the ticks of
    // PonctualDate (tag 7); ArchiveMode (tag 1); the compression. A read makes the date-times valid. True;
    // malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    void SetStartTime(TDateTime utc) { StartTime = utc; }
    void SetStopTime(TDateTime utc) { StopTime = utc; }
    // The hour, minute and second of local, on 2000-01-01, converted to UTC.
    void SetStartTimeLocal(TDateTime local);
    void SetStopTimeLocal(TDateTime local);
    // An always-item runs from 1601-01-01 00:00 to 23:59; any other item's time converted to local time.
    TDateTime GetStartTimeLocal() const;
    TDateTime GetStopTimeLocal() const;

    // Ranges of times of day written hour x 100 + minute; a start after its stop runs past midnight.
    // Ranges that only touch do not overlap.
    static bool RangesOverlap(int a1, int a2, int b1, int b2);
    // Whether the two items would govern one moment: never for the same Guid, different period types or
    // a period type above kOneDate; always for two always-items; otherwise their times of day overlap
    // (weekly items sharing a weekday, one-date items on the same day of the year).
    bool Overlaps(const TScheduleItem& other) const;
    // Whether the item governs the UTC moment t. The daylight-saving season of the current local date
    // decides the correction of the stored times of day.
    bool IsActiveAt(const TDateTime& t) const;
    // The day a one-date item ends: the day after PonctualDate when the stored stop time falls on a later
    // UTC day than local midnight does, else PonctualDate's own day (at 00:00).
    TDateTime GetEndDate() const;

    GUID Guid = GUID_NULL;
    TDateTime StartTime;
    TDateTime StopTime;
    uint8_t PeriodType = kDaily;
    // Bit d - 1 for weekday d of TDateTime::GetDayOfWeek (1 Sunday ... 7 Saturday).
    uint8_t Weekly = 0;
    TDateTime PonctualDate;
    uint8_t ArchiveMode = 2;
    TVideoCompression Compression;
};
