/*
 * Implements a signed duration counted in 100-ns ticks. SetTimeSpan folds parts that may carry
 * into one tick count and checks the range in 128 bits. The getters derive totals and clock parts
 * from the ticks alone, by truncating division. The operators pass both spans to CombineTicks with
 * a sign. Format prints the span's magnitude through TDateTime's parts and the shared directive
 * formatter.
 */
#include "core/time_span.h"

#include <climits>
#include <iterator>

#include "core/date_time.h"
#include "core/date_time_format.h"

namespace {

// A tick is 100 ns, so one second is 10^7 ticks and one day is 864 000 000 000 ticks.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

}  // namespace

void TTimeSpan::SetTimeSpan(int days, int hours, int minutes, int seconds, int ms, int us, int ns) {
    // 64-bit intermediates: every carry of 32-bit parts fits, so no part can overflow on the way.
    int64_t h = ns >= 0 ? (int64_t{ns} + 50) / 100 : (int64_t{ns} - 50) / 100;
    // h is the nanoseconds rounded to whole ticks: 49 gives 0, 150 gives 2, -50 gives -1. Each
    // following step adds the carry of the part below, and the total keeps only each part's
    // remainder. For 1, 2, 3, 4, 5, 6, 700 the chain gives 7 ticks, 6 us, 5 ms, 4 s, 3 min, 2 h
    // and 1 day.
    int64_t us2 = us + h / 10;
    int64_t ms2 = ms + us2 / 1000;
    int64_t s2 = seconds + ms2 / 1000;
    int64_t m2 = minutes + s2 / 60;
    int64_t hr2 = hours + m2 / 60;
    int64_t d2 = days + hr2 / 24;
    // Worked: 93784 whole seconds × 10^7, plus 7, plus (6 + 5 × 1000) × 10, gives 937 840 050 067.
    // The 128-bit product keeps a day count near INT_MAX from wrapping before the range check.
    __int128 total =
        (static_cast<__int128>(d2) * 86400 + ((hr2 % 24) * 60 + m2 % 60) * 60 + s2 % 60) * kTicksPerSecond +
        h % 10 + (us2 % 1000 + (ms2 % 1000) * 1000) * 10;
    if (total > INT64_MAX || total < INT64_MIN) {
        status = TTimeStatus::Invalid;
        ticks = 0;
        return;
    }
    status = TTimeStatus::Valid;
    ticks = static_cast<int64_t>(total);
}

int64_t TTimeSpan::GetTotalDays() const {
    return ticks / kTicksPerDay;
}
int64_t TTimeSpan::GetTotalHours() const {
    return ticks / (3600 * kTicksPerSecond);
}
int64_t TTimeSpan::GetTotalMinutes() const {
    return ticks / (60 * kTicksPerSecond);
}
int64_t TTimeSpan::GetTotalSeconds() const {
    return ticks / kTicksPerSecond;
}
int64_t TTimeSpan::GetTotalMilliseconds() const {
    return ticks / 10'000;
}
int64_t TTimeSpan::GetTotalMicroseconds() const {
    return ticks / 10;
}

int64_t TTimeSpan::GetTotalNanoseconds() const {
    int64_t ns;
    // Past the 64-bit range the result saturates toward the sign of ticks.
    if (__builtin_mul_overflow(ticks, 100, &ns)) return ticks < 0 ? INT64_MIN : INT64_MAX;
    return ns;
}

int64_t TTimeSpan::GetDays() const {
    return GetTotalDays();
}
int64_t TTimeSpan::GetHours() const {
    // Whole seconds, then the seconds within the day, then hours. For the sample, 93784 % 86400 =
    // 7384, and 7384 / 3600 = 2. A negative span gives a negative part.
    return ticks / kTicksPerSecond % 86400 / 3600;
}
int64_t TTimeSpan::GetMinutes() const {
    return ticks / kTicksPerSecond % 3600 / 60;
}
int64_t TTimeSpan::GetSeconds() const {
    return ticks / kTicksPerSecond % 60;
}
int64_t TTimeSpan::GetMilliseconds() const {
    // The ticks below one second are 50 067 in the sample, giving 5 ms. The next two getters take
    // 6 us and 700 ns from the same remainder.
    return ticks % kTicksPerSecond / 10'000;
}
int64_t TTimeSpan::GetMicroseconds() const {
    return ticks % 10'000 / 10;
}
int64_t TTimeSpan::GetNanoseconds() const {
    return ticks % 10 * 100;
}

TTimeSpan TTimeSpan::operator+(const TTimeSpan& other) const {
    // The sign chooses between sum and difference inside CombineTicks.
    return CombineTicks<TTimeSpan>(*this, other, +1);
}
TTimeSpan TTimeSpan::operator-(const TTimeSpan& other) const {
    return CombineTicks<TTimeSpan>(*this, other, -1);
}

WCHAR* TTimeSpan::Format(WCHAR* buffer, int size, const WCHAR* format) const {
    // A null span yields no text at all, while an invalid one gets FormatInvalid's text.
    if (!buffer || !format || size <= 0 || status == TTimeStatus::Null) return nullptr;
    if (status != TTimeStatus::Valid) return FormatInvalid(buffer, size);
    // The magnitude, as a point in time counted from 1601, gives the standard directives a time of day.
    TTimeSpan magnitude;
    // Negating INT64_MIN would overflow, so the most negative span prints as INT64_MAX, one tick
    // short.
    magnitude.ticks = ticks == INT64_MIN ? INT64_MAX : Abs(ticks);
    TDateTimeParts parts;
    TDateTime::TicksToParts(magnitude.ticks, parts);
    // Each entry maps a directive to a printf-style format and a value. Because the values come
    // from the magnitude, none of them is negative.
    const TDirectiveValue values[] = {
        {u"%D", u"%0d", magnitude.GetDays()},          {u"%#D", u"%d", magnitude.GetDays()},
        {u"%s", u"%03d", magnitude.GetMilliseconds()}, {u"%#s", u"%d", magnitude.GetMilliseconds()},
        {u"%u", u"%03d", magnitude.GetMicroseconds()}, {u"%#u", u"%d", magnitude.GetMicroseconds()},
        {u"%n", u"%03d", magnitude.GetNanoseconds()},  {u"%#n", u"%d", magnitude.GetNanoseconds()},
    };
    tm time{};
    TDateTime::PartsToTm(parts, time);
    // tm_year is overwritten with parts.year less 1601, replacing what PartsToTm set.
    time.tm_year = parts.year - 1601;
    return FormatWithDirectives(buffer, size, format, values, std::size(values), time);
}
