// TAppNetwork: an application's own network endpoint (the application's AppNetwork group): an IPv4
// address and a port. A value member without class id. One thread at a time.
#pragma once

#include <cstdint>

class TTypedStream;

struct TAppNetwork {
    // LocalIp (tag 3), then LocalPort (tag 2). Flags unused; true. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TAppNetwork&) const = default;

    uint32_t LocalIp = 0;
    uint16_t LocalPort = 0;
};
