#include "persistence/store/config_store_timestamp.h"

namespace {

constexpr uint32_t kTimestampSize = 8;

}  // namespace

uint32_t SetTimestamp(TConfigStore& store, const WCHAR* folder, const WCHAR* name, const TDateTime& t) {
    uint8_t bytes[kTimestampSize];
    const auto ticks = static_cast<uint64_t>(t.ticks);
    for (uint32_t i = 0; i < kTimestampSize; ++i) bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
    return store.SetBinary(folder, name, bytes, kTimestampSize);
}

uint32_t GetTimestamp(TConfigStore& store, const WCHAR* folder, const WCHAR* name, TDateTime& out) {
    uint8_t bytes[kTimestampSize];
    uint32_t size = kTimestampSize;
    if (!store.GetBinary(folder, name, bytes, &size) || size != kTimestampSize) return 0;
    uint64_t ticks = 0;
    for (uint32_t i = 0; i < kTimestampSize; ++i) ticks |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    out.status = TTimeStatus::Valid;
    out.ticks = static_cast<int64_t>(ticks);
    return 1;
}
