/*
 * Converts the zone's daylight bias from minutes to whole hours, truncating toward zero.
 */
#include "entities/values/daylight_saving.h"

#include "platform/kernel/time_zone.h"

int DaylightBiasHours() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return static_cast<int>(zone.DaylightBias / 60);
}
