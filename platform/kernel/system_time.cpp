/*
 * Provides the calendar clock and the Windows time conversions, all working on one 64-bit tick
 * count of 100 ns. NowTicks returns either the real-time clock or a fake that tests store in one
 * atomic. The UTC calls turn ticks into seconds, days and a calendar date. The local calls add or
 * subtract the zone offset in force now, read through localtime_r after tzset has run once.
 */
#include "platform/kernel/system_time.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "platform/kernel/time_calendar.h"
#include "platform/kernel/time_ticks.h"

namespace {

// All bits set is above kMaxTicks, and SetFakeSystemTime clamps to kMaxTicks, so a stored fake can
// never be mistaken for "use the real clock".
constexpr uint64_t kReal = ~0ull;
// This is 2^63-1, the largest tick value accepted, which keeps each cast to int64_t non-negative.
constexpr uint64_t kMaxTicks = 0x7FFF'FFFF'FFFF'FFFFull;
std::atomic<uint64_t> g_fakeUtc{kReal};

// Example: kSummerNoon+1,234,567 leaves 1,234,567 ticks below the second, which gives 123 ms; the
// rest below a millisecond is dropped.
void TicksToSystemTime(uint64_t ticks, SYSTEMTIME* st) {
    int64_t secs = static_cast<int64_t>(ticks / time_ticks::kPerSecond);
    int64_t sub = static_cast<int64_t>(ticks % time_ticks::kPerSecond);
    *st = time_ticks::SystemTimeOf(secs / 86400, secs % 86400, sub / 10'000);
}

// Shifts by the offset in force now; false when the result leaves 0..2^63-1.
bool Shift(const FILETIME* in, FILETIME* out, int sign) {
    if (!in || !out) return false;
    uint64_t ticks = time_ticks::FromFileTime(*in);
    // Values above kMaxTicks would turn negative in the int64_t cast below.
    if (ticks > kMaxTicks) return false;
    // The offset is taken at the current time, not at the date being converted. Example: under
    // CEST it is 7200 s, or 72,000,000,000 ticks.
    int64_t delta = sign * static_cast<int64_t>(time_ticks::LocalOffsetSeconds(time_ticks::NowTicks())) *
                    time_ticks::kPerSecond;
    int64_t shifted;
    // A result that is negative or overflows returns false before *out is written. Example: tick 0
    // shifted back one hour fails.
    if (__builtin_add_overflow(static_cast<int64_t>(ticks), delta, &shifted) || shifted < 0) return false;
    *out = time_ticks::ToFileTime(static_cast<uint64_t>(shifted));
    return true;
}

// The time zone is read once: tzset on every conversion would parse it again each time (and, with TZ unset,
// free and copy the C library's copy of it while other threads convert). localtime_r uses the zone read last.
void ReadTimeZoneOnce() {
    static std::once_flag read;
    std::call_once(read, [] { tzset(); });
}

}  // namespace

namespace time_ticks {

uint64_t NowTicks() {
    uint64_t fake = g_fakeUtc.load(std::memory_order_acquire);
    if (fake != kReal) return fake;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Example: Unix second 0 plus 11,644,473,600 s, times 10^7, gives 116,444,736,000,000,000.
    return static_cast<uint64_t>(ts.tv_sec + kUnixEpochSeconds) * kPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

long LocalOffsetSeconds(uint64_t ticks, bool* isDst) {
    ReadTimeZoneOnce();
    // Converts FILETIME seconds to Unix seconds for localtime_r.
    time_t t = static_cast<time_t>(static_cast<int64_t>(ticks / kPerSecond) - kUnixEpochSeconds);
    tm local{};
    // If the time cannot be converted, the result is offset 0 with no daylight saving.
    if (!localtime_r(&t, &local)) {
        if (isDst) *isDst = false;
        return 0;
    }
    if (isDst) *isDst = local.tm_isdst > 0;
    // tm_gmtoff is in seconds east of UTC, the sign the local shift adds.
    return local.tm_gmtoff;
}

}  // namespace time_ticks

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
    if (fileTime) *fileTime = time_ticks::ToFileTime(time_ticks::NowTicks());
}

void GetSystemTime(SYSTEMTIME* systemTime) {
    if (systemTime) TicksToSystemTime(time_ticks::NowTicks(), systemTime);
}

void GetLocalTime(SYSTEMTIME* systemTime) {
    if (!systemTime) return;
    FILETIME utc = time_ticks::ToFileTime(time_ticks::NowTicks());
    FILETIME local{};
    // If the shift fails, the UTC time is shown as it is.
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    TicksToSystemTime(time_ticks::FromFileTime(local), systemTime);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (!fileTime || !systemTime) return FALSE;
    uint64_t ticks = time_ticks::FromFileTime(*fileTime);
    if (ticks > kMaxTicks) return FALSE;
    TicksToSystemTime(ticks, systemTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* fileTime) {
    if (!st || !fileTime) return FALSE;
    // The checks short-circuit, so the month is known to be 1..12 before DaysInMonth indexes
    // kCumDays with it.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > calendar::DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999)
        return FALSE;
    uint64_t days = static_cast<uint64_t>(calendar::DaysFrom1601(st->wYear, st->wMonth, st->wDay));
    // Example: 2000-02-29 23:59:59.999 gives 125,963,423,999,990,000 ticks.
    uint64_t secs = days * 86400 + st->wHour * 3600u + st->wMinute * 60u + st->wSecond;
    *fileTime = time_ticks::ToFileTime(secs * time_ticks::kPerSecond + st->wMilliseconds * 10'000ull);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    return Shift(fileTime, localFileTime, +1) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) {
    return Shift(localFileTime, fileTime, -1) ? TRUE : FALSE;
}

namespace test_clock {

void SetFakeSystemTime(const FILETIME& utc) {
    uint64_t ticks = time_ticks::FromFileTime(utc);
    // Clamping keeps a fake time at or below kMaxTicks, so it never equals kReal.
    g_fakeUtc.store(ticks > kMaxTicks ? kMaxTicks : ticks, std::memory_order_release);
}

void UseRealSystemTime() {
    g_fakeUtc.store(kReal, std::memory_order_release);
}

}  // namespace test_clock
