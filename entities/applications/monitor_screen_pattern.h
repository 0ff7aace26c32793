// TMonitorScreenPattern: what an application's two monitor screens show (the application's
// MonitorScreenPattern group): the current decoder and encoder, the current tile and each screen's
// current pattern. A value member without class id. One thread at a time.
#pragma once

#include <cstdint>

#include "core/guid.h"

class TTypedStream;

struct TMonitorScreenPattern {
    static constexpr uint32_t kScreens = 2;

    // The decoder and encoder GUIDs (tag 8 each), the tile and the two screens' patterns (tag 3 each).
    // Flags unused; true. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TMonitorScreenPattern&) const = default;

    TGuid MonitorCurrentDecoder;
    TGuid MonitorCurrentEncoder;
    uint32_t MonitorCurrentTile = 0;
    uint32_t MonitorCurrentPattern[kScreens] = {0, 0};
};
