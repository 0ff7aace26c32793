/*
 * Converts between TDateTime's tick count and its calendar parts, the platform time types and
 * text. The part-based constructors and SetDateTime go through PartsToTicks, and the FILETIME and
 * OLE-date constructors go through the SYSTEMTIME one after a platform conversion. Getters,
 * SYSTEMTIME output and Format go the other way through TicksToParts. The local/UTC shifts take
 * the zone bias from GetTimeZoneInformation, and IsDaylightSavingDay decides whether the daylight
 * bias applies. Format replaces the sub-second directives itself and hands the rest to the
 * calendar formatter of date_time_format.cpp.
 */
#include "core/date_time.h"

#include <climits>
#include <iterator>

#include "core/date_time_format.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/time_calendar.h"
#include "platform/kernel/time_zone.h"
#include "platform/kernel/variant_time.h"

namespace {

// A tick is 100 ns, so 1601-01-01 00:00:01.5 is 15,000,000 ticks.
constexpr int64_t kTicksPerSecond = 10'000'000;

// Minutes to add to local time to get UTC for the value's calendar day.
TTimeSpan ZoneBias(const TDateTime& value) {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    // Bias is in minutes with UTC = local + Bias: a zone at UTC+1 has Bias -60, and with a
    // DaylightBias of -60 a daylight-saving day gives -120, so UtcToLocal subtracts -120 minutes
    // and moves the value two hours forward.
    LONG minutes = zone.Bias;
    if (value.IsDaylightSavingDay()) minutes += zone.DaylightBias;
    TTimeSpan span;
    span.SetTimeSpan(0, 0, minutes, 0, 0, 0, 0);
    return span;
}

}  // namespace

TDateTime::TDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                     int microsecond, int nanosecond) {
    SetDateTime(year, month, day, hour, minute, second, millisecond, microsecond, nanosecond);
}

TDateTime::TDateTime(const SYSTEMTIME& st) {
    SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, 0, 0);
}

// On a failed conversion the default 0 ticks stay, with the status Invalid.
TDateTime::TDateTime(const FILETIME& fileTime) {
    SYSTEMTIME st{};
    if (FileTimeToSystemTime(&fileTime, &st))
        *this = TDateTime(st);
    else
        status = TTimeStatus::Invalid;
}

TDateTime::TDateTime(const DATE& oleDate) {
    SYSTEMTIME st{};
    if (VariantTimeToSystemTime(oleDate, &st))
        *this = TDateTime(st);
    else
        status = TTimeStatus::Invalid;
}

// localtime_r yields null when the value cannot be broken down; tm_year counts from 1900 and
// tm_mon from 0, hence the +1900 and +1.
TDateTime::TDateTime(const time_t& calendarTime) {
    tm local{};
    if (localtime_r(&calendarTime, &local))
        SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec);
    else
        status = TTimeStatus::Invalid;
}

bool TDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                            int microsecond, int nanosecond) {
    TDateTimeParts parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    parts.millisecond = millisecond;
    parts.microsecond = microsecond;
    parts.nanosecond = nanosecond;
    // PartsToTicks writes ticks only on success, which is why a failed SetDateTime keeps the
    // previous ticks.
    bool valid = PartsToTicks(parts, ticks);
    status = valid ? TTimeStatus::Valid : TTimeStatus::Invalid;
    return valid;
}

TDateTime TDateTime::NowLocal() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return TDateTime(st);
}

TDateTime TDateTime::NowUtc() {
    SYSTEMTIME st{};
    GetSystemTime(&st);
    return TDateTime(st);
}

TDateTime TDateTime::UtcToLocal() const {
    // The bias is decided from this value's own calendar day, whichever direction the shift goes.
    return *this - ZoneBias(*this);
}
TDateTime TDateTime::LocalToUtc() const {
    return *this + ZoneBias(*this);
}

bool TDateTime::IsDaylightSavingDay() const {
    TDateTimeParts parts;
    if (status != TTimeStatus::Valid || !TicksToParts(ticks, parts)) return false;
    // 08:00 local, found by its offset from UTC: mktime would read the time zone again on every call.
    tm probe{};
    probe.tm_year = parts.year - 1900;
    probe.tm_mon = parts.month - 1;
    probe.tm_mday = parts.day;
    probe.tm_hour = 8;
    // timegm reads the fields as UTC, so asUtc is 08:00 UTC of the day; the zone's offset at that
    // instant then moves it to 08:00 local, e.g. at UTC+2 tm_gmtoff is 7200 and eight is 06:00
    // UTC.
    const time_t asUtc = timegm(&probe);
    tm local{};
    if (asUtc == -1 || !localtime_r(&asUtc, &local)) return false;
    const time_t eight = asUtc - local.tm_gmtoff;
    return localtime_r(&eight, &local) && local.tm_isdst > 0;
}

namespace {

// Templated on a pointer to member so that one helper serves every getter; TicksToParts always
// succeeds, so its result is not checked.
template <int TDateTimeParts::*Part>
int Get(const TDateTime& value) {
    TDateTimeParts parts;
    if (value.status != TTimeStatus::Valid) return -1;
    TDateTime::TicksToParts(value.ticks, parts);
    return parts.*Part;
}

}  // namespace

int TDateTime::GetYear() const {
    return Get<&TDateTimeParts::year>(*this);
}
int TDateTime::GetMonth() const {
    return Get<&TDateTimeParts::month>(*this);
}
int TDateTime::GetDay() const {
    return Get<&TDateTimeParts::day>(*this);
}
int TDateTime::GetHour() const {
    return Get<&TDateTimeParts::hour>(*this);
}
int TDateTime::GetMinute() const {
    return Get<&TDateTimeParts::minute>(*this);
}
int TDateTime::GetSecond() const {
    return Get<&TDateTimeParts::second>(*this);
}
int TDateTime::GetMillisecond() const {
    return Get<&TDateTimeParts::millisecond>(*this);
}
int TDateTime::GetMicrosecond() const {
    return Get<&TDateTimeParts::microsecond>(*this);
}
int TDateTime::GetNanosecond() const {
    return Get<&TDateTimeParts::nanosecond>(*this);
}
int TDateTime::GetDayOfWeek() const {
    return Get<&TDateTimeParts::dayOfWeek>(*this);
}
int TDateTime::GetDayOfYear() const {
    return Get<&TDateTimeParts::dayOfYear>(*this);
}

bool TDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
    TDateTimeParts parts;
    if (status != TTimeStatus::Valid) return false;
    TicksToParts(ticks, parts);
    // A WORD year cannot hold year 0 or negative years.
    if (parts.year < 1) return false;
    st.wYear = static_cast<WORD>(parts.year);
    st.wMonth = static_cast<WORD>(parts.month);
    // SYSTEMTIME counts days of week 0..6 from Sunday, one below the numbering of the parts.
    st.wDayOfWeek = static_cast<WORD>(parts.dayOfWeek - 1);
    st.wDay = static_cast<WORD>(parts.day);
    st.wHour = static_cast<WORD>(parts.hour);
    st.wMinute = static_cast<WORD>(parts.minute);
    st.wSecond = static_cast<WORD>(parts.second);
    st.wMilliseconds = static_cast<WORD>(parts.millisecond);
    return true;
}

DATE TDateTime::GetAsOleDate() const {
    SYSTEMTIME st{};
    DATE date = 0.0;
    // Either conversion failing gives 0.0.
    if (GetAsSystemTime(st) && SystemTimeToVariantTime(&st, &date)) return date;
    return 0.0;
}

TDateTime TDateTime::operator+(const TTimeSpan& span) const {
    return CombineTicks<TDateTime>(*this, span, +1);
}
TDateTime TDateTime::operator-(const TTimeSpan& span) const {
    return CombineTicks<TDateTime>(*this, span, -1);
}

TTimeSpan TDateTime::operator-(const TDateTime& other) const {
    return CombineTicks<TTimeSpan>(*this, other, -1);
}

TDateTime& TDateTime::operator+=(const TTimeSpan& span) {
    // The compound forms reuse the binary operators, so status and tick handling stay in
    // CombineTicks.
    return *this = *this + span;
}
TDateTime& TDateTime::operator-=(const TTimeSpan& span) {
    return *this = *this - span;
}

WCHAR* TDateTime::Format(WCHAR* buffer, int size, const WCHAR* format) const {
    if (!buffer || !format || size <= 0 || status == TTimeStatus::Null) return nullptr;
    if (status != TTimeStatus::Valid) return FormatInvalid(buffer, size);
    TDateTimeParts parts;
    TicksToParts(ticks, parts);
    // FormatWithDirectives replaces these before the calendar directives: 7 ms gives "007" for
    // "%s" and "7" for "%#s".
    const TDirectiveValue values[] = {
        {u"%s", u"%03d", parts.millisecond}, {u"%#s", u"%d", parts.millisecond},
        {u"%u", u"%03d", parts.microsecond}, {u"%#u", u"%d", parts.microsecond},
        {u"%n", u"%03d", parts.nanosecond},  {u"%#n", u"%d", parts.nanosecond},
    };
    tm time{};
    PartsToTm(parts, time);
    return FormatWithDirectives(buffer, size, format, values, std::size(values), time);
}

bool TDateTime::PartsToTicks(const TDateTimeParts& parts, int64_t& ticks) {
    if (parts.year > 29000 || parts.year < -29000 || parts.month < 1 || parts.month > 12) return false;
    // The time parts carry in unsigned 32-bit arithmetic, as stored values have always been built.
    uint32_t n = static_cast<uint32_t>(parts.nanosecond) + 50;
    uint32_t us = static_cast<uint32_t>(parts.microsecond) + n / 1000;
    uint32_t ms = static_cast<uint32_t>(parts.millisecond) + us / 1000;
    uint32_t s = static_cast<uint32_t>(parts.second) + ms / 1000;
    uint32_t m = static_cast<uint32_t>(parts.minute) + s / 60;
    uint32_t h = static_cast<uint32_t>(parts.hour) + m / 60;
    // Hours past 23 carry into days: hour 25 of day d becomes 01:00 of day d+1.
    __int128 days = calendar::DaysFrom1601(parts.year, parts.month, parts.day) + h / 24;
    __int128 seconds = days * 86400 + (h % 24) * 3600 + (m % 60) * 60 + s % 60;
    // The 128-bit intermediate keeps the product from wrapping, so the check below sees the true
    // value.
    __int128 total = seconds * kTicksPerSecond + (ms % 1000) * 10'000 + (us % 1000) * 10 + (n / 100) % 10;
    if (total > INT64_MAX || total < INT64_MIN) return false;
    ticks = static_cast<int64_t>(total);
    return true;
}

bool TDateTime::TicksToParts(int64_t ticks, TDateTimeParts& parts) {
    // Floor division keeps sub and secondOfDay non-negative before 1601: ticks -1 give secs -1,
    // sub 9,999,999, day -1 and second 86399, i.e. 1600-12-31 23:59:59.9999999.
    int64_t secs = calendar::FloorDiv(ticks, kTicksPerSecond);
    int64_t sub = calendar::FloorMod(ticks, kTicksPerSecond);
    int64_t secondOfDay = calendar::FloorMod(secs, 86400);
    calendar::CivilDate date = calendar::DateFrom1601(calendar::FloorDiv(secs, 86400));
    parts.year = static_cast<int>(date.year);
    parts.month = date.month;
    parts.day = date.day;
    parts.dayOfYear = date.dayOfYear;
    // Shifts the calendar's 0-based day of week into the 1..7 numbering of the parts.
    parts.dayOfWeek = date.dayOfWeek + 1;
    parts.hour = static_cast<int>(secondOfDay / 3600);
    parts.minute = static_cast<int>(secondOfDay / 60 % 60);
    parts.second = static_cast<int>(secondOfDay % 60);
    parts.millisecond = static_cast<int>(sub / 10'000);
    parts.microsecond = static_cast<int>(sub / 10 % 1000);
    // One tick is 100 ns: sub 1,234,567 splits into 123 ms, 456 us and 700 ns.
    parts.nanosecond = static_cast<int>(sub % 10 * 100);
    return true;
}

void TDateTime::PartsToTm(const TDateTimeParts& parts, tm& out) {
    out.tm_year = parts.year - 1900;
    out.tm_mon = parts.month - 1;
    out.tm_mday = parts.day;
    out.tm_hour = parts.hour;
    out.tm_min = parts.minute;
    out.tm_sec = parts.second;
    out.tm_wday = parts.dayOfWeek - 1;
    out.tm_yday = parts.dayOfYear - 1;
    // The value carries no zone, so no daylight flag is set.
    out.tm_isdst = 0;
}
