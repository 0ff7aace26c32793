// Helpers shared by the time stand-ins: FILETIME as one number and the distance to the Unix epoch.
#pragma once

#include <ctime>

#include "platform/base/types.h"
#include "platform/kernel/time_calendar.h"

namespace time_ticks {

inline constexpr int64_t kPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kUnixEpochSeconds = 11'644'473'600;

inline uint64_t FromFileTime(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME ToFileTime(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The calendar clock as FILETIME ticks (the fake when a test froze it).
uint64_t NowTicks();

// Seconds east of UTC in force at `ticks` (UTC), by the TZ setting; `isDst` tells whether daylight saving is.
long LocalOffsetSeconds(uint64_t ticks, bool* isDst = nullptr);

// The SYSTEMTIME of a day counted from 1601-01-01 and a time within it; day of week 0..6 (0 = Sunday).
inline SYSTEMTIME SystemTimeOf(int64_t day, int64_t secondOfDay, int64_t milliseconds) {
    calendar::CivilDate date = calendar::DateFrom1601(day);
    return SYSTEMTIME{static_cast<WORD>(date.year),          static_cast<WORD>(date.month),
                      static_cast<WORD>(date.dayOfWeek),     static_cast<WORD>(date.day),
                      static_cast<WORD>(secondOfDay / 3600), static_cast<WORD>(secondOfDay / 60 % 60),
                      static_cast<WORD>(secondOfDay % 60),   static_cast<WORD>(milliseconds)};
}

}  // namespace time_ticks
