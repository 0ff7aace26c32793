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
