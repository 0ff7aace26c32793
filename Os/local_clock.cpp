/*
 * Routes local-time reads through an atomically swappable source, falling back to the system
 * clock, and derives the day of year and weekday from a date.
 */
#include "Os/local_clock.h"

#include <atomic>

#include "platform/kernel/system_time.h"
#include "platform/kernel/time_calendar.h"

namespace os {
namespace {

std::atomic<LocalTimeSource> g_source{nullptr};

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
    LocalTimeSource source = g_source.load(std::memory_order_acquire);
    if (source)
        source(out);
    else
        ::GetLocalTime(out);
}

LocalTimeSource SetLocalTimeSource(LocalTimeSource source) { return g_source.exchange(source, std::memory_order_acq_rel); }

int DayOfYear(int year, int month, int day) {
    return calendar::kCumDays[month - 1] + (month > 2 && calendar::IsLeapYear(year) ? 1 : 0) + day - 1;
}

// Adding 1 turns Monday into 1, so Sunday becomes 0; FloorMod keeps the result within 0–6.
int DayOfWeek(int year, int month, int day) {
    // 1601-01-01, day 0, was a Monday.
    return static_cast<int>(calendar::FloorMod(calendar::DaysFrom1601(year, month, day) + 1, 7));
}

}  // namespace os
