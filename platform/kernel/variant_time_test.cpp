/*
 * Checks both conversions against fixed dates. It checks the rejection of out-of-range members and
 * values, with outputs preset to sentinels that must survive. It also checks rounding at the half
 * second, the carry into the next day, negative dates, and a whole-second round trip over a stride
 * of the full range.
 */
#include "platform/kernel/variant_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Arguments go into the members in SYSTEMTIME order (year, month, day of week, day, …). The day of
// week comes last among the parameters, so cases can leave it 0.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0, WORD dow = 0) {
    return SYSTEMTIME{y, mo, dow, d, h, mi, s, ms};
}

}  // namespace

TEST(VariantTime, SystemTimeToDate) {
    struct Case {
        SYSTEMTIME st;
        double date;
    } cases[] = {
        {St(1899, 12, 30), 0.0},
        {St(1899, 12, 31), 1.0},
        {St(1899, 12, 29, 6), -1.25},
        {St(1899, 12, 30, 18), 0.75},
        {St(2000, 1, 1, 12, 0, 0, 999), 36526.5},  // milliseconds are ignored
        {St(100, 1, 1), -657434.0},
        {St(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0},
    };
    for (const Case& c : cases) {
        DATE d = 12345;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &d)) << c.date;
        // DOUBLE_EQ is used because fractions such as 86399/86400 are not exact.
        EXPECT_DOUBLE_EQ(d, c.date);
    }
    // Each entry breaks one rule: a year below 100 or above 9999, Feb 29 in 2001, month 13, day 0,
    // hour 24, minute 60, or second 60.
    SYSTEMTIME bad[] = {St(99, 12, 31), St(10000, 1, 1),    St(2001, 2, 29),       St(2001, 13, 1),
                        St(2001, 1, 0), St(2001, 1, 1, 24), St(2001, 1, 1, 0, 60), St(2001, 1, 1, 0, 0, 60)};
    for (const SYSTEMTIME& st : bad) {
        DATE d = 12345;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &d));
        EXPECT_EQ(d, 12345);
    }
}

TEST(VariantTime, DateToSystemTimeRoundsToTheSecond) {
    const double second = 1.0 / 86400.0;
    struct Case {
        double date;
        SYSTEMTIME expected;
    } cases[] = {
        {36526.5, St(2000, 1, 1, 12, 0, 0, 0, 6)},
        {0.5 * second, St(1899, 12, 30, 0, 0, 1, 0, 6)},
        {0.49 * second, St(1899, 12, 30, 0, 0, 0, 0, 6)},
        {1.0 - 0.4 * second, St(1899, 12, 31, 0, 0, 0, 0, 0)},  // carries into the next day
        {-0.25, St(1899, 12, 30, 6, 0, 0, 0, 6)},
        {-1.25, St(1899, 12, 29, 6, 0, 0, 0, 5)},
        {-1.0 - (1.0 - 0.2 * second), St(1899, 12, 30, 0, 0, 0, 0, 6)},
        {-657434.0 - 0.5, St(100, 1, 1, 12, 0, 0, 0, 5)},
        {2958465.0 + 86399.0 * second, St(9999, 12, 31, 23, 59, 59, 0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
        EXPECT_EQ(st.wYear, c.expected.wYear);
        EXPECT_EQ(st.wMonth, c.expected.wMonth);
        EXPECT_EQ(st.wDay, c.expected.wDay);
        EXPECT_EQ(st.wDayOfWeek, c.expected.wDayOfWeek);
        EXPECT_EQ(st.wHour, c.expected.wHour);
        EXPECT_EQ(st.wMinute, c.expected.wMinute);
        EXPECT_EQ(st.wSecond, c.expected.wSecond);
        EXPECT_EQ(st.wMilliseconds, 0);
    }
    // The third value lies 0.7 s into the last second and rounds past 9999-12-31, so it is
    // rejected.
    for (double bad : {-657435.0, 2958466.0, 2958465.0 + 86399.7 * second, std::nan(""),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        SYSTEMTIME st = St(1, 1, 1);
        EXPECT_FALSE(VariantTimeToSystemTime(bad, &st)) << bad;
        EXPECT_EQ(st.wYear, 1);
    }
}

TEST(VariantTime, WholeSecondsRoundTrip) {
    for (int64_t i = 0; i < 200000; ++i) {
        // A stride through the whole range that lands on every time of day and many dates before 1899.
        double day = -657434.0 + static_cast<double>((i * 7919) % 3615900);
        int secs = static_cast<int>((i * 104729) % 86400);
        double date = day >= 0 ? day + secs / 86400.0 : day - secs / 86400.0;
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(date, &st)) << date;
        ASSERT_EQ(st.wHour * 3600 + st.wMinute * 60 + st.wSecond, secs) << date;
        DATE back = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
        // The exact comparison holds because the date was built with the same arithmetic that
        // SystemTimeToVariantTime uses.
        ASSERT_EQ(back, date);
    }
}
