// Calendar clock and conversions between the Windows time types.
//
// Contract:
// - FILETIME holds 100-ns ticks since 1601-01-01 00:00:00 as an unsigned 64-bit value in two halves; values
//   of 2^63 ticks or more are not times.
// - GetSystemTimeAsFileTime, GetSystemTime: the calendar clock in UTC (100 ns and 1 ms resolution). Any
// thread.
// - GetLocalTime: the calendar clock in local time, by the time zone the TZ setting names (tzset rules).
//   The zone is read at the first local-time conversion; a later change of TZ is seen once tzset() is
//   called after it (ScopedTimeZone does so). TZ must not change while other threads convert.
// - FileTimeToSystemTime: FALSE, output untouched, for 2^63 ticks or more; otherwise every member with the
//   day of week 0..6 (0 = Sunday); the part below one millisecond is dropped.
// - SystemTimeToFileTime: FALSE, output untouched, when a member is out of range (year 1601..30827, month
//   1..12, day within the month, hour < 24, minute < 60, second < 60, milliseconds < 1000); the day of week
//   is ignored.
// - FileTimeToLocalFileTime, LocalFileTimeToFileTime: shift by the local offset in force now (daylight saving
//   included when it is in force now, whatever the date converted), as the callers expect of the originals;
//   FALSE, output untouched, when the result leaves the FILETIME range.
// - Null pointers give FALSE.
// - Test seam (namespace test_clock): SetFakeSystemTime freezes the calendar clock at a FILETIME; every call
//   above then reads the fake. Process-wide, safe to read from any thread; restore with UseRealSystemTime
//   (FakeSystemTime does so on scope exit).
#pragma once

#include "platform/base/types.h"

void GetSystemTimeAsFileTime(FILETIME* fileTime);
void GetSystemTime(SYSTEMTIME* systemTime);
void GetLocalTime(SYSTEMTIME* systemTime);

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);

namespace test_clock {

// Freezes the calendar clock at `utc`. REQUIRES: a FILETIME below 2^63 ticks.
void SetFakeSystemTime(const FILETIME& utc);
// Returns to the system's calendar clock.
void UseRealSystemTime();

class FakeSystemTime {
public:
    explicit FakeSystemTime(const FILETIME& utc) { SetFakeSystemTime(utc); }
    ~FakeSystemTime() { UseRealSystemTime(); }
    FakeSystemTime(const FakeSystemTime&) = delete;
    FakeSystemTime& operator=(const FakeSystemTime&) = delete;
};

}  // namespace test_clock
