/*
 * Checks GetTimeZoneInformation against POSIX-style TZ rules while test_clock::FakeSystemTime
 * freezes the calendar clock, so the year and the daylight state are fixed. One table test
 * compares the biases, names and transition dates of each zone. Another shows the returned state
 * following the clock within one zone, and the null-pointer answer.
 */
#include "platform/kernel/time_zone.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/system_time.h"
#include "platform/kernel/time_test_support.h"

namespace {

// Splits a 64-bit tick count into the FILETIME low and high halves.
FILETIME Ft(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
constexpr uint64_t kSummerNoon2024 = 133'643'088'000'000'000ull;
constexpr uint64_t kWinterNoon2024 = 133'497'936'000'000'000ull;

std::u16string Name(const WCHAR* name) {
    return std::u16string(name);
}

}  // namespace

TEST(TimeZone, BiasesAndTransitionsFromTheTzRules) {
    struct Case {
        const char* tz;
        LONG bias, daylightBias;
        std::u16string standardName, daylightName;
        // These are the month, day and hour of the DaylightDate and StandardDate transitions, all
        // zero for zones without daylight saving. For example, M3.2.0 is the second Sunday of
        // March, the 10th in 2024, at the default 02:00; M4.1.0/3 moves that change to 03:00.
        WORD dstMonth, dstDay, dstHour, stdMonth, stdDay, stdHour;
    } cases[] = {
        {kCentralEurope, -60, -60, u"CET", u"CEST", 3, 31, 2, 10, 27, 3},
        {"EST5EDT,M3.2.0,M11.1.0", 300, -60, u"EST", u"EDT", 3, 10, 2, 11, 3, 2},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, u"AEST", u"AEDT", 10, 6, 2, 4, 7, 3},
        {"IST-5:30", -330, 0, u"IST", u"IST", 0, 0, 0, 0, 0, 0},
        {"UTC0", 0, 0, u"UTC", u"UTC", 0, 0, 0, 0, 0, 0},
    };
    // The clock is frozen once for every case, so every transition is computed for 2024.
    test_clock::FakeSystemTime fake(Ft(kWinterNoon2024));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone tz(c.tz);
        TIME_ZONE_INFORMATION info{};
        DWORD id = GetTimeZoneInformation(&info);
        EXPECT_EQ(info.Bias, c.bias);
        EXPECT_EQ(info.StandardBias, 0);
        EXPECT_EQ(info.DaylightBias, c.daylightBias);
        EXPECT_EQ(Name(info.StandardName), c.standardName);
        EXPECT_EQ(Name(info.DaylightName), c.daylightName);
        EXPECT_EQ(info.DaylightDate.wMonth, c.dstMonth);
        EXPECT_EQ(info.DaylightDate.wDay, c.dstDay);
        EXPECT_EQ(info.DaylightDate.wHour, c.dstHour);
        EXPECT_EQ(info.StandardDate.wMonth, c.stdMonth);
        EXPECT_EQ(info.StandardDate.wDay, c.stdDay);
        EXPECT_EQ(info.StandardDate.wHour, c.stdHour);
        // Zones without daylight saving report UNKNOWN and leave wMonth 0, so wYear is not checked
        // for them.
        if (c.daylightBias == 0) {
            EXPECT_EQ(id, TIME_ZONE_ID_UNKNOWN);
        } else {
            EXPECT_EQ(info.DaylightDate.wYear, 2024);
            // Only the -600 zone passes this test. At the frozen instant it is in daylight time,
            // while the other zones with daylight saving are in standard time.
            bool southern = c.bias < -500;
            EXPECT_EQ(id, southern ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD);
        }
    }
}

TEST(TimeZone, StateFollowsTheCalendarClock) {
    ScopedTimeZone tz(kCentralEurope);
    TIME_ZONE_INFORMATION info{};
    {
        test_clock::FakeSystemTime fake(Ft(kSummerNoon2024));
        EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_DAYLIGHT);
    }
    {
        test_clock::FakeSystemTime fake(Ft(kWinterNoon2024));
        EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_STANDARD);
    }
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}
