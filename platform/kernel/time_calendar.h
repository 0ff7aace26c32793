// Integer proleptic Gregorian calendar shared by the time stand-ins and the module's date-time class.
// Day 0 is 1601-01-01 (a Monday); negative days lie before it. Divisions round toward negative infinity, so
// every day number, however far from 1601, maps to exactly one date and back. No floating point, no clock.
#pragma once

#include <cstdint>

namespace calendar {

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
constexpr int64_t FloorMod(int64_t a, int64_t b) {
    return a % b + ((a % b != 0) && ((a % b < 0) != (b < 0)) ? b : 0);
}

constexpr bool IsLeapYear(int64_t year) {
    return FloorMod(year, 4) == 0 && (FloorMod(year, 100) != 0 || FloorMod(year, 400) == 0);
}

// Days before the first of each month in a common year; [12] is the year's length.
inline constexpr int kCumDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr int DaysInMonth(int64_t year, int month) {
    return kCumDays[month] - kCumDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Day count of 1601-01-01 in the numbering where day n of year y is 365y + leap years so far + day of year.
inline constexpr int64_t kDayOf1601 = 584754;

// Days from 1601-01-01 to (year, month, day). REQUIRES month in 1..12; the day is not checked, so day 0 is
// the last day of the previous month and days past the month's end run into the next.
constexpr int64_t DaysFrom1601(int64_t year, int month, int64_t day) {
    int64_t days = 365 * year + FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400) +
                   kCumDays[month - 1] + day;
    if (IsLeapYear(year) && month <= 2) --days;
    return days - kDayOf1601;
}

struct CivilDate {
    int64_t year;
    int month;      // 1..12
    int day;        // 1..31
    int dayOfYear;  // 1..366
    int dayOfWeek;  // 0..6, 0 = Sunday
};

// The date of a day number (inverse of DaysFrom1601 for real dates).
constexpr CivilDate DateFrom1601(int64_t days) {
    constexpr int64_t kCycle400 = 146097, kCentury = 36524, kCycle4 = 1461;
    int64_t cycles = FloorDiv(days, kCycle400);
    int64_t rest = days - cycles * kCycle400;
    int64_t centuries = rest / kCentury;
    if (centuries == 4) centuries = 3;  // last day of a 400-year cycle
    rest -= centuries * kCentury;
    int64_t quads = rest / kCycle4;
    rest -= quads * kCycle4;
    int64_t years = rest / 365;
    if (years == 4) years = 3;  // last day of a leap year
    rest -= years * 365;

    CivilDate date{};
    date.year = 1601 + 400 * cycles + 100 * centuries + 4 * quads + years;
    date.dayOfYear = static_cast<int>(rest) + 1;
    bool leap = IsLeapYear(date.year);
    int month = 12;
    while (month > 1 && rest < kCumDays[month - 1] + (leap && month > 2 ? 1 : 0)) --month;
    date.month = month;
    date.day = static_cast<int>(rest - kCumDays[month - 1] - (leap && month > 2 ? 1 : 0)) + 1;
    date.dayOfWeek = static_cast<int>(FloorMod(days + 1, 7));
    return date;
}

}  // namespace calendar
