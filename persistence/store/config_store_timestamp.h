// Companion timestamps: the 64-bit tick count of a TDateTime as an 8-byte Bin value, little-endian.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "persistence/store/config_store.h"

inline constexpr uint32_t kTimestampBytes = 8;

// The stored bytes of t's ticks (its status is not stored).
void TimestampBytes(const TDateTime& t, uint8_t (&bytes)[kTimestampBytes]);
// Writes TimestampBytes of t.
uint32_t SetTimestamp(TConfigStore& store, const WCHAR* folder, const WCHAR* name, const TDateTime& t);
// A stored value of exactly 8 bytes becomes a valid TDateTime in out; anything else fails, out unchanged.
uint32_t GetTimestamp(TConfigStore& store, const WCHAR* folder, const WCHAR* name, TDateTime& out);
