// TKeyboardEntity (class id 30, entity type 25): a control keyboard: its protocol, its address, the user
// it logs in as, the monitors it drives and the serial port entity it is attached to. Each member is a
// group of its own.
//
// Stream form of this level: this level's with-timestamps flag first; then, each when present,
// ProtocolId (tag 6: the byte widened; a reader keeps the low byte), KeyboardAddress (tag 3), User
// (tag 8), MonitorList (the GUID list), SerialPort (tag 8); then their timestamps in that order.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/guid_list.h"

class TKeyboardEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassKeyboardEntity;
    static constexpr uint32_t kEntityType = 25;

    // Protocol 1, address 0, null user and serial port, no monitors, zero timestamps; none of this level's
    // groups present.
    explicit TKeyboardEntity(const GUID& guid);
    ~TKeyboardEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    uint8_t GetProtocolId() const { return ProtocolId; }
    uint32_t GetKeyboardAddress() const { return KeyboardAddress; }
    const GUID& GetUser() const { return User; }
    // The list itself, for callers that fill it in place; presence is not touched.
    const TGuidList& GetMonitorList() const { return MonitorList; }
    TGuidList& GetMonitorList() { return MonitorList; }
    const GUID& GetSerialPort() const { return SerialPort; }

    // Setters mark their group present; the timestamp is not touched.
    void SetProtocolId(uint8_t protocol);
    void SetKeyboardAddress(uint32_t address);
    void SetUser(const GUID& user);
    void SetMonitorList(const TGuidList& monitors);
    void SetSerialPort(const GUID& port);

    const TDateTime& GetProtocolIdTStamp() const { return ProtocolIdTStamp; }
    const TDateTime& GetKeyboardAddressTStamp() const { return KeyboardAddressTStamp; }
    const TDateTime& GetUserTStamp() const { return UserTStamp; }
    const TDateTime& GetMonitorListTStamp() const { return MonitorListTStamp; }
    const TDateTime& GetSerialPortTStamp() const { return SerialPortTStamp; }
    void SetProtocolIdTStamp(TDateTime t) { ProtocolIdTStamp = t; }
    void SetKeyboardAddressTStamp(TDateTime t) { KeyboardAddressTStamp = t; }
    void SetUserTStamp(TDateTime t) { UserTStamp = t; }
    void SetMonitorListTStamp(TDateTime t) { MonitorListTStamp = t; }
    void SetSerialPortTStamp(TDateTime t) { SerialPortTStamp = t; }

protected:
    uint8_t ProtocolId = 1;
    uint32_t KeyboardAddress = 0;
    GUID User = GUID_NULL;
    TGuidList MonitorList;
    GUID SerialPort = GUID_NULL;
    TDateTime ProtocolIdTStamp;
    TDateTime KeyboardAddressTStamp;
    TDateTime UserTStamp;
    TDateTime MonitorListTStamp;
    TDateTime SerialPortTStamp;

private:
    static const TFieldGroupLevel<TKeyboardEntity>& FieldGroups();
};
