// The settings records of a serial port entity: the line settings of the port and the buffering of the
// channel that reads and writes it. Value members without class id; each streams its fields in
// declaration order, every number as one signed element (tag 6), and writes no timestamps.
#pragma once

#include <cstdint>

#include "core/string_ex.h"

class TTypedStream;

struct TSerialChannelSettings {
    uint32_t SerialChannelReadAtOnce = 1024;
    uint32_t SerialChannelReadTimeout = 1000;
    uint32_t SerialChannelReadBufferSize = 1024;
    uint32_t SerialChannelWriteTimeout = 1000;
    uint32_t SerialChannelWriteBufferSize = 1024;
    uint32_t SerialChannelCapacityBufferSize = 50;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TSerialChannelSettings&) const = default;
};

struct TSerialPortSettings {
    TStringEx SerialPortName;
    uint32_t SerialPortBaud = 9600;
    uint32_t SerialPortBits = 8;
    // A character code: 'N' (no parity), ...
    uint32_t SerialPortParity = 'N';
    uint32_t SerialPortStopBits = 1;
    uint32_t SerialPortReadAtOnce = 1024;
    uint32_t SerialPortReadInterCharTimeout = 500;
    uint32_t SerialPortReadTotalTimeout = 1000;
    uint32_t SerialPortWriteAtOnce = 1024;
    uint32_t SerialHandshakeHandshake = 0;
    uint32_t SerialHandshakeSoftFlow = 0;
    uint32_t SerialHandshakeCTSFlow = 0;
    uint32_t SerialHandshakeDSRFlow = 0;
    uint32_t SerialHandshakeRTSControl = 0;
    uint32_t SerialHandshakeDTRControl = 0;
    uint32_t SerialHandshakeSoftControl = 0;

    // The name as one wide text (tag 15), then the fifteen numbers.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    // A null and an empty name are equal.
    bool operator==(const TSerialPortSettings& other) const;
};
