// TDateTime: the module's point in time, a count of 100-ns ticks since 1601-01-01 00:00:00 (tick 0) with a
// status (valid, invalid or null). It carries no time zone: entity timestamps hold UTC by convention.
//
// The calendar (proleptic Gregorian) is computed here with integers only, so years far outside the
// platform's range and parts below one millisecond survive. Values before 1601 have negative ticks and
// split into parts with floor division. Only the status decides validity; getters of a value that is not
// valid return -1. A plain value: copied, never shared, no locks; UtcToLocal/LocalToUtc and the time_t
// constructor rely on the C runtime's time-zone state (TZ).
#pragma once

#include <cstdint>
#include <ctime>

#include "core/date_time_status.h"
#include "core/time_span.h"
#include "platform/base/types.h"

class TTypedStream;

// Calendar parts of a point in time.
struct TDateTimeParts {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int microsecond = 0;
    int nanosecond = 0;  // a multiple of 100 after conversion from ticks
    int dayOfYear = 0;   // 1..366
    int dayOfWeek = 0;   // 1..7, 1 = Sunday
};

class TDateTime {
public:
    TTimeStatus status = TTimeStatus::Valid;
    int64_t ticks = 0;

    // The zero date-time: valid, 0 ticks (1601-01-01 00:00:00).
    TDateTime() = default;
    // From parts (see PartsToTicks); invalid with 0 ticks when they are out of range.
    TDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
              int microsecond = 0, int nanosecond = 0);
    // Date and time of day to the millisecond; the day of week is ignored.
    explicit TDateTime(const SYSTEMTIME& systemTime);
    // Through FileTimeToSystemTime: the part below one millisecond is dropped.
    explicit TDateTime(const FILETIME& fileTime);
    // An OLE date through VariantTimeToSystemTime (whole seconds).
    explicit TDateTime(const DATE& oleDate);
    // Calendar time as local time of the TZ setting, whole seconds.
    explicit TDateTime(const time_t& calendarTime);

    bool operator==(const TDateTime&) const = default;

    // Sets the value from parts; true when valid. When not, the status becomes invalid and the ticks keep
    // their previous value.
    bool SetDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                     int millisecond = 0, int microsecond = 0, int nanosecond = 0);

    static TDateTime NowLocal();
    // The stamp of every entity field.
    static TDateTime NowUtc();

    // Shift by the zone's bias; daylight saving is decided for 08:00 of the value's calendar day and applies
    // to all of that day's hours.
    TDateTime UtcToLocal() const;
    TDateTime LocalToUtc() const;
    // Whether daylight saving is in force at 08:00 local time of the value's calendar day (the C runtime's
    // rules); false for a value that is not valid.
    bool IsDaylightSavingDay() const;

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetMillisecond() const;
    int GetMicrosecond() const;
    int GetNanosecond() const;
    int GetDayOfWeek() const;  // 1..7, 1 = Sunday
    int GetDayOfYear() const;  // 1..366

    // False when not valid or when the year does not fit a SYSTEMTIME (before year 1); day of week 0..6.
    bool GetAsSystemTime(SYSTEMTIME& systemTime) const;
    // Through SystemTimeToVariantTime (milliseconds dropped); 0.0 when not valid or outside years 100..9999.
    DATE GetAsOleDate() const;

    TDateTime operator+(const TTimeSpan& span) const;
    TDateTime operator-(const TTimeSpan& span) const;
    TTimeSpan operator-(const TDateTime& other) const;
    TDateTime& operator+=(const TTimeSpan& span);
    TDateTime& operator-=(const TTimeSpan& span);

    // Writes the value by a strftime-style format that may also hold "%s"/"%#s" (milliseconds, "%03d" /
    // "%d"), "%u"/"%#u" (microseconds) and "%n"/"%#n" (nanoseconds). Returns null, writing nothing, for a
    // null buffer or format, a size below 1 or a null value; writes "Invalid datetime" (cut to fit) for an
    // invalid one. The output is always terminated within size characters; when the whole text does not fit,
    // the buffer holds the empty text.
    WCHAR* Format(WCHAR* buffer, int size, const WCHAR* format) const;

    // The ticks as one 8-byte element of tag 7; the status is not written and reading makes the value valid.
    // Throws the stream's exception when another element comes. The flags are not used.
    bool Stream(TTypedStream& stream, bool bWrite, DWORD flags);

    // Parts to ticks. False, ticks untouched, when the year is outside -29000..29000, the month outside
    // 1..12 or the result outside the 64-bit range. The day is not checked (day 0 is the last day of the
    // previous month); time parts beyond their unit carry over, nanoseconds rounding to the nearest 100.
    static bool PartsToTicks(const TDateTimeParts& parts, int64_t& ticks);
    // Ticks to parts, day of year and day of week included. Always true.
    static bool TicksToParts(int64_t ticks, TDateTimeParts& parts);
    // tm_year = year - 1900, tm_mon = month - 1, tm_wday = day of week - 1, tm_yday = day of year - 1,
    // tm_isdst = 0; the other members from the parts of the same names.
    static void PartsToTm(const TDateTimeParts& parts, tm& out);

    // Index of pattern in text at or after start; -1 when absent, when start is outside the text or for
    // null texts.
    static int FindText(const WCHAR* text, const WCHAR* pattern, int start);
    // Replaces every occurrence of directive in the text of buffer (size characters) by replacement, unless
    // the result with its terminator would not fit, in which case nothing is replaced. True when replaced.
    static bool ReplaceDirective(WCHAR* buffer, int size, const WCHAR* directive, const WCHAR* replacement);
};
