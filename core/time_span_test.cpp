/*
 * Checks TTimeSpan against fixed vectors. It covers how SetTimeSpan carries and rounds its parts,
 * and how out-of-range totals and sums become invalid with 0 ticks. It also checks that every
 * getter truncates toward zero for both signs, how status propagates through + and -, what Format
 * prints, and that streaming writes one 9-byte element. Span builds a span with any ticks and
 * status directly. Format wraps TTimeSpan::Format in a 64-character buffer and turns a nullptr
 * result into "<null>".
 */
#include "core/time_span.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/memory_stream.h"
#include "core/typed_stream.h"

namespace {

// Sets the fields directly, bypassing SetTimeSpan, so tests can pair any tick count with any
// status.
TTimeSpan Span(int64_t ticks, TTimeStatus status = TTimeStatus::Valid) {
    TTimeSpan span;
    span.status = status;
    span.ticks = ticks;
    return span;
}

std::u16string Format(const TTimeSpan& span, const char16_t* format) {
    WCHAR buffer[64];
    WCHAR* out = span.Format(buffer, 64, format);
    return out ? std::u16string(out) : u"<null>";
}

// 1 day 02:03:04.005006700
constexpr int64_t kSample = 937'840'050'067;

}  // namespace

TEST(TimeSpan, SetTimeSpanVectors) {
    struct Case {
        int d, h, m, s, ms, us, ns;
        int64_t ticks;
    } cases[] = {
        {0, 0, -90, 0, 0, 0, 0, -54'000'000'000},
        {1, 2, 3, 4, 5, 6, 700, kSample},
        {0, 23, 59, 59, 999, 999, 950, 864'000'000'000},  // carries into a whole day
        {0, 0, 0, 0, 0, 0, 49, 0},
        {0, 0, 0, 0, 0, 0, 50, 1},
        {0, 0, 0, 0, 0, 0, -50, -1},  // halves round away from zero
        {0, 0, 0, 0, 0, 0, 150, 2},
        {0, 0, 0, 0, -1500, 0, 0, -15'000'000},
        {1, -24, 0, 0, 0, 0, 0, 0},
        {10675199, 0, 0, 0, 0, 0, 0, 9'223'371'936'000'000'000},
    };
    for (const Case& c : cases) {
        // The span starts null with 123 ticks, to show that SetTimeSpan replaces both status and
        // ticks.
        TTimeSpan span = Span(123, TTimeStatus::Null);
        span.SetTimeSpan(c.d, c.h, c.m, c.s, c.ms, c.us, c.ns);
        EXPECT_EQ(span.status, TTimeStatus::Valid);
        EXPECT_EQ(span.ticks, c.ticks) << c.d << " " << c.h << " " << c.m << " " << c.ns;
    }
    TTimeSpan minutes;
    // -90 minutes carries -1 hour and keeps -30 minutes, so both parts are negative.
    minutes.SetTimeSpan(0, 0, -90, 0, 0, 0, 0);
    EXPECT_EQ(minutes.GetHours(), -1);
    EXPECT_EQ(minutes.GetMinutes(), -30);
}

TEST(TimeSpan, TotalsBeyondTheRangeAreInvalidNotWrapped) {
    struct Case {
        int d, h, m, s, ms, us, ns;
    } cases[] = {
        {10675200, 0, 0, 0, 0, 0, 0},
        {-10675200, 0, 0, 0, 0, 0, 0},
        {0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        TTimeSpan span;
        span.SetTimeSpan(c.d, c.h, c.m, c.s, c.ms, c.us, c.ns);
        EXPECT_EQ(span.status, TTimeStatus::Invalid) << c.d;
        EXPECT_EQ(span.ticks, 0);
    }
    // 100 × INT64_MAX overflows, so GetTotalNanoseconds holds at the limit of the same sign.
    EXPECT_EQ(Span(INT64_MAX).GetTotalNanoseconds(), INT64_MAX);
    EXPECT_EQ(Span(INT64_MIN).GetTotalNanoseconds(), INT64_MIN);
    EXPECT_EQ((Span(INT64_MAX) + Span(1)).status, TTimeStatus::Invalid);
    EXPECT_EQ((Span(INT64_MIN) - Span(1)).status, TTimeStatus::Invalid);
    EXPECT_EQ((Span(INT64_MIN) - Span(1)).ticks, 0);
}

TEST(TimeSpan, GettersTruncateTowardZero) {
    for (int sign : {1, -1}) {
        // The same magnitude with each sign: every getter must return exactly the negated value,
        // which truncation toward zero guarantees.
        TTimeSpan span = Span(sign * kSample, TTimeStatus::Invalid);  // the getters ignore the status
        EXPECT_EQ(span.GetTotalDays(), sign * 1);
        EXPECT_EQ(span.GetDays(), sign * 1);
        EXPECT_EQ(span.GetTotalHours(), sign * 26);
        EXPECT_EQ(span.GetTotalMinutes(), sign * 1563);
        EXPECT_EQ(span.GetTotalSeconds(), sign * 93784);
        EXPECT_EQ(span.GetTotalMilliseconds(), sign * 93'784'005);
        EXPECT_EQ(span.GetTotalMicroseconds(), sign * 93'784'005'006);
        EXPECT_EQ(span.GetTotalNanoseconds(), sign * 93'784'005'006'700);
        EXPECT_EQ(span.GetHours(), sign * 2);
        EXPECT_EQ(span.GetMinutes(), sign * 3);
        EXPECT_EQ(span.GetSeconds(), sign * 4);
        EXPECT_EQ(span.GetMilliseconds(), sign * 5);
        EXPECT_EQ(span.GetMicroseconds(), sign * 6);
        EXPECT_EQ(span.GetNanoseconds(), sign * 700);
    }
}

TEST(TimeSpan, ArithmeticStatus) {
    const TTimeStatus V = TTimeStatus::Valid, I = TTimeStatus::Invalid, N = TTimeStatus::Null;
    struct Case {
        TTimeStatus a, b, result;
    } cases[] = {{V, V, V}, {N, I, N}, {I, N, N}, {V, N, N}, {I, V, I}, {V, I, I}};
    for (const Case& c : cases) {
        TTimeSpan sum = Span(10, c.a) + Span(3, c.b), difference = Span(10, c.a) - Span(3, c.b);
        EXPECT_EQ(sum.status, c.result);
        EXPECT_EQ(difference.status, c.result);
        // Only a valid result keeps the arithmetic (10 + 3, 10 - 3). Any other result has 0 ticks.
        EXPECT_EQ(sum.ticks, c.result == V ? 13 : 0);
        EXPECT_EQ(difference.ticks, c.result == V ? 7 : 0);
    }
}

TEST(TimeSpan, FormatPrintsMagnitudes) {
    for (int64_t ticks : {kSample, -kSample}) {
        // The sign never shows: -kSample prints the same text as kSample.
        EXPECT_EQ(Format(Span(ticks), u"%D %H:%M:%S.%s %u %n"), u"1 02:03:04.005 006 700");
        EXPECT_EQ(Format(Span(ticks), u"%#D|%#s|%#u|%#n"), u"1|5|6|700");
    }
    EXPECT_EQ(Format(Span(0), u"%D %H:%M:%S.%s"), u"0 00:00:00.000");
    // 40 days prints 40 for %D, while the time-of-day directives read 00.
    EXPECT_EQ(Format(Span(40 * 864'000'000'000), u"%D days %H h"), u"40 days 00 h");
    EXPECT_EQ(Format(Span(5, TTimeStatus::Invalid), u"%D"), u"Invalid datetime");
    EXPECT_EQ(Format(Span(5, TTimeStatus::Null), u"%D"), u"<null>");
    // INT64_MIN must still format, through the INT64_MAX substitution in Format.
    EXPECT_FALSE(Format(Span(INT64_MIN), u"%D %H:%M:%S.%s").empty());
}

TEST(TimeSpan, StreamsTicksAndReadsBackValid) {
    TMemoryStream bytes(32);
    TTypedStream stream(bytes);
    // An invalid span is written, and the read below expects a valid one. This shows that only
    // ticks travel.
    TTimeSpan written = Span(-kSample, TTimeStatus::Invalid);
    EXPECT_TRUE(written.Stream(stream, true, 0));
    // 9 bytes: one tag byte plus the eight tick bytes.
    EXPECT_EQ(bytes.GetPayloadSize(), 9u);
    // The target starts null, so the valid status after reading comes from Stream.
    TTimeSpan read = Span(0, TTimeStatus::Null);
    EXPECT_TRUE(read.Stream(stream, false, 0));
    EXPECT_EQ(read.status, TTimeStatus::Valid);
    EXPECT_EQ(read.ticks, -kSample);
}
