// TApplicationEntity (class id 3, entity type 9): one program of the surveillance system that connects to
// the directory: its kind (ApplicationType), the connection data it left (Interface, opaque bytes), its
// capability set and the status values it reports (backup schedule and status, archiver statistics,
// network endpoint, script and keyboard status, monitor screens). A device entity, so it also carries an
// Event2Action list, attached entities and a UniqueID.
//
// Stream form of this level: the present groups' values in bit order (16 to 25), this level's
// with-timestamps flag, then the timestamps of the present groups of bits 16 to 24. The monitor screen
// pattern's timestamp (MonitorTileTimeStamp) does not travel: a reader keeps its own.
//
// An empty Interface is no bytes at all. Copying an empty one from another copy empties this one without
// marking it present; Reconcile taking a newer empty one marks it present.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "core/capabilities.h"
#include "entities/applications/app_network.h"
#include "entities/applications/archiver_stats.h"
#include "entities/applications/backup_schedule.h"
#include "entities/applications/backup_status.h"
#include "entities/applications/monitor_screen_pattern.h"
#include "entities/applications/vm_stats.h"
#include "entities/devices/device_entity.h"
#include "entities/values/opaque_bytes.h"

class TApplicationEntity : public TDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassApplicationEntity;
    static constexpr uint32_t kEntityType = 9;
    // The one event an application of type 3 raises.
    static constexpr uint32_t kType3EventId = 0x40000579;

    // Default members, zero timestamps; none of this level's groups present.
    explicit TApplicationEntity(const GUID& guid);
    // The same, with ApplicationType set and present. Takes a u8 only, so that the factories' (GUID,
    // entity type) form never lands here.
    template <std::same_as<uint8_t> Type>
    TApplicationEntity(const GUID& guid, Type applicationType) : TApplicationEntity(guid) {
        SetApplicationType(applicationType);
    }
    // The device part of other, then operator=.
    TApplicationEntity(const TApplicationEntity& other);
    // Assign (every group present in other, with its timestamp), then, present or not, the device lists,
    // UniqueID, the device timestamps and every own value except VMStats (a non-empty Interface is marked
    // present). VMStats and this level's timestamps come only with their groups.
    TApplicationEntity& operator=(const TApplicationEntity& other);
    ~TApplicationEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // True for the kinds the replicator compares: 3 and 7 to 12.
    bool IsReplicated() const override;
    bool IsActionSupported(uint32_t actionId) const override;
    // kType3EventId for an application of type 3.
    bool IsEventSupported(uint32_t eventId) const override;
    // 0x101, the actions of the application's type, then, when Capabilities is present with bit 0 set,
    // 0x157, 0x158 and 0x151 (value 0, no notes); true.
    bool EnumSupportedActions(TSupportedActionList& actions) const override;
    // kType3EventId for an application of type 3; true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const std::vector<uint8_t>& GetInterface() const { return Interface.Bytes; }
    uint8_t GetAppInterface() const { return AppInterface; }
    uint8_t GetApplicationType() const { return ApplicationType; }
    const TBackupSchedule& GetBackup() const { return Backup; }
    const TCapabilities& GetCapabilities() const { return Capabilities; }
    const TArchiverStats& GetArchiverStats() const { return ArchiverStats; }
    const TBackupStatus& GetBackupStatus() const { return BackupStatus; }
    const TAppNetwork& GetAppNetwork() const { return AppNetwork; }
    const TVMStats& GetVMStats() const { return VMStats; }
    const TMonitorScreenPattern& GetMonitorScreenPattern() const { return MonitorScreenPattern; }

    // Keeps a copy of the bytes and marks Interface present; no bytes (null or 0) empty it and leave its
    // presence alone.
    void SetInterface(const uint8_t* bytes, uint32_t length);
    // Empties Interface; presence untouched.
    void ClearInterface() { Interface.Bytes.clear(); }
    // The other setters mark the group present and store the value; no timestamp is touched.
    void SetAppInterface(uint8_t flags);
    void AddAppInterfaceFlags(uint8_t flags);
    void RemoveAppInterfaceFlags(uint8_t flags);
    void SetApplicationType(uint8_t type);
    void SetBackup(const TBackupSchedule& backup);
    void SetCapabilities(const TCapabilities& capabilities);
    void SetArchiverStats(const TArchiverStats& stats);
    void SetBackupStatus(const TBackupStatus& status);
    void SetAppNetwork(const TAppNetwork& network);
    void SetVMStats(const TVMStats& stats);
    void SetMonitorScreenPattern(const TMonitorScreenPattern& pattern);

    const TDateTime& GetInterfaceTimestamp() const { return InterfaceTimestamp; }
    const TDateTime& GetAppInterfaceTimestamp() const { return AppInterfaceTimestamp; }
    const TDateTime& GetApplicationTypeTimestamp() const { return ApplicationTypeTimestamp; }
    const TDateTime& GetBackupTimestamp() const { return BackupTimestamp; }
    const TDateTime& GetCapabilitiesTimestamp() const { return CapabilitiesTimestamp; }
    const TDateTime& GetArchiverStatsTimestamp() const { return ArchiverStatsTimestamp; }
    const TDateTime& GetBackupStatusTimestamp() const { return BackupStatusTimestamp; }
    const TDateTime& GetAppNetworkTimestamp() const { return AppNetworkTimestamp; }
    const TDateTime& GetVMStatsTimestamp() const { return VMStatsTimestamp; }
    const TDateTime& GetMonitorTileTimeStamp() const { return MonitorTileTimeStamp; }
    void SetInterfaceTimestamp(TDateTime t) { InterfaceTimestamp = t; }
    void SetAppInterfaceTimestamp(TDateTime t) { AppInterfaceTimestamp = t; }
    void SetApplicationTypeTimestamp(TDateTime t) { ApplicationTypeTimestamp = t; }
    void SetBackupTimestamp(TDateTime t) { BackupTimestamp = t; }
    void SetCapabilitiesTimestamp(TDateTime t) { CapabilitiesTimestamp = t; }
    void SetArchiverStatsTimestamp(TDateTime t) { ArchiverStatsTimestamp = t; }
    void SetBackupStatusTimestamp(TDateTime t) { BackupStatusTimestamp = t; }
    void SetAppNetworkTimestamp(TDateTime t) { AppNetworkTimestamp = t; }
    void SetVMStatsTimestamp(TDateTime t) { VMStatsTimestamp = t; }
    void SetMonitorTileTimeStamp(TDateTime t) { MonitorTileTimeStamp = t; }

protected:
    TOpaqueBytes Interface;
    uint8_t AppInterface = 0;
    uint8_t ApplicationType = 0;
    TBackupSchedule Backup;
    TCapabilities Capabilities{false};
    TArchiverStats ArchiverStats;
    TBackupStatus BackupStatus;
    TAppNetwork AppNetwork;
    TVMStats VMStats;
    TMonitorScreenPattern MonitorScreenPattern;
    TDateTime InterfaceTimestamp;
    TDateTime AppInterfaceTimestamp;
    TDateTime ApplicationTypeTimestamp;
    TDateTime BackupTimestamp;
    TDateTime CapabilitiesTimestamp;
    TDateTime ArchiverStatsTimestamp;
    TDateTime BackupStatusTimestamp;
    TDateTime AppNetworkTimestamp;
    TDateTime VMStatsTimestamp;
    TDateTime MonitorTileTimeStamp;

private:
    // Whether Capabilities is present with bit 0 set: the condition of the capability actions.
    bool HasCapabilityActions() const;
    static const TFieldGroupLevel<TApplicationEntity>& FieldGroups();
};
