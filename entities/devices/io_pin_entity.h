// TIoPinEntity (class id 17): one digital input or output of an I/O board, as a network device, with the
// pin's place on its board (Config, bit 16). The base of the input and output pins; the class-id factory
// makes a plain one with entity type 254 (none).
//
// Stream form of this level: Config (when present: PinNumber and BoardNumber as tag 6, BoardType and
// Capabilities as tag 1, in the order pin, board type, capabilities, board), this level's
// with-timestamps flag, then ConfigTimestamp.
#pragma once

#include <cstdint>

#include "entities/devices/network_device_entity.h"

struct TIoPinConfig {
    uint32_t BoardNumber = 0;
    uint32_t PinNumber = 0;
    uint8_t BoardType = 0;
    uint8_t Capabilities = 0;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TIoPinConfig&) const = default;
};

class TIoPinEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassIoPinEntity;

    // All-zero configuration, zero timestamp; the group absent.
    explicit TIoPinEntity(const GUID& guid, uint32_t entityType = kEntityTypeNone);
    ~TIoPinEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TIoPinConfig& GetConfig() const { return Config; }
    // Marks the group present and copies the four fields; the timestamp is not touched.
    void SetConfig(const TIoPinConfig& config);
    const TDateTime& GetConfigTimestamp() const { return ConfigTimestamp; }
    void SetConfigTimestamp(TDateTime t) { ConfigTimestamp = t; }

protected:
    TIoPinConfig Config;
    TDateTime ConfigTimestamp;

private:
    static const TFieldGroupLevel<TIoPinEntity>& FieldGroups();
};
