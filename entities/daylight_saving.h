// How the schedules judge daylight saving: stored times of day were converted to UTC with the offset of
// their own date, so a moment on a date of the other season is corrected by the zone's daylight bias.
// Both answers come from the C runtime's time-zone rules (TZ); any thread, as long as TZ does not change.
#pragma once

#include "core/date_time.h"

// Whether daylight saving is in force on the calendar day of date, judged at 08:00 of that day in the
// local rules (as mktime sees it). False for a date that is not valid.
bool IsDaylightSavingDay(const TDateTime& date);
// The zone's daylight bias in whole hours (UTC = local + bias): -1 for a one-hour shift, 0 in a zone
// without daylight saving.
int DaylightBiasHours();
