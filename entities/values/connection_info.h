// TConnectionInfo (class id 73): how an application reaches a device or a recorded sequence: an IPv4
// address, two ports, the connection type to use and a GUID. A record: its fields are the interface.
// It travels inside the callbacks that start a device and open or export a sequence. One thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"
#include "platform/base/types.h"

class TConnectionInfo : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassConnectionInfo;

    // Address 0, ports 0, connection type 1, the null GUID.
    TConnectionInfo() : TStreamable(kClassId) {}
    TConnectionInfo(const TConnectionInfo& other) = default;
    TConnectionInfo& operator=(const TConnectionInfo& other) = default;
    ~TConnectionInfo() override = default;

    void Assign(const TConnectionInfo& other) { *this = other; }
    // True when any of the five fields differs.
    bool operator!=(const TConnectionInfo& other) const;
    bool operator==(const TConnectionInfo& other) const { return !(*this != other); }

    // ConnectionType (tag 1), IpAddress (tag 3), Port and SecondPort (tag 2 each), Guid (tag 8): the type
    // travels first, whatever the declaration order. Flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    uint32_t IpAddress = 0;
    uint16_t Port = 0;
    uint16_t SecondPort = 0;
    uint8_t ConnectionType = 1;
    GUID Guid = GUID_NULL;
};
