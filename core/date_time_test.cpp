/*
 * Checks TDateTime against fixed and random cases: ticks of 100 ns counted from 1601-01-01 in both
 * directions between parts and ticks, the three-state status and how it passes through arithmetic,
 * conversions to and from the platform's time types, the added format directives within their
 * buffer limits, and the ticks stream. Tests that depend on the local zone or the clock first set
 * them with ScopedTimeZone and test_clock::FakeSystemTime, so their results do not depend on the
 * machine.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/vexa_exception.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/time_calendar.h"
#include "platform/kernel/time_test_support.h"

namespace {

// A day of 100 ns ticks is 86,400 seconds times 10,000,000 ticks a second; the hour and the minute
// use the same scale.
constexpr int64_t kDay = 864'000'000'000;
constexpr int64_t kHour = 36'000'000'000;
constexpr int64_t kMinute = 600'000'000;

// Sets status and ticks directly, which reaches states such as Null or extreme ticks that no
// constructor produces.
TDateTime WithStatus(TTimeStatus status, int64_t ticks) {
    TDateTime value;
    value.status = status;
    value.ticks = ticks;
    return value;
}

// The buffer holds 128 characters but only size is passed, so a small size tests truncation
// without any overrun; a null result becomes the text <null> so that it can still be compared.
std::u16string Format(const TDateTime& value, const char16_t* format, int size = 64) {
    WCHAR buffer[128];
    WCHAR* out = value.Format(buffer, size, format);
    return out ? std::u16string(out) : u"<null>";
}

}  // namespace

// Each row pairs parts with the ticks they must give. The day is not checked against the month,
// and day 0 falls back a day. Nanoseconds round to the nearest 100, with 950 rounding up and 949
// down to 9 ticks. Parts above their range carry: 1,234 microseconds and 1,234 ns give 12,340 + 12
// = 12,352 ticks.
TEST(DateTime, PartsToTicksGoldenVectors) {
    struct Case {
        int y, mo, d, h, mi, s, ms, us, ns;
        int64_t ticks;
    } cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {1601, 1, 2, 0, 0, 0, 0, 0, 0, 864'000'000'000},
        {2000, 1, 1, 0, 0, 0, 0, 0, 0, 125'911'584'000'000'000},
        {2000, 2, 29, 23, 59, 59, 999, 0, 0, 125'963'423'999'990'000},
        {1900, 2, 29, 0, 0, 0, 0, 0, 0, 94'405'824'000'000'000},  // the day is not checked: March 1st
        {1900, 3, 1, 0, 0, 0, 0, 0, 0, 94'405'824'000'000'000},
        {2001, 3, 0, 0, 0, 0, 0, 0, 0, 126'277'920'000'000'000},  // day 0 is the last day of February
        {2001, 2, 28, 0, 0, 0, 0, 0, 0, 126'277'920'000'000'000},
        {2003, 7, 15, 23, 59, 59, 999, 999, 950, 127'027'872'000'000'000},  // rounds up into the next day
        {2003, 7, 16, 0, 0, 0, 0, 0, 0, 127'027'872'000'000'000},
        {2003, 7, 16, 0, 0, 0, 0, 0, 949, 127'027'872'000'000'009},
        {2003, 7, 15, 24, 0, 0, 0, 0, 0, 127'027'872'000'000'000},  // time parts carry over
        {2003, 7, 16, 0, 0, 0, 0, 1'234, 1'234, 127'027'872'000'012'352},
        {1600, 12, 31, 0, 0, 0, 0, 0, 0, -864'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
        TDateTime value(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, c.us, c.ns);
        EXPECT_EQ(value.status, TTimeStatus::Valid);
        EXPECT_EQ(value.ticks, c.ticks);
    }
}

// Day of the week counts from 1 for Sunday, so Monday, the origin's day, is 2. Day of the year
// counts from 1: 2000 is a leap year and reaches 366, 1900 is not and reaches 365, and February
// 29th is day 31 + 29 = 60.
TEST(DateTime, CalendarPartsOfKnownDays) {
    TDateTime origin(1601, 1, 1);
    EXPECT_EQ(origin.GetDayOfWeek(), 2);  // Monday
    EXPECT_EQ(origin.GetDayOfYear(), 1);
    TDateTime lastOfLeapYear(2000, 12, 31);
    EXPECT_EQ(lastOfLeapYear.GetDayOfYear(), 366);
    EXPECT_EQ(lastOfLeapYear.GetDayOfWeek(), 1);  // Sunday
    TDateTime leapDay(2000, 2, 29, 13, 14, 15, 16, 17, 800);
    EXPECT_EQ(leapDay.GetYear(), 2000);
    EXPECT_EQ(leapDay.GetMonth(), 2);
    EXPECT_EQ(leapDay.GetDay(), 29);
    EXPECT_EQ(leapDay.GetHour(), 13);
    EXPECT_EQ(leapDay.GetMinute(), 14);
    EXPECT_EQ(leapDay.GetSecond(), 15);
    EXPECT_EQ(leapDay.GetMillisecond(), 16);
    EXPECT_EQ(leapDay.GetMicrosecond(), 17);
    EXPECT_EQ(leapDay.GetNanosecond(), 800);
    EXPECT_EQ(leapDay.GetDayOfYear(), 60);
    EXPECT_EQ(TDateTime(1900, 12, 31).GetDayOfYear(), 365);
    // Before 1601 the parts come from floor division: one tick before the origin is the last instant of 1600.
    TDateTime before = WithStatus(TTimeStatus::Valid, -1);
    EXPECT_EQ(before.GetYear(), 1600);
    EXPECT_EQ(before.GetMonth(), 12);
    EXPECT_EQ(before.GetDay(), 31);
    EXPECT_EQ(before.GetHour(), 23);
    EXPECT_EQ(before.GetSecond(), 59);
    EXPECT_EQ(before.GetMillisecond(), 999);
    EXPECT_EQ(before.GetMicrosecond(), 999);
    // One tick is 100 ns, so the last tick of a second shows 900 nanoseconds, not 999.
    EXPECT_EQ(before.GetNanosecond(), 900);
    EXPECT_EQ(before.GetDayOfWeek(), 1);  // Sunday
}

// An out-of-range month or year gives Invalid with 0 ticks, and every getter then answers -1;
// 29000-12-31 is still accepted. A failing SetDateTime marks the value invalid but keeps its
// ticks, so the next successful call lands exactly one day on.
TEST(DateTime, StatusRules) {
    for (TDateTime bad :
         {TDateTime(2001, 13, 1), TDateTime(2001, 0, 1), TDateTime(29001, 1, 1), TDateTime(-29001, 1, 1)}) {
        EXPECT_EQ(bad.status, TTimeStatus::Invalid);
        EXPECT_EQ(bad.ticks, 0);
        EXPECT_EQ(bad.GetYear(), -1);
        EXPECT_EQ(bad.GetDayOfWeek(), -1);
        SYSTEMTIME st{};
        EXPECT_FALSE(bad.GetAsSystemTime(st));
    }
    EXPECT_EQ(TDateTime(29000, 12, 31).status, TTimeStatus::Valid);

    TDateTime kept(2003, 7, 15);
    int64_t before = kept.ticks;
    EXPECT_FALSE(kept.SetDateTime(2003, 13, 1));
    EXPECT_EQ(kept.status, TTimeStatus::Invalid);
    EXPECT_EQ(kept.ticks, before);
    EXPECT_TRUE(kept.SetDateTime(2003, 7, 16));
    EXPECT_EQ(kept.status, TTimeStatus::Valid);
    EXPECT_EQ(kept.ticks, before + kDay);

    TDateTime null = WithStatus(TTimeStatus::Null, 5);
    EXPECT_EQ(null.GetMonth(), -1);
    TDateTime zero;
    EXPECT_EQ(zero.status, TTimeStatus::Valid);
    EXPECT_EQ(zero.ticks, 0);
}

// Each pair of operand statuses is checked against CombineStatus: Null over Invalid over Valid.
// Only a valid result keeps its ticks, so after a non-valid += the following -= cannot bring back
// the 10 days.
TEST(DateTime, ArithmeticStatus) {
    const TTimeStatus V = TTimeStatus::Valid, I = TTimeStatus::Invalid, N = TTimeStatus::Null;
    struct Case {
        TTimeStatus date, span, result;
    } cases[] = {{V, V, V}, {N, V, N}, {V, N, N}, {I, N, N}, {N, I, N}, {I, V, I}, {V, I, I}, {I, I, I}};
    for (const Case& c : cases) {
        TDateTime date = WithStatus(c.date, 10 * kDay);
        TTimeSpan span;
        span.status = c.span;
        span.ticks = kHour;
        TDateTime sum = date + span, difference = date - span;
        TTimeSpan between = date - WithStatus(c.span, kDay);
        EXPECT_EQ(sum.status, c.result);
        EXPECT_EQ(difference.status, c.result);
        EXPECT_EQ(between.status, c.result);
        EXPECT_EQ(sum.ticks, c.result == V ? 10 * kDay + kHour : 0);
        EXPECT_EQ(difference.ticks, c.result == V ? 10 * kDay - kHour : 0);
        EXPECT_EQ(between.ticks, c.result == V ? 9 * kDay : 0);
        date += span;
        EXPECT_EQ(date.status, c.result);
        date -= span;
        EXPECT_EQ(date.ticks, c.result == V ? 10 * kDay : 0);
    }
}

// At the ends of the 64-bit tick range, sums and differences become Invalid with 0 ticks rather
// than wrapping, and INT64_MAX still maps to a calendar date.
TEST(DateTime, ExtremeTicksNeitherOverflowNorTrap) {
    TTimeSpan tick;
    tick.ticks = 1;
    TDateTime top = WithStatus(TTimeStatus::Valid, INT64_MAX),
              bottom = WithStatus(TTimeStatus::Valid, INT64_MIN);
    EXPECT_EQ((top + tick).status, TTimeStatus::Invalid);
    EXPECT_EQ((top + tick).ticks, 0);
    EXPECT_EQ((bottom - tick).status, TTimeStatus::Invalid);
    EXPECT_EQ((top - bottom).status, TTimeStatus::Invalid);
    EXPECT_EQ(top.GetYear(), 30828);
    EXPECT_EQ(top.GetMonth(), 9);
    EXPECT_EQ(top.GetDay(), 14);
    EXPECT_LT(bottom.GetYear(), -27000);
    WCHAR buffer[64];
    EXPECT_NE(bottom.Format(buffer, 64, u"%Y-%m-%d %H:%M:%S.%s%u%n"), nullptr);
    // Parts whose tick count would leave the 64-bit range are out of range, not wrapped.
    EXPECT_EQ(TDateTime(-29000, 1, 1).status, TTimeStatus::Invalid);
    EXPECT_EQ(TDateTime(2000, 1, INT_MAX).status, TTimeStatus::Invalid);
    EXPECT_EQ(TDateTime(2000, 1, INT_MIN).status, TTimeStatus::Invalid);
    TDateTime wrappedMinutes(2000, 1, 1, 0, -1);  // unsigned carry: -1 minutes is 2^32 - 1 minutes later
    EXPECT_EQ(wrappedMinutes.status, TTimeStatus::Valid);
    EXPECT_EQ(wrappedMinutes.ticks, TDateTime(2000, 1, 1).ticks + int64_t{0xFFFFFFFF} * kMinute);
    // Carried the same way as the minutes, -1 hour becomes 2^32 - 1 hours, which at 36,000,000,000
    // ticks an hour leaves the 64-bit range, so the result is Invalid.
    EXPECT_EQ(TDateTime(2000, 1, 1, -1).status, TTimeStatus::Invalid);
}

// The fixed seed gives the same 50,000 cases on every run. Nanoseconds are cut to whole hundreds
// because ticks hold nothing finer, and the day is drawn within the month's length so that the
// parts return unchanged.
TEST(DateTime, PartsAndTicksRoundTripOverTheWholeRange) {
    std::mt19937_64 rng(2111);
    std::uniform_int_distribution<int> year(-27000, 29000), month(1, 12), hour(0, 23), minute(0, 59),
        thousand(0, 999);
    for (int i = 0; i < 50000; ++i) {
        TDateTimeParts in;
        in.year = year(rng);
        in.month = month(rng);
        std::uniform_int_distribution<int> day(1, calendar::DaysInMonth(in.year, in.month));
        in.day = day(rng);
        in.hour = hour(rng);
        in.minute = minute(rng);
        in.second = minute(rng);
        in.millisecond = thousand(rng);
        in.microsecond = thousand(rng);
        in.nanosecond = thousand(rng) / 100 * 100;
        int64_t ticks = 0;
        ASSERT_TRUE(TDateTime::PartsToTicks(in, ticks));
        TDateTimeParts out;
        ASSERT_TRUE(TDateTime::TicksToParts(ticks, out));
        ASSERT_EQ(std::tie(in.year, in.month, in.day, in.hour, in.minute, in.second, in.millisecond,
                           in.microsecond, in.nanosecond),
                  std::tie(out.year, out.month, out.day, out.hour, out.minute, out.second, out.millisecond,
                           out.microsecond, out.nanosecond));
        // The next day is one day of ticks later and one day of the week further.
        TDateTimeParts next;
        TDateTime::TicksToParts(ticks + kDay, next);
        // The day of the week cycles through 1 to 7, so after Saturday (7) comes 7 % 7 + 1 = 1.
        ASSERT_EQ(next.dayOfWeek, out.dayOfWeek % 7 + 1);
        ASSERT_EQ(next.dayOfYear == 1, out.month == 12 && out.day == 31);
    }
    // This loop starts from any 64-bit tick count; years past 29000 are skipped because
    // PartsToTicks refuses them.
    std::uniform_int_distribution<int64_t> anyTicks(INT64_MIN, INT64_MAX);
    for (int i = 0; i < 50000; ++i) {
        int64_t ticks = anyTicks(rng);
        TDateTimeParts parts;
        TDateTime::TicksToParts(ticks, parts);
        if (parts.year > 29000) continue;
        int64_t back = 0;
        ASSERT_TRUE(TDateTime::PartsToTicks(parts, back));
        ASSERT_EQ(back, ticks);
    }
}

// SYSTEMTIME fields are year, month, day of week, day, hour, minute, second and milliseconds; the
// day of week is ignored on input and filled in on output.
TEST(DateTime, PlatformConversions) {
    SYSTEMTIME st{2003, 7, 0, 15, 8, 5, 9, 7};
    TDateTime fromSystemTime(st);
    EXPECT_EQ(fromSystemTime.ticks, TDateTime(2003, 7, 15, 8, 5, 9, 7).ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(fromSystemTime.GetAsSystemTime(back));
    EXPECT_EQ(back.wDayOfWeek, 2);  // Tuesday
    EXPECT_EQ(back.wMilliseconds, 7);
    EXPECT_EQ(back.wHour, 8);
    SYSTEMTIME badSystemTime{2003, 2, 0, 30, 0, 0, 0, 0};  // February 30th carries like any other day
    EXPECT_EQ(TDateTime(badSystemTime).ticks, TDateTime(2003, 3, 2).ticks);
    EXPECT_EQ(TDateTime(SYSTEMTIME{2003, 0, 0, 1, 0, 0, 0, 0}).status, TTimeStatus::Invalid);

    // A FILETIME keeps only whole milliseconds, so 12,345,678 ticks become 12,340,000.
    uint64_t ft = 125'911'584'000'000'000ull + 12'345'678;
    TDateTime fromFileTime(FILETIME{static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)});
    EXPECT_EQ(fromFileTime.ticks, 125'911'584'000'000'000 + 12'340'000);  // below the millisecond dropped
    // A high word of 0x80000000 makes the count negative as a signed 64-bit value, and that is
    // refused.
    TDateTime badFileTime(FILETIME{0, 0x80000000u});
    EXPECT_EQ(badFileTime.status, TTimeStatus::Invalid);
    EXPECT_EQ(badFileTime.ticks, 0);

    // OLE dates count days from 1899-12-30, with the fraction giving the time of day, so 36526.5
    // is noon on 2000-01-01.
    TDateTime fromOle(DATE{36526.5});
    EXPECT_EQ(fromOle.ticks, TDateTime(2000, 1, 1, 12).ticks);
    EXPECT_EQ(TDateTime(DATE{1e9}).status, TTimeStatus::Invalid);
    // The 900 milliseconds do not show, because 18:00 is exactly three quarters of a day.
    EXPECT_DOUBLE_EQ(TDateTime(2000, 1, 1, 18, 0, 0, 900).GetAsOleDate(), 36526.75);
    EXPECT_EQ(TDateTime(50, 1, 1).GetAsOleDate(), 0.0);
    EXPECT_EQ(WithStatus(TTimeStatus::Invalid, 0).GetAsOleDate(), 0.0);
}

// In the fixed zone a time_t gives local time, so the epoch lands at 01:00. The fake clock pins
// the current time, and in July local time is UTC plus two hours.
TEST(DateTime, NowAndCalendarTimeUnderAFixedZone) {
    ScopedTimeZone tz(kCentralEurope);
    time_t epoch = 0;
    TDateTime fromTimeT(epoch);
    EXPECT_EQ(fromTimeT.ticks, TDateTime(1970, 1, 1, 1).ticks);

    uint64_t summer = static_cast<uint64_t>(TDateTime(2024, 7, 1, 12, 0, 0, 250).ticks);
    test_clock::FakeSystemTime fake(FILETIME{static_cast<DWORD>(summer), static_cast<DWORD>(summer >> 32)});
    EXPECT_EQ(TDateTime::NowUtc().ticks, TDateTime(2024, 7, 1, 12, 0, 0, 250).ticks);
    EXPECT_EQ(TDateTime::NowLocal().ticks, TDateTime(2024, 7, 1, 14, 0, 0, 250).ticks);
}

// One offset applies to the whole day, taken from 08:00 of that day. So 01:00 on the spring change
// day already uses daylight time, and 01:00 on the autumn change day uses standard time.
TEST(DateTime, LocalAndUtcUnderDaylightSaving) {
    ScopedTimeZone tz(kCentralEurope);
    struct Case {
        TDateTime local;
        int64_t offsetHours;  // UTC = local - offset
    } cases[] = {
        {TDateTime(2024, 7, 1, 12), 2},
        {TDateTime(2024, 1, 15, 12), 1},
        {TDateTime(2024, 3, 31, 1), 2},   // 08:00 of the day is in daylight time: the whole day takes it
        {TDateTime(2024, 10, 27, 1), 1},  // 08:00 of the day is in standard time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local.GetMonth());
        TDateTime utc = c.local.LocalToUtc();
        EXPECT_EQ(utc.status, TTimeStatus::Valid);
        EXPECT_EQ(c.local.ticks - utc.ticks, c.offsetHours * kHour);
    }
    for (const TDateTime& utc : {TDateTime(2024, 7, 1, 10), TDateTime(2024, 1, 15, 11)})
        EXPECT_EQ(utc.UtcToLocal().GetHour(), 12);
    // The summer and the winter offsets differ by the daylight bias.
    EXPECT_EQ((TDateTime(2024, 1, 15, 12).LocalToUtc() - TDateTime(2024, 1, 15, 12)).ticks -
                  (TDateTime(2024, 7, 1, 12).LocalToUtc() - TDateTime(2024, 7, 1, 12)).ticks,
              60 * kMinute);
    EXPECT_EQ(WithStatus(TTimeStatus::Null, 7).LocalToUtc().status, TTimeStatus::Null);
    TDateTime invalid = WithStatus(TTimeStatus::Invalid, 7).UtcToLocal();
    EXPECT_EQ(invalid.status, TTimeStatus::Invalid);
    EXPECT_EQ(invalid.ticks, 0);
    {
        // The zone string UTC0 has no offset, so the conversion leaves the ticks unchanged.
        ScopedTimeZone utc("UTC0");
        EXPECT_EQ(TDateTime(2024, 7, 1, 12).LocalToUtc().ticks, TDateTime(2024, 7, 1, 12).ticks);
    }
}

// %s, %u and %n add milliseconds, microseconds and nanoseconds, three digits each, and '#' drops
// their leading zeros.
TEST(DateTime, FormatWithTheAddedDirectives) {
    TDateTime value(2003, 7, 15, 8, 5, 9, 7, 45, 600);
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    } cases[] = {
        {u"%H:%M:%S.%s", u"08:05:09.007"},
        {u"%H:%M:%S.%#s", u"08:05:09.7"},
        {u"%s %#s %u %#u %n %#n", u"007 7 045 45 600 600"},
        {u"%s%s", u"007007"},
        {u"%Y-%m-%d %H:%M:%S", u"2003-07-15 08:05:09"},
        {u"%Y-%m-%d", u"2003-07-15"},
        {u"%a %A %b %B %j %w %y %p %I", u"Tue Tuesday Jul July 196 2 03 AM 08"},
        {u"%#d/%#m %#H %% %c", u"15/7 8 % 07/15/03 08:05:09"},
        {u"%#X|%X", u"08:05:09|08:05:09"},  // '#' is ignored on %X
        {u"%q", u"%q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(value, c.format), c.expected) << std::string(c.format, c.format + 3);
}

// A null buffer, a null format, a zero size and a Null value all give a null result; an invalid
// value gives a fixed text cut to fit the buffer.
TEST(DateTime, FormatBoundsAndStatus) {
    TDateTime value(2003, 7, 15, 8, 5, 9, 7);
    WCHAR buffer[32];
    EXPECT_EQ(value.Format(nullptr, 32, u"%Y"), nullptr);
    EXPECT_EQ(value.Format(buffer, 32, nullptr), nullptr);
    EXPECT_EQ(value.Format(buffer, 0, u"%Y"), nullptr);
    EXPECT_EQ(WithStatus(TTimeStatus::Null, 0).Format(buffer, 32, u"%Y"), nullptr);

    EXPECT_EQ(Format(WithStatus(TTimeStatus::Invalid, 0), u"%Y"), u"Invalid datetime");
    EXPECT_EQ(Format(WithStatus(TTimeStatus::Invalid, 0), u"%Y", 8), u"Invalid");  // cut, still terminated

    EXPECT_EQ(Format(value, u"%H:%M:%S", 9), u"08:05:09");   // exactly fits with its terminator
    EXPECT_EQ(Format(value, u"%H:%M:%S", 8), u"");           // does not fit: empty, never unterminated
    EXPECT_EQ(Format(value, u"%Y-%m-%d %H:%M:%S", 8), u"");  // the format itself does not fit
    // "%s.%s" grows to "007.007", 8 characters with the terminator: in 7 the directive is left as it is.
    EXPECT_EQ(Format(value, u"%s.%s", 8), u"007.007");
    EXPECT_EQ(Format(value, u"%s.%s", 7), u"%s.%s");
}

// FindText answers the index of the first match at or after start, or -1 when there is none. The
// empty text is found at start itself.
TEST(DateTime, FindTextAndReplaceDirective) {
    EXPECT_EQ(TDateTime::FindText(u"a%sb%s", u"%s", 0), 1);
    EXPECT_EQ(TDateTime::FindText(u"a%sb%s", u"%s", 2), 4);
    EXPECT_EQ(TDateTime::FindText(u"a%sb%s", u"%s", 5), -1);
    EXPECT_EQ(TDateTime::FindText(u"a%sb%s", u"%s", 7), -1);
    EXPECT_EQ(TDateTime::FindText(u"abc", u"", 3), 3);

    WCHAR text[16] = u"x%sy%sz";
    EXPECT_FALSE(TDateTime::ReplaceDirective(text, 9, u"%s", u"123"));  // 9 characters and the terminator
    EXPECT_EQ(std::u16string(text), u"x%sy%sz");
    // Replacement is all or nothing: with room for every occurrence, all of them are replaced, and
    // replacing with the empty text removes each match.
    EXPECT_TRUE(TDateTime::ReplaceDirective(text, 10, u"%s", u"123"));
    EXPECT_EQ(std::u16string(text), u"x123y123z");
    EXPECT_TRUE(TDateTime::ReplaceDirective(text, 16, u"123", u""));
    EXPECT_EQ(std::u16string(text), u"xyz");
}

// The payload is one tag byte, 7 here, then the 8 tick bytes in little-endian order.
TEST(DateTime, StreamsTicksAsAnI64Element) {
    TMemoryStream bytes(64);
    TTypedStream stream(bytes);
    TDateTime written = WithStatus(TTimeStatus::Invalid, 0x0102030405060708);
    EXPECT_TRUE(written.Stream(stream, true, 0));
    ASSERT_EQ(bytes.GetPayloadSize(), 9u);
    const uint8_t expected[9] = {7, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(0, memcmp(bytes.GetPayload(), expected, 9));

    TDateTime read = WithStatus(TTimeStatus::Null, 0);
    EXPECT_TRUE(read.Stream(stream, false, 0));
    EXPECT_EQ(read.status, TTimeStatus::Valid);  // an invalid date reads back valid
    EXPECT_EQ(read.ticks, 0x0102030405060708);

    // When the stream holds an int32 element where the ticks should be, reading throws
    // TVexaException and the value keeps its status and ticks.
    TMemoryStream other(16);
    TTypedStream otherStream(other);
    int32_t notTicks = 5;
    TTypedValue element(notTicks);
    otherStream.WriteValue(element);
    TDateTime untouched = WithStatus(TTimeStatus::Null, 3);
    EXPECT_THROW(untouched.Stream(otherStream, false, 0), TVexaException);
    EXPECT_EQ(untouched.status, TTimeStatus::Null);
    EXPECT_EQ(untouched.ticks, 3);
}
