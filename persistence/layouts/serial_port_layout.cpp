// The serial port's store (classes 15 and 35), on top of the network device: "SerialLoopback",
// "SerialLineDriver", the six channel values, the port name and its fifteen numbers, each group with its
// companion timestamp.
#include "entities/devices/serial_port_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// Each group's value names are paired with a companion timestamp name. LoadSerialPort reads that
// timestamp right after the group, and SaveSerialPort writes it right after the group's values.
constexpr const WCHAR* kSerialLoopbackValue = u"SerialLoopback";
constexpr const WCHAR* kSerialLoopbackTimestamp = u"SerialLoopbackTimestamp";
constexpr const WCHAR* kSerialLineDriverValue = u"SerialLineDriver";
constexpr const WCHAR* kSerialLineDriverTimestamp = u"SerialLineDriverTimestamp";
constexpr const WCHAR* kChannelTimestamp = u"ChannelTimestamp";
constexpr const WCHAR* kSerialPortNameValue = u"SerialPortName";
constexpr const WCHAR* kSerialTimestamp = u"SerialTimestamp";

// Pairs a stored value name with a pointer to the uint32_t member it fills. One table of these
// drives both ReadNumbers and WriteNumbers, so a row added to a table is read and written alike.
template <class Settings>
struct TStoredNumber {
    const WCHAR* name;
    uint32_t Settings::*field;
};

using Channel = TSerialChannelSettings;
// The six channel numbers. They are read and written in this row order, and each goes through the
// member pointer into a TSerialChannelSettings record.
constexpr TStoredNumber<Channel> kChannelValues[] = {
    {u"SerialChannelReadAtOnce", &Channel::SerialChannelReadAtOnce},
    {u"SerialChannelReadTimeout", &Channel::SerialChannelReadTimeout},
    {u"SerialChannelReadBufferSize", &Channel::SerialChannelReadBufferSize},
    {u"SerialChannelWriteTimeout", &Channel::SerialChannelWriteTimeout},
    {u"SerialChannelWriteBufferSize", &Channel::SerialChannelWriteBufferSize},
    {u"SerialChannelCapacityBufferSize", &Channel::SerialChannelCapacityBufferSize},
};

using Port = TSerialPortSettings;
// The fifteen port numbers. SaveSerialPort writes the port name string before them, and
// LoadSerialPort reads it before them.
constexpr TStoredNumber<Port> kPortValues[] = {
    {u"SerialPortBaud", &Port::SerialPortBaud},
    {u"SerialPortBits", &Port::SerialPortBits},
    {u"SerialPortParity", &Port::SerialPortParity},
    {u"SerialPortStopBits", &Port::SerialPortStopBits},
    {u"SerialPortReadAtOnce", &Port::SerialPortReadAtOnce},
    {u"SerialPortReadInterCharTimeout", &Port::SerialPortReadInterCharTimeout},
    {u"SerialPortReadTotalTimeout", &Port::SerialPortReadTotalTimeout},
    {u"SerialPortWriteAtOnce", &Port::SerialPortWriteAtOnce},
    {u"SerialHandshakeHandshake", &Port::SerialHandshakeHandshake},
    {u"SerialHandshakeSoftFlow", &Port::SerialHandshakeSoftFlow},
    {u"SerialHandshakeCTSFlow", &Port::SerialHandshakeCTSFlow},
    {u"SerialHandshakeDSRFlow", &Port::SerialHandshakeDSRFlow},
    {u"SerialHandshakeRTSControl", &Port::SerialHandshakeRTSControl},
    {u"SerialHandshakeDTRControl", &Port::SerialHandshakeDTRControl},
    {u"SerialHandshakeSoftControl", &Port::SerialHandshakeSoftControl},
};

// Missing values keep the settings' defaults.
template <class Settings, size_t N>
void ReadNumbers(TConfigStore& store, const TStoredNumber<Settings> (&values)[N], Settings& settings) {
    // The GetDword result is dropped, so a value that fails to read is not reported to the caller.
    // The member is written in place through the pointer.
    for (const auto& value : values) (void)store.GetDword(nullptr, value.name, &(settings.*value.field));
}

// Each SetDword result is handed to writes. The caller then reports all of them at once with
// writes.Ok(), so a failed number does not stop the numbers after it.
template <class Settings, size_t N>
void WriteNumbers(TConfigStore& store, const TStoredNumber<Settings> (&values)[N], const Settings& settings,
                  TStoreWrites& writes) {
    for (const auto& value : values) writes(store.SetDword(nullptr, value.name, settings.*value.field));
}

}  // namespace

// Loads the network device part first, then four groups, each followed by its timestamp. The
// result is that of LoadNetworkDevice alone, so a failed read in a serial group does not change
// what is returned.
bool TEntityConfigSerializer::LoadSerialPort(TConfigStore& store, TSerialPortEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);

    uint32_t loopback = 0;  // a store without the value holds a port that is not looped back
    (void)store.GetDword(nullptr, kSerialLoopbackValue, &loopback);
    // The loopback is set whether or not it was read. A missing value therefore replaces the
    // entity's own with 0, unlike the line driver below.
    entity.SetSerialLoopback(loopback);
    ReadTimestamp(store, kSerialLoopbackTimestamp, entity, &TSerialPortEntity::SetSerialLoopbackTimestamp);

    uint32_t lineDriver = 0;
    // The line driver is set only when it was read, so a missing value leaves the entity's current
    // line driver in place.
    if (store.GetDword(nullptr, kSerialLineDriverValue, &lineDriver)) entity.SetSerialLineDriver(lineDriver);
    ReadTimestamp(store, kSerialLineDriverTimestamp, entity,
                  &TSerialPortEntity::SetSerialLineDriverTimestamp);

    // The channel is a fresh record, so a missing number takes the record's default, not the value
    // the entity held before the load.
    TSerialChannelSettings channel;
    ReadNumbers(store, kChannelValues, channel);
    entity.SetSerialChannel(channel);
    ReadTimestamp(store, kChannelTimestamp, entity, &TSerialPortEntity::SetChannelTimestamp);

    // The name and the numbers are read into one fresh record, which is then set as a whole.
    TSerialPortSettings port;
    (void)store.GetString(nullptr, kSerialPortNameValue, port.SerialPortName);  // empty when missing
    ReadNumbers(store, kPortValues, port);
    entity.SetSerialPort(port);
    ReadTimestamp(store, kSerialTimestamp, entity, &TSerialPortEntity::SetSerialTimestamp);
    return network;
}

// Starts the write tally with the network device's save result. Each group is written only when
// its mask bit is set, its values first and then its timestamp. Groups whose bit is clear are left
// in the store as they were.
bool TEntityConfigSerializer::SaveSerialPort(TConfigStore& store, const TSerialPortEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasSerialLoopbackField()) {
        writes(store.SetDword(nullptr, kSerialLoopbackValue, entity.GetSerialLoopback()));
        writes(SetTimestamp(store, nullptr, kSerialLoopbackTimestamp, entity.GetSerialLoopbackTimestamp()));
    }
    if (mask.HasSerialLineDriverField()) {
        writes(store.SetDword(nullptr, kSerialLineDriverValue, entity.GetSerialLineDriver()));
        writes(
            SetTimestamp(store, nullptr, kSerialLineDriverTimestamp, entity.GetSerialLineDriverTimestamp()));
    }
    if (mask.HasSerialChannelField()) {
        WriteNumbers(store, kChannelValues, entity.GetSerialChannel(), writes);
        writes(SetTimestamp(store, nullptr, kChannelTimestamp, entity.GetChannelTimestamp()));
    }
    if (mask.HasSerialPortField()) {
        // The name goes first, in the same order LoadSerialPort reads the group.
        writes(store.SetString(nullptr, kSerialPortNameValue, entity.GetSerialPort().SerialPortName));
        WriteNumbers(store, kPortValues, entity.GetSerialPort(), writes);
        writes(SetTimestamp(store, nullptr, kSerialTimestamp, entity.GetSerialTimestamp()));
    }
    return writes.Ok();
}
