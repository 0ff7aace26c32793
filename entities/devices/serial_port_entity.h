// TSerialPortEntity (class id 15, entity type 2): one serial port of the system, as a network device: the
// port's line settings, the buffering of the channel that reads and writes it, whether the port is looped
// back, and its line driver. It raises one event, kEventId.
//
// TSerialPortType30Entity (class id 35, entity type 30) is the same entity, which the replicator leaves
// alone: it answers IsReplicated false and casts to 35 as well as to everything a serial port casts to.
//
// Stream form of this level: SerialLoopback (a bool, true exactly when the value is 1), SerialLineDriver
// (tag 3), the port settings, the channel settings (each when present), this level's with-timestamps
// flag, then the timestamps in that same order. Merge order: port, channel, loopback, line driver.
#pragma once

#include <cstdint>

#include "entities/devices/network_device_entity.h"
#include "entities/devices/serial_port_settings.h"

class TSerialPortEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassSerialPortEntity;
    static constexpr uint32_t kEntityType = 2;
    // The one event a serial port raises.
    static constexpr uint32_t kEventId = 0x40000385;

    // Default settings, loopback and line driver 0, zero timestamps; none of this level's groups present.
    explicit TSerialPortEntity(const GUID& guid, uint32_t entityType = kEntityType);
    ~TSerialPortEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool IsEventSupported(uint32_t eventId) const override { return eventId == kEventId; }
    // Adds kEventId (value 0, no notes); true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TSerialChannelSettings& GetSerialChannel() const { return SerialChannel; }
    const TSerialPortSettings& GetSerialPort() const { return SerialPort; }
    // 1 when the port is looped back.
    uint32_t GetSerialLoopback() const { return SerialLoopback; }
    uint32_t GetSerialLineDriver() const { return SerialLineDriver; }

    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetSerialChannel(const TSerialChannelSettings& channel);
    void SetSerialPort(const TSerialPortSettings& port);
    void SetSerialLoopback(uint32_t loopback);
    void SetSerialLineDriver(uint32_t lineDriver);

    const TDateTime& GetChannelTimestamp() const { return ChannelTimestamp; }
    const TDateTime& GetSerialTimestamp() const { return SerialTimestamp; }
    const TDateTime& GetSerialLoopbackTimestamp() const { return SerialLoopbackTimestamp; }
    const TDateTime& GetSerialLineDriverTimestamp() const { return SerialLineDriverTimestamp; }
    void SetChannelTimestamp(TDateTime t) { ChannelTimestamp = t; }
    void SetSerialTimestamp(TDateTime t) { SerialTimestamp = t; }
    void SetSerialLoopbackTimestamp(TDateTime t) { SerialLoopbackTimestamp = t; }
    void SetSerialLineDriverTimestamp(TDateTime t) { SerialLineDriverTimestamp = t; }

protected:
    TSerialChannelSettings SerialChannel;
    TSerialPortSettings SerialPort;
    uint32_t SerialLoopback = 0;
    uint32_t SerialLineDriver = 0;
    TDateTime ChannelTimestamp;
    TDateTime SerialTimestamp;
    TDateTime SerialLoopbackTimestamp;
    TDateTime SerialLineDriverTimestamp;

private:
    static const TFieldGroupLevel<TSerialPortEntity>& FieldGroups();
};

class TSerialPortType30Entity : public TSerialPortEntity {
public:
    static constexpr uint32_t kClassId = kClassSerialPortType30Entity;
    static constexpr uint32_t kEntityType = 30;

    explicit TSerialPortType30Entity(const GUID& guid);
    ~TSerialPortType30Entity() override = default;

    bool IsReplicated() const override { return false; }
    bool CastTo(uint32_t classId, void** out) override;
};
