// The calendar clock of the Os layer: local time from the system clock, replaceable by tests.
//
// Contract:
// - GetLocalTime: the system's local time (::GetLocalTime), or the installed source's answer.
// - SetLocalTimeSource installs a source (null restores the system clock) and returns the previous one.
//   Install before the threads that read the clock start, and restore afterwards.
#pragma once

#include "platform/base/types.h"

namespace os {

using LocalTimeSource = void (*)(SYSTEMTIME* out);

void GetLocalTime(SYSTEMTIME* out);
LocalTimeSource SetLocalTimeSource(LocalTimeSource source);

// Day of the year, 0 for 1 January, of a valid Gregorian date.
int DayOfYear(int year, int month, int day);
// 0 = Sunday.
int DayOfWeek(int year, int month, int day);

}  // namespace os
