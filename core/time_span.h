// TTimeSpan: a signed duration in 100-ns ticks with a status (valid, invalid or null).
//
// Divisions and remainders are signed and truncate toward zero, so the parts of a negative span are zero
// or negative. The getters do not look at the status. Arithmetic: null wins over invalid, invalid over
// valid, and a result that is not valid has 0 ticks; a sum or difference beyond the 64-bit range is
// invalid. A plain value: copied, never shared, no locks.
#pragma once

#include <cstdint>

#include "core/date_time_status.h"
#include "platform/base/types.h"

class TTypedStream;

class TTimeSpan {
public:
    TTimeStatus status = TTimeStatus::Valid;
    int64_t ticks = 0;

    TTimeSpan() = default;
    bool operator==(const TTimeSpan&) const = default;

    // Builds the span from parts that may carry over and may be negative; nanoseconds round to the nearest
    // 100 (halves away from zero). Valid, or invalid with 0 ticks when the total leaves the 64-bit range.
    void SetTimeSpan(int days, int hours, int minutes, int seconds, int ms, int us, int ns);

    int64_t GetTotalDays() const;
    int64_t GetTotalHours() const;
    int64_t GetTotalMinutes() const;
    int64_t GetTotalSeconds() const;
    int64_t GetTotalMilliseconds() const;
    int64_t GetTotalMicroseconds() const;
    // ticks x 100, held at the 64-bit limits for spans beyond about 29 years.
    int64_t GetTotalNanoseconds() const;
    int64_t GetDays() const;
    int64_t GetHours() const;
    int64_t GetMinutes() const;
    int64_t GetSeconds() const;
    int64_t GetMilliseconds() const;
    int64_t GetMicroseconds() const;
    int64_t GetNanoseconds() const;

    TTimeSpan operator+(const TTimeSpan& other) const;
    TTimeSpan operator-(const TTimeSpan& other) const;

    // As TDateTime::Format, with "%D" and "%#D" (whole days) besides; every added directive prints its
    // absolute value, and the standard ones see the span's magnitude as a time within its day.
    WCHAR* Format(WCHAR* buffer, int size, const WCHAR* format) const;

    // The ticks as one 8-byte element of tag 7; reading makes the span valid. Throws the stream's exception
    // when another element comes.
    bool Stream(TTypedStream& stream, bool bWrite, DWORD flags);
};
