/*
 * Streams and compares the serial settings records through tables of member pointers, one table
 * per record, in declaration order. Each number goes through the signed-word helper. The port
 * record writes its name first.
 */
#include "entities/devices/serial_port_settings.h"

#include "entities/values/signed_word_field.h"

namespace {

using Channel = TSerialChannelSettings;
using Port = TSerialPortSettings;

constexpr uint32_t Channel::*kChannelNumbers[] = {
    &Channel::SerialChannelReadAtOnce,      &Channel::SerialChannelReadTimeout,
    &Channel::SerialChannelReadBufferSize,  &Channel::SerialChannelWriteTimeout,
    &Channel::SerialChannelWriteBufferSize, &Channel::SerialChannelCapacityBufferSize,
};

// The stream order and the equality check both come from this list. A new number field must be
// added here in its place, or it is neither streamed nor compared.
constexpr uint32_t Port::*kPortNumbers[] = {
    &Port::SerialPortBaud,
    &Port::SerialPortBits,
    &Port::SerialPortParity,
    &Port::SerialPortStopBits,
    &Port::SerialPortReadAtOnce,
    &Port::SerialPortReadInterCharTimeout,
    &Port::SerialPortReadTotalTimeout,
    &Port::SerialPortWriteAtOnce,
    &Port::SerialHandshakeHandshake,
    &Port::SerialHandshakeSoftFlow,
    &Port::SerialHandshakeCTSFlow,
    &Port::SerialHandshakeDSRFlow,
    &Port::SerialHandshakeRTSControl,
    &Port::SerialHandshakeDTRControl,
    &Port::SerialHandshakeSoftControl,
};

}  // namespace

bool TSerialChannelSettings::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    for (uint32_t Channel::*number : kChannelNumbers) StreamWordAsSigned(stream, this->*number, bWrite);
    return true;
}

bool TSerialPortSettings::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, SerialPortName, bWrite, 0);
    for (uint32_t Port::*number : kPortNumbers) StreamWordAsSigned(stream, this->*number, bWrite);
    return true;
}

bool TSerialPortSettings::operator==(const TSerialPortSettings& other) const {
    // Returns false at the first number that differs. The name is compared only after every number
    // matches.
    for (uint32_t Port::*number : kPortNumbers)
        if (this->*number != other.*number) return false;
    return SerialPortName.Equals(other.SerialPortName);
}
