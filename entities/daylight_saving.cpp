/*
 * Answers daylight-saving questions from the C runtime's zone rules: a date is probed through
 * mktime, and the bias comes from the zone information.
 */
#include "entities/daylight_saving.h"

#include <ctime>

#include "platform/kernel/time_zone.h"

bool IsDaylightSavingDay(const TDateTime& date) {
    TDateTimeParts parts;
    if (date.status != TTimeStatus::Valid || !TDateTime::TicksToParts(date.ticks, parts)) return false;
    tm probe{};
    probe.tm_year = parts.year - 1900;
    probe.tm_mon = parts.month - 1;
    probe.tm_mday = parts.day;
    probe.tm_hour = 8;
    probe.tm_isdst = 0;
    // Given tm_isdst 0, mktime normalizes the time and rewrites tm_isdst to whether daylight
    // saving applies at that moment.
    mktime(&probe);
    return probe.tm_isdst > 0;
}

int DaylightBiasHours() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    // DaylightBias is in minutes, so -60 gives -1.
    return static_cast<int>(zone.DaylightBias / 60);
}
