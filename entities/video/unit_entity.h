// TUnitEntity (class id 16, entity type 11): a network video unit, on the device base (not the network
// device): how it is reached and its connection type, its own IP configuration, an optional radio link,
// firmware and product texts, an optional audio mode, a serial mode, analog video adjustments and security
// switches. Its attached-entity list names the entities it serves. It supports the unit actions 0x501 to
// 0x505 and no event.
//
// Stream form of this level, each group when present: Unit, Network, the RF group (IsUnitRF, then the
// radio link only when IsUnitRF), FirmwareVersion, ProductType (tag 15), the audio pair (IsAudio, then
// AudioMode only when IsAudio), SerialMode (tag 3), UnitVideo, Security; this level's with-timestamps
// flag; then the timestamps in that order with the network timestamp written twice (peers read it twice).
// Merge order: the same groups in that order. CopyFrom leaves the RF group (the audio pair) present only
// when the copied flag is set, and copies the dependent values only then; Reconcile moves the flag and
// its values together either way.
#pragma once

#include <cstdint>

#include "entities/devices/attach_entity_list.h"
#include "entities/devices/device_entity.h"
#include "entities/values/connection_info.h"
#include "entities/video/unit_settings.h"

class TUnitEntity : public TDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassUnitEntity;
    static constexpr uint32_t kEntityType = 11;
    static constexpr uint32_t kFirstAction = 0x501;
    static constexpr uint32_t kLastAction = 0x505;

    // The settings at their defaults, no radio link, no audio, empty texts, zero timestamps; none of this
    // level's groups present.
    explicit TUnitEntity(const GUID& guid);
    ~TUnitEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool IsActionSupported(uint32_t actionId) const override {
        return actionId >= kFirstAction && actionId <= kLastAction;
    }
    bool IsEventSupported(uint32_t) const override { return false; }
    // Adds the five actions in ascending order (value 0, no notes); true.
    bool EnumSupportedActions(TSupportedActionList& actions) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // How an application reaches the unit: UnitIpAddress, UnitPort as the first port and the low byte of
    // UnitConnectionType; the other fields at their defaults.
    TConnectionInfo GetConnectionInfo() const;
    // Copies the attached-entity list into list; list.
    TAttachEntityList& GetAttachedEntities(TAttachEntityList& list) const;
    // Removes the first reference to guid and marks the attached-entity list present. True.
    bool RemoveAttachedEntity(const GUID& guid);

    const TUnitInfo& GetUnit() const { return Unit; }
    const TUnitNetwork& GetNetwork() const { return Network; }
    const TUnitVideo& GetUnitVideo() const { return UnitVideo; }
    bool GetIsUnitRF() const { return IsUnitRF; }
    const TUnitRF& GetRF() const { return RF; }
    const TStringEx& GetFirmwareVersion() const { return FirmwareVersion; }
    const TStringEx& GetProductType() const { return ProductType; }
    bool GetIsAudio() const { return IsAudio; }
    uint32_t GetAudioMode() const { return AudioMode; }
    int32_t GetSerialMode() const { return SerialMode; }
    const TUnitSecurity& GetSecurity() const { return Security; }

    // Setters mark the group present and store the value; the timestamp is not touched. The RF group
    // and the audio pair are set whole: the flag with its values.
    void SetUnit(const TUnitInfo& unit);
    void SetNetwork(const TUnitNetwork& network);
    void SetUnitVideo(const TUnitVideo& video);
    void SetRF(bool isUnitRF, const TUnitRF& rf);
    void SetFirmwareVersion(const WCHAR* version);
    void SetProductType(const WCHAR* product);
    void SetAudio(bool isAudio, uint32_t audioMode);
    void SetSerialMode(int32_t mode);
    void SetSecurity(const TUnitSecurity& security);

    const TDateTime& GetUnitTimestamp() const { return UnitTimestamp; }
    const TDateTime& GetNetworkTimestamp() const { return NetworkTimestamp; }
    const TDateTime& GetRFTimestamp() const { return RFTimestamp; }
    const TDateTime& GetFirmwareVersionTimestamp() const { return FirmwareVersionTimestamp; }
    const TDateTime& GetProductTypeTimestamp() const { return ProductTypeTimestamp; }
    const TDateTime& GetAudioTimestamp() const { return AudioTimestamp; }
    const TDateTime& GetSerialModeTimestamp() const { return SerialModeTimestamp; }
    const TDateTime& GetSaturationTimestamp() const { return SaturationTimestamp; }
    const TDateTime& GetSecurityTimestamp() const { return SecurityTimestamp; }
    void SetUnitTimestamp(TDateTime t) { UnitTimestamp = t; }
    void SetNetworkTimestamp(TDateTime t) { NetworkTimestamp = t; }
    void SetRFTimestamp(TDateTime t) { RFTimestamp = t; }
    void SetFirmwareVersionTimestamp(TDateTime t) { FirmwareVersionTimestamp = t; }
    void SetProductTypeTimestamp(TDateTime t) { ProductTypeTimestamp = t; }
    void SetAudioTimestamp(TDateTime t) { AudioTimestamp = t; }
    void SetSerialModeTimestamp(TDateTime t) { SerialModeTimestamp = t; }
    void SetSaturationTimestamp(TDateTime t) { SaturationTimestamp = t; }
    void SetSecurityTimestamp(TDateTime t) { SecurityTimestamp = t; }

protected:
    TUnitInfo Unit;
    TUnitNetwork Network;
    TUnitVideo UnitVideo;
    bool IsUnitRF = false;
    TUnitRF RF;
    TStringEx FirmwareVersion;
    TStringEx ProductType;
    bool IsAudio = false;
    uint32_t AudioMode = 0;
    int32_t SerialMode = 0;
    TUnitSecurity Security;
    TDateTime UnitTimestamp;
    TDateTime NetworkTimestamp;
    TDateTime RFTimestamp;
    TDateTime FirmwareVersionTimestamp;
    TDateTime ProductTypeTimestamp;
    TDateTime AudioTimestamp;
    TDateTime SerialModeTimestamp;
    TDateTime SaturationTimestamp;
    TDateTime SecurityTimestamp;

private:
    static const TFieldGroupLevel<TUnitEntity>& FieldGroups();
};
