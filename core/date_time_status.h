// Status shared by the date-time and time-span values: only it decides whether a value is valid.
#pragma once

#include <cstdint>

enum class TTimeStatus : uint32_t { Valid = 0, Invalid = 1, Null = 2 };

// The status of a result computed from two operands: null wins over invalid, invalid over valid.
constexpr TTimeStatus CombineStatus(TTimeStatus a, TTimeStatus b) {
    if (a == TTimeStatus::Null || b == TTimeStatus::Null) return TTimeStatus::Null;
    if (a == TTimeStatus::Invalid || b == TTimeStatus::Invalid) return TTimeStatus::Invalid;
    return TTimeStatus::Valid;
}

// The sum (sign +1) or difference (sign -1) of two values as a Result with status and ticks members: the
// combined status, and 0 ticks unless valid; invalid with 0 ticks when the ticks leave the 64-bit range.
template <class Result, class A, class B>
Result CombineTicks(const A& a, const B& b, int sign) {
    Result result;
    result.status = CombineStatus(a.status, b.status);
    result.ticks = 0;
    if (result.status != TTimeStatus::Valid) return result;
    bool overflow = sign > 0 ? __builtin_add_overflow(a.ticks, b.ticks, &result.ticks)
                             : __builtin_sub_overflow(a.ticks, b.ticks, &result.ticks);
    if (overflow) {
        result.status = TTimeStatus::Invalid;
        result.ticks = 0;
    }
    return result;
}
