// The zone's daylight bias as the schedules use it: stored times of day were converted to UTC with the
// offset of their own date (TDateTime::IsDaylightSavingDay tells its season), so a moment in the other
// season is corrected by this many hours. From the C runtime's rules (TZ); any thread, as long as TZ does
// not change.
#pragma once

// The zone's daylight bias in whole hours (UTC = local + bias): -1 for a one-hour shift, 0 in a zone
// without daylight saving.
int DaylightBiasHours();
