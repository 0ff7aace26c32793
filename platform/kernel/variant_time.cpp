/*
 * Converts between SYSTEMTIME and OLE dates by counting days from kDay0 with
 * calendar::DaysFrom1601. The time of day is carried as a fraction whose sign follows the day.
 * Both directions share range bounds computed once at start-up.
 */
#include "platform/kernel/variant_time.h"

#include <cmath>

#include "platform/kernel/time_calendar.h"
#include "platform/kernel/time_ticks.h"

namespace {

const int64_t kDay0 = calendar::DaysFrom1601(1899, 12, 30);
const int64_t kFirstDay = calendar::DaysFrom1601(100, 1, 1) - kDay0;
const int64_t kLastDay = calendar::DaysFrom1601(9999, 12, 31) - kDay0;

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* variantTime) {
    if (!st || !variantTime) return FALSE;
    if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > calendar::DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59)
        return FALSE;
    int64_t day = calendar::DaysFrom1601(st->wYear, st->wMonth, st->wDay) - kDay0;
    double time = (st->wHour * 3600 + st->wMinute * 60 + st->wSecond) / 86400.0;
    *variantTime = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
    return TRUE;
}

INT VariantTimeToSystemTime(DATE variantTime, SYSTEMTIME* st) {
    if (!st || !std::isfinite(variantTime)) return FALSE;
    if (variantTime <= static_cast<double>(kFirstDay - 1) || variantTime >= static_cast<double>(kLastDay + 1))
        return FALSE;
    double whole = std::trunc(variantTime);
    int64_t day = static_cast<int64_t>(whole);
    // llround rounds halves away from zero, so half a second becomes 1.
    int64_t secs = std::llround(std::fabs(variantTime - whole) * 86400.0);
    // A fraction within half a second of a whole day rounds to 86400 and moves to the next day
    // number.
    if (secs >= 86400) {
        secs -= 86400;
        ++day;
    }
    // The date is checked again because the carry can step past kLastDay, as 9999-12-31 23:59:59.7
    // does.
    if (day < kFirstDay || day > kLastDay) return FALSE;
    *st = time_ticks::SystemTimeOf(day + kDay0, secs, 0);
    return TRUE;
}
