/*
 * Packs a TDateTime's tick count into eight little-endian bytes and stores or restores them as a
 * binary value of TConfigStore.
 */
#include "persistence/store/config_store_timestamp.h"

void TimestampBytes(const TDateTime& t, uint8_t (&bytes)[kTimestampBytes]) {
    const auto ticks = static_cast<uint64_t>(t.ticks);
    // Byte i holds bits 8i to 8i+7, so ticks 0x0102 gives the bytes 02 01 00 00 00 00 00 00.
    for (uint32_t i = 0; i < kTimestampBytes; ++i) bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

uint32_t SetTimestamp(TConfigStore& store, const WCHAR* folder, const WCHAR* name, const TDateTime& t) {
    uint8_t bytes[kTimestampBytes];
    TimestampBytes(t, bytes);
    return store.SetBinary(folder, name, bytes, kTimestampBytes);
}

uint32_t GetTimestamp(TConfigStore& store, const WCHAR* folder, const WCHAR* name, TDateTime& out) {
    uint8_t bytes[kTimestampBytes];
    uint32_t size = kTimestampBytes;
    // Size goes in as the buffer's capacity and comes back as the stored length.
    if (!store.GetBinary(folder, name, bytes, &size) || size != kTimestampBytes) return 0;
    uint64_t ticks = 0;
    for (uint32_t i = 0; i < kTimestampBytes; ++i) ticks |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    // No status is stored, so every value read back is marked Valid.
    out.status = TTimeStatus::Valid;
    out.ticks = static_cast<int64_t>(ticks);
    return 1;
}
