/*
 * Implements streaming, local-to-UTC conversion of times of day, and the overlap and activity
 * tests that a schedule list uses to find conflicts and the governing item. Times of day are
 * compared as integers, hour × 100 + minute, and a range whose start exceeds its stop wraps past
 * midnight. IsActiveAt first shifts the stored start and stop hours when today's daylight-saving
 * season differs from that of their stored dates, then tests t by period type. GetEndDate lets a
 * one-date item whose UTC stop falls on the next day count that day as well.
 */
#include "entities/video/schedule_item.h"

#include "core/stream_field.h"
#include "entities/values/daylight_saving.h"

namespace {

// Packs a time of day as hour × 100 + minute, so 08:30 gives 830. Seconds are dropped, so 16:00:59
// compares equal to a 16:00 stop.
int TimeOfDay(int hour, int minute) {
    return hour * 100 + minute;
}
int TimeOfDay(const TDateTime& t) {
    return TimeOfDay(t.GetHour(), t.GetMinute());
}

// A stored time of day as it reads in the season of today's local date. The wrap is judged on the hour
// as stored.
int SeasonalTimeOfDay(const TDateTime& stored, bool todayInDaylight) {
    // Only the hour moves, by the daylight bias, and only when the stored date's season differs
    // from today's. Moved into summer, hour 0 becomes 23, and moved into winter, hour 23 becomes
    // 0. Both stay on the same day, so 00:10 stored in winter reads as 23:10 in summer.
    int hour = stored.GetHour();
    if (stored.IsDaylightSavingDay() != todayInDaylight) {
        const int bias = DaylightBiasHours();
        if (todayInDaylight)
            hour = hour == 0 ? 23 : hour + bias;
        else
            hour = hour >= 23 ? 0 : hour - bias;
    }
    return TimeOfDay(hour, stored.GetMinute());
}

// x within [a, b], or, for a range past midnight, from a on or up to b.
bool WithinRange(int a, int b, int x) {
    // Both ends count. With a = 2200 and b = 200, both 2300 and 100 are within the range and 1200
    // is not.
    return a > b ? x >= a || x <= b : a <= x && x <= b;
}

TDateTime DayOf(const TDateTime& t) {
    return TDateTime(t.GetYear(), t.GetMonth(), t.GetDay());
}

}  // namespace

TScheduleItem::TScheduleItem()
    : TStreamable(kClassId),
      StartTime(1601, 1, 1, 8),
      StopTime(1601, 1, 1, 16),
      Compression(DefaultArchiveCompression()) {}

bool TScheduleItem::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Guid, bWrite, 0);
    StreamField(stream, StartTime, bWrite, 0);
    StreamField(stream, StopTime, bWrite, 0);
    StreamField(stream, PeriodType, bWrite, 0);
    StreamField(stream, Weekly, bWrite, 0);
    StreamField(stream, PonctualDate, bWrite, 0);
    StreamField(stream, ArchiveMode, bWrite, 0);
    Compression.Stream(stream, bWrite, 0);
    return true;
}

void TScheduleItem::SetStartTimeLocal(TDateTime local) {
    // The date is pinned to 2000-01-01, so that date's offset is always used. In Central Europe,
    // 08:30:15 set in July stores as 07:30:15 UTC, and 00:10 stores as 23:10 on 1999-12-31.
    StartTime = TDateTime(2000, 1, 1, local.GetHour(), local.GetMinute(), local.GetSecond()).LocalToUtc();
}

void TScheduleItem::SetStopTimeLocal(TDateTime local) {
    StopTime = TDateTime(2000, 1, 1, local.GetHour(), local.GetMinute(), local.GetSecond()).LocalToUtc();
}

TDateTime TScheduleItem::GetStartTimeLocal() const {
    return PeriodType == kAlways ? TDateTime(1601, 1, 1, 0, 0) : StartTime.UtcToLocal();
}

TDateTime TScheduleItem::GetStopTimeLocal() const {
    return PeriodType == kAlways ? TDateTime(1601, 1, 1, 23, 59) : StopTime.UtcToLocal();
}

bool TScheduleItem::RangesOverlap(int a1, int a2, int b1, int b2) {
    const bool aPastMidnight = a1 > a2;
    const bool bPastMidnight = b1 > b2;
    // With neither range wrapping, the comparisons are strict, so 800–1200 and 1200–1600 only
    // touch. When both wrap, both contain midnight. With one wrapping, 2200–200 and 100–300
    // overlap since 100 < 200, but 800–1200 and 2200–200 do not.
    if (!aPastMidnight && !bPastMidnight) return b1 < a2 && b2 > a1;
    if (aPastMidnight && bPastMidnight) return true;
    return b1 < a2 || b2 > a1;
}

bool TScheduleItem::Overlaps(const TScheduleItem& other) const {
    if (Guid == other.Guid || PeriodType != other.PeriodType) return false;
    switch (PeriodType) {
        case kAlways:
            return true;
        case kWeekly:
            if ((Weekly & other.Weekly) == 0) return false;
            break;
        case kOneDate:
            // Only the day of year is compared, so the years of the two dates play no part.
            if (PonctualDate.GetDayOfYear() != other.PonctualDate.GetDayOfYear()) return false;
            break;
        case kDaily:
            break;
        default:
            return false;
    }
    // Compares the stored UTC hours as they are, without the seasonal shift that IsActiveAt
    // applies.
    return RangesOverlap(TimeOfDay(StartTime), TimeOfDay(StopTime), TimeOfDay(other.StartTime),
                         TimeOfDay(other.StopTime));
}

bool TScheduleItem::IsActiveAt(const TDateTime& t) const {
    // The season comes from the clock's current local date, not from t. The same t can therefore
    // answer differently on either side of a daylight-saving change.
    const bool todayInDaylight = TDateTime::NowLocal().IsDaylightSavingDay();
    const int a = SeasonalTimeOfDay(StartTime, todayInDaylight);
    const int b = SeasonalTimeOfDay(StopTime, todayInDaylight);
    const int x = TimeOfDay(t);
    switch (PeriodType) {
        case kAlways:
            return true;
        case kDaily:
            return WithinRange(a, b, x);
        case kWeekly: {
            // The part after midnight counts on the weekday it started: the same weekday as t's.
            const int weekday = t.GetDayOfWeek();
            // Weekday 2, Monday, tests bit 1 (mask 0x02). A weekday below 1 is refused before it
            // could make a negative shift.
            if (weekday < 1 || (Weekly & (1u << (weekday - 1))) == 0) return false;
            return WithinRange(a, b, x);
        }
        case kOneDate: {
            const int day = t.GetDayOfYear();
            const int startDay = PonctualDate.GetDayOfYear();
            const int endDay = GetEndDate().GetDayOfYear();
            // Past midnight, the start day keeps the late part and the end day the early part. For
            // 23:00–01:00 UTC on June 1 ending June 2, June 1 23:30 and June 2 00:30 are active,
            // while June 1 00:30 is not.
            if (day != startDay && day != endDay) return false;
            if (a <= b) return a <= x && x <= b;
            if (endDay == startDay) return x >= a || x <= b;
            return (day == startDay && x >= a) || (day == endDay && x <= b);
        }
        default:
            return false;
    }
}

TDateTime TScheduleItem::GetEndDate() const {
    TDateTime end = DayOf(PonctualDate);
    // Five hours behind UTC, local midnight on 2000-01-01 is 05:00 UTC on day 1, and a 20:00 stop
    // is 01:00 UTC on day 2, so the item ends a day later. In Central Europe, both fall on
    // 1999-12-31.
    if (StopTime.GetDayOfYear() > TDateTime(2000, 1, 1).LocalToUtc().GetDayOfYear()) {
        TTimeSpan day;
        day.SetTimeSpan(1, 0, 0, 0, 0, 0, 0);
        end += day;
    }
    return end;
}
