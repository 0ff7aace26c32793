/*
 * Checks the time conversions against known dates and a round trip over random tick values. It
 * also checks the real clock against time(), the frozen clock, and local shifts under a fixed
 * Central European zone. The last test runs GetLocalTime on several threads with TZ unset. Helpers
 * build FILETIME and SYSTEMTIME values and compare them member by member.
 */
#include "platform/kernel/system_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/time_test_support.h"

namespace {

// Splits a tick count into FILETIME's low and high 32-bit halves.
FILETIME Ft(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
uint64_t Ticks(const FILETIME& ft) {
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// SYSTEMTIME keeps the day of week between month and day; this helper takes it last so dates read
// in order.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0, WORD dow = 0) {
    return SYSTEMTIME{y, mo, dow, d, h, mi, s, ms};
}

// Every member is compared, the day of week included.
void ExpectSame(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDayOfWeek, b.wDayOfWeek);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
    EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

// 2024-07-01 12:00:00 UTC and 2024-01-15 12:00:00 UTC.
constexpr uint64_t kSummerNoon = 133'643'088'000'000'000ull;
// The two instants are 145,152 s apart × 10^7, which is 168 days of ticks.
constexpr uint64_t kWinterNoon = 133'497'936'000'000'000ull;

}  // namespace

// Tick 0 is a Monday (1), and one day of 864,000,000,000 ticks later is Tuesday (2). The largest
// value falls in 30828, past the year SystemTimeToFileTime accepts.
TEST(SystemTime, FileTimeToSystemTimeVectors) {
    struct Case {
        uint64_t ticks;
        SYSTEMTIME expected;
    } cases[] = {
        {0, St(1601, 1, 1, 0, 0, 0, 0, 1)},
        {864'000'000'000ull, St(1601, 1, 2, 0, 0, 0, 0, 2)},
        {116'444'736'000'000'000ull, St(1970, 1, 1, 0, 0, 0, 0, 4)},
        {125'911'584'000'000'000ull + 9'999, St(2000, 1, 1, 0, 0, 0, 0, 6)},  // sub-millisecond part dropped
        {kSummerNoon + 1'234'567, St(2024, 7, 1, 12, 0, 0, 123, 1)},
        {0x7FFF'FFFF'FFFF'FFFFull, St(30828, 9, 14, 2, 48, 5, 477, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        FILETIME ft = Ft(c.ticks);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        ExpectSame(st, c.expected);
    }
    // 2^63 is refused, and the output keeps its wDay of 3.
    FILETIME tooBig = Ft(0x8000'0000'0000'0000ull);
    SYSTEMTIME untouched = St(1, 2, 3);
    EXPECT_FALSE(FileTimeToSystemTime(&tooBig, &untouched));
    EXPECT_EQ(untouched.wDay, 3);
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &untouched));
}

TEST(SystemTime, SystemTimeToFileTimeChecksEveryMember) {
    FILETIME ft{};
    SYSTEMTIME leap = St(2000, 2, 29, 23, 59, 59, 999, 5);  // a wrong day of week is ignored
    ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
    EXPECT_EQ(Ticks(ft), 125'963'423'999'990'000ull);

    // One member out of range per entry. 1900 is not a leap year (it divides by 100 but not 400),
    // and April has 30 days.
    SYSTEMTIME bad[] = {St(1600, 12, 31),
                        St(30828, 1, 1),
                        St(2001, 0, 1),
                        St(2001, 13, 1),
                        St(2001, 1, 0),
                        St(1900, 2, 29),
                        St(2001, 4, 31),
                        St(2001, 1, 1, 24),
                        St(2001, 1, 1, 0, 60),
                        St(2001, 1, 1, 0, 0, 60),
                        St(2001, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& st : bad) {
        // The value 42 marks an output that must stay unwritten.
        FILETIME out = Ft(42);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &out)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(Ticks(out), 42u);
    }
}

TEST(SystemTime, RoundTripsAtMillisecondResolution) {
    // A fixed seed makes the random values the same on every run.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<uint64_t> ticks(0, 0x7FFF'FFFF'FFFF'FFFFull);
    for (int i = 0; i < 20000; ++i) {
        // Rounding down to whole milliseconds makes the round trip exact, since SYSTEMTIME drops
        // anything below a millisecond.
        uint64_t t = ticks(rng) / 10'000 * 10'000;
        FILETIME in = Ft(t), out{};
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&in, &st));
        // Times in 30828 come out of FileTimeToSystemTime but are refused by SystemTimeToFileTime.
        if (st.wYear > 30827) continue;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &out));
        ASSERT_EQ(Ticks(out), t);
    }
}

TEST(SystemTime, CalendarClockIsRealUnlessFaked) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // 11,644,473,600 s separate 1601 from 1970; a drift of up to 2 s is allowed.
    int64_t unixSeconds = static_cast<int64_t>(Ticks(now) / 10'000'000) - 11'644'473'600;
    EXPECT_LE(std::llabs(unixSeconds - static_cast<int64_t>(time(nullptr))), 2);

    // 5,000,000 ticks is 0.5 s, which shows up as 500 ms below.
    test_clock::FakeSystemTime fake(Ft(kSummerNoon + 5'000'000));
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(Ticks(now), kSummerNoon + 5'000'000);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    ExpectSame(st, St(2024, 7, 1, 12, 0, 0, 500, 1));
}

TEST(SystemTime, LocalTimeFollowsTheOffsetInForceNow) {
    ScopedTimeZone tz(kCentralEurope);
    struct Case {
        uint64_t now;
        WORD localHour;
        int64_t shiftHours;
    } cases[] = {{kSummerNoon, 14, 2}, {kWinterNoon, 13, 1}};
    for (const Case& c : cases) {
        test_clock::FakeSystemTime fake(Ft(c.now));
        SYSTEMTIME st{};
        GetLocalTime(&st);
        EXPECT_EQ(st.wHour, c.localHour);
        // The shift is the one in force now, whatever the date converted.
        for (uint64_t date : {kSummerNoon, kWinterNoon}) {
            FILETIME utc = Ft(date), local{}, back{};
            ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
            // 36,000,000,000 ticks make one hour.
            EXPECT_EQ(static_cast<int64_t>(Ticks(local) - date), c.shiftHours * 36'000'000'000);
            ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
            EXPECT_EQ(Ticks(back), date);
        }
        // Tick 0 minus a positive offset is negative, so the call fails and leaves the output
        // alone.
        FILETIME early = Ft(0), out = Ft(42);
        EXPECT_FALSE(LocalFileTimeToFileTime(&early, &out));
        EXPECT_EQ(Ticks(out), 42u);
    }
}

// Log lines take the local time on several threads at once; with TZ unset the system's zone is the one read.
TEST(SystemTime, LocalTimeOnManyThreadsWithTzUnset) {
    std::optional<std::string> old;
    if (const char* tz = std::getenv("TZ")) old = tz;
    unsetenv("TZ");
    std::vector<std::thread> threads;
    std::vector<WORD> years(4);
    // Each thread writes only its own element of years, so the threads share no written data.
    for (WORD& year : years)
        threads.emplace_back([&year] {
            for (int i = 0; i < 200; ++i) {
                SYSTEMTIME st{};
                GetLocalTime(&st);
                year = st.wYear;
            }
        });
    for (std::thread& t : threads) t.join();
    // Any plausible current date passes; this catches calls that left st zeroed.
    for (WORD year : years) EXPECT_GE(year, 2024);
    if (old) setenv("TZ", old->c_str(), 1);
}
