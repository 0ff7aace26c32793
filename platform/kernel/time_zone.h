// Time-zone information, derived from the system's time-zone database through the TZ setting.
//
// Contract:
// - GetTimeZoneInformation fills the structure for the calendar year of the calendar clock (the fake one
//   when a test froze it) and returns TIME_ZONE_ID_DAYLIGHT or TIME_ZONE_ID_STANDARD by the state in force
//   now, or TIME_ZONE_ID_UNKNOWN when the zone keeps no daylight saving that year; TIME_ZONE_ID_INVALID for
//   a null pointer.
// - Biases are minutes with UTC = local + bias: Bias from the standard offset, StandardBias 0, DaylightBias
//   the further shift in daylight time (-60 for a one-hour shift; 0 without daylight saving).
// - StandardDate and DaylightDate are that year's transitions in the absolute form (wYear set), each in the
//   local time in force just before it; wMonth 0 when the zone has no daylight saving. Names are the
//   zone's abbreviations.
// - The answer changes only when TZ or the year changes, so a fixed TZ gives fixed answers. Any thread
//   (TZ itself must not be changed while other threads convert times).
#pragma once

#include "platform/base/types.h"

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);
