/*
 * Builds a TIME_ZONE_INFORMATION for the current year from the TZ rules. It samples localtime_r at
 * noon UTC each day and bisects down to the second where daylight state changes. The result is
 * cached per year and TZ value under a mutex. The return value tells whether daylight saving is in
 * force now.
 */
#include "platform/kernel/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/kernel/system_time.h"
#include "platform/kernel/time_calendar.h"
#include "platform/kernel/time_ticks.h"

namespace {

struct LocalState {
    long offset = 0;  // seconds east of UTC
    bool dst = false;
    std::string zone;
};

// If the conversion fails, the result is offset 0, standard time and an empty name.
LocalState StateAt(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    LocalState state;
    if (localtime_r(&t, &local)) {
        state.offset = local.tm_gmtoff;
        state.dst = local.tm_isdst > 0;
        state.zone = local.tm_zone ? local.tm_zone : "";
    }
    return state;
}

// Names are cut to 31 characters plus a terminating zero, each byte widened to a WCHAR.
void CopyName(WCHAR (&out)[32], const std::string& name) {
    size_t i = 0;
    for (; i < name.size() && i < 31; ++i) out[i] = static_cast<unsigned char>(name[i]);
    out[i] = 0;
}

// The first second at which the daylight state differs from the one at `from` (within one day).
int64_t FindTransition(int64_t from, bool stateAtFrom) {
    // lo always keeps the state at from and hi differs; this assumes one change within the day,
    // which holds for daily samples.
    int64_t lo = from, hi = from + 86400;
    while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (StateAt(mid).dst == stateAtFrom ? lo : hi) = mid;
    }
    return hi;
}

// The local time shown just before the transition at `at`, in the absolute form.
SYSTEMTIME LocalTimeBefore(int64_t at, long offsetBefore) {
    // Adding the offset before the change gives the local clock reading. Example: a change at
    // 01:00 UTC under +3600 reads 02:00.
    FILETIME ft = time_ticks::ToFileTime(
        static_cast<uint64_t>(at + offsetBefore + time_ticks::kUnixEpochSeconds) * time_ticks::kPerSecond);
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    return st;
}

struct YearInfo {
    TIME_ZONE_INFORMATION info{};
    bool hasDaylight = false;
};

YearInfo Compute(int64_t year) {
    YearInfo out;
    TIME_ZONE_INFORMATION& info = out.info;
    // Noon UTC of January 1st as Unix seconds, which keeps samples away from midnight.
    int64_t start = (calendar::DaysFrom1601(year, 1, 1) * 86400) - time_ticks::kUnixEpochSeconds + 43200;
    int days = calendar::IsLeapYear(year) ? 366 : 365;

    LocalState prev = StateAt(start);
    bool haveStandard = false, haveDaylight = false;
    LocalState standard = prev, daylight;
    // d reaches days, so the first noon of the next year is sampled and a change on December 31st
    // is found.
    for (int d = 0; d <= days; ++d) {
        int64_t at = start + int64_t{d} * 86400;
        LocalState cur = StateAt(at);
        if (!cur.dst && !haveStandard) standard = cur, haveStandard = true;
        if (cur.dst && !haveDaylight) daylight = cur, haveDaylight = true;
        if (cur.dst != prev.dst && d > 0) {
            int64_t when = FindTransition(at - 86400, prev.dst);
            (cur.dst ? info.DaylightDate : info.StandardDate) = LocalTimeBefore(when, prev.offset);
        }
        prev = cur;
    }
    // In a zone that never leaves daylight saving, the last sample becomes the standard state.
    if (!haveStandard) standard = prev;
    // Bias is minutes west of UTC. Example: CET's 3600 s gives -60.
    info.Bias = static_cast<LONG>(-standard.offset / 60);
    info.StandardBias = 0;
    CopyName(info.StandardName, standard.zone);
    if (haveDaylight && haveStandard) {
        out.hasDaylight = true;
        // Example: CEST 7200 minus CET 3600 gives -60.
        info.DaylightBias = static_cast<LONG>(-(daylight.offset - standard.offset) / 60);
        CopyName(info.DaylightName, daylight.zone);
    } else {
        info.StandardDate = SYSTEMTIME{};
        info.DaylightDate = SYSTEMTIME{};
        CopyName(info.DaylightName, standard.zone);
    }
    return out;
}

}  // namespace

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
    if (!info) return TIME_ZONE_ID_INVALID;
    uint64_t now = time_ticks::NowTicks();
    bool dstNow = false;
    time_ticks::LocalOffsetSeconds(now, &dstNow);
    // The year is taken from now in UTC.
    int64_t year = calendar::DateFrom1601(static_cast<int64_t>(now / time_ticks::kPerSecond / 86400)).year;

    static std::mutex lock;
    static std::string cachedTz;
    static int64_t cachedYear = -1;
    static YearInfo cached;
    const char* tz = std::getenv("TZ");
    // The "=" prefix keeps an empty TZ apart from an unset one.
    std::string key = tz ? std::string("=") + tz : std::string();
    std::lock_guard<std::mutex> guard(lock);
    // cachedYear starts at -1, so the first call always computes.
    if (year != cachedYear || key != cachedTz) {
        cached = Compute(year);
        cachedYear = year;
        cachedTz = key;
    }
    *info = cached.info;
    // Without both daylight and standard states in the year, the result is UNKNOWN.
    if (!cached.hasDaylight) return TIME_ZONE_ID_UNKNOWN;
    return dstNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
