/*
 * Implements the application level of the entity hierarchy. A static table of ten field groups and
 * a stream form drive streaming, copying and reconciling through the shared level templates, each
 * chaining down to TDeviceEntity first. Supported actions come from a constant list for all types,
 * a row keyed by ApplicationType, and a capability list gated on Capabilities bit 0. The single
 * event is gated on type 3. IsActionSupported and EnumSupportedActions read the same tables, so
 * membership and enumeration agree. Assignment goes through Assign and then copies the remaining
 * values itself. Each setter marks its group present, except that Interface is marked only when
 * bytes are given.
 */
#include "entities/applications/application_entity.h"

#include <algorithm>
#include <span>

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

namespace {

// Accepted and listed for every application, whatever its type or capabilities.
constexpr uint32_t kAlwaysSupportedAction = 0x101;

// The actions an application supports because of its type, in the order they are listed.
struct TTypeActions {
    uint8_t applicationType;
    std::span<const uint32_t> actions;
};
constexpr uint32_t kType8Actions[] = {0x152, 5,     10,    11,    12,    0x154, 0x155,
                                      0x156, 0x501, 0x504, 0x505, 0x502, 0x503};
constexpr uint32_t kType9Actions[] = {0x156};
constexpr uint32_t kType10Actions[] = {5, 10, 11, 12, 0x154, 0x155, 0x156};
constexpr TTypeActions kTypeActions[] = {{8, kType8Actions}, {9, kType9Actions}, {10, kType10Actions}};
// Supported when Capabilities is present with bit 0 set.
constexpr uint32_t kCapabilityActions[] = {0x157, 0x158, 0x151};

// A linear scan over three rows. An unknown type gives an empty span, so both Contains and the
// enumeration loop see no ids.
std::span<const uint32_t> ActionsOfType(uint8_t applicationType) {
    for (const TTypeActions& row : kTypeActions)
        if (row.applicationType == applicationType) return row.actions;
    return {};
}

bool Contains(std::span<const uint32_t> ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The kinds of application the replicator compares.
constexpr uint8_t kReplicatedTypes[] = {3, 7, 8, 9, 10, 11, 12};
// Type 3 is the only type with an event, and it is also one of the replicated types.
constexpr uint8_t kEventRaisingType = 3;

}  // namespace

// The statics are built on the first call and shared by Stream, CopyFrom and Reconcile. ValueStep
// and TimestampStep take positions in groups, so reordering groups changes the stream form and the
// order of bytes on the wire.
const TFieldGroupLevel<TApplicationEntity>& TApplicationEntity::FieldGroups() {
    using E = TApplicationEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Interface, &E::InterfaceTimestamp>(TFieldMask::kInterfaceField),
        FieldGroup<E, &E::AppInterface, &E::AppInterfaceTimestamp>(TFieldMask::kAppInterfaceField),
        FieldGroup<E, &E::ApplicationType, &E::ApplicationTypeTimestamp>(TFieldMask::kApplicationTypeField),
        FieldGroup<E, &E::Backup, &E::BackupTimestamp>(TFieldMask::kBackupField),
        FieldGroup<E, &E::Capabilities, &E::CapabilitiesTimestamp>(TFieldMask::kCapabilitiesField),
        FieldGroup<E, &E::ArchiverStats, &E::ArchiverStatsTimestamp>(TFieldMask::kArchiverStatsField),
        FieldGroup<E, &E::BackupStatus, &E::BackupStatusTimestamp>(TFieldMask::kBackupStatusField),
        FieldGroup<E, &E::AppNetwork, &E::AppNetworkTimestamp>(TFieldMask::kAppNetworkField),
        FieldGroup<E, &E::VMStats, &E::VMStatsTimestamp>(TFieldMask::kVMStatsField),
        FieldGroup<E, &E::MonitorScreenPattern, &E::MonitorTileTimeStamp>(
            TFieldMask::kMonitorScreenPatternField),
    };
    // The monitor screen pattern's timestamp (group 9) does not travel.
    static const TFieldStep form[] = {
        ValueStep(0),     ValueStep(1),     ValueStep(2),     ValueStep(3),     ValueStep(4),
        ValueStep(5),     ValueStep(6),     ValueStep(7),     ValueStep(8),     ValueStep(9),
        kFlagStep,        TimestampStep(0), TimestampStep(1), TimestampStep(2), TimestampStep(3),
        TimestampStep(4), TimestampStep(5), TimestampStep(6), TimestampStep(7), TimestampStep(8),
    };
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

// The base constructor receives entity type 9. SetClassId then replaces the class id that the
// device level set.
TApplicationEntity::TApplicationEntity(const GUID& guid) : TDeviceEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

// The base copy takes the device part, the class id is reset, and operator= copies this level. Its
// self-check cannot fire here because other is a different object.
TApplicationEntity::TApplicationEntity(const TApplicationEntity& other) : TDeviceEntity(other) {
    SetClassId(kClassId);
    *this = other;
}

TApplicationEntity& TApplicationEntity::operator=(const TApplicationEntity& other) {
    // Freeing Interface first would lose the source's own bytes.
    if (&other == this) return *this;
    // The bytes go first: a source without any must not leave ours under its GUID.
    ClearInterface();
    Assign(other);
    // The device lists, UniqueID and their timestamps are copied whether or not their groups are
    // present in other.
    Event2Action = other.Event2Action;
    AttachEntityList = other.AttachEntityList;
    UniqueID = other.UniqueID;
    EventActionTimestamp = other.EventActionTimestamp;
    AttachListTimestamp = other.AttachListTimestamp;
    UniqueIDTimestamp = other.UniqueIDTimestamp;
    // Only a non-empty source reaches SetInterface, which marks the group present. An empty one
    // leaves the bytes cleared above and the presence bit as it stood after Assign.
    if (!other.Interface.Bytes.empty())
        SetInterface(other.Interface.Bytes.data(), static_cast<uint32_t>(other.Interface.Bytes.size()));
    // VMStats is not copied here, so it arrives only through Assign when its group is present. A
    // target assigned from a source without that group keeps its own VMStats.
    AppInterface = other.AppInterface;
    ApplicationType = other.ApplicationType;
    Backup = other.Backup;
    Capabilities = other.Capabilities;
    ArchiverStats = other.ArchiverStats;
    BackupStatus = other.BackupStatus;
    AppNetwork = other.AppNetwork;
    MonitorScreenPattern = other.MonitorScreenPattern;
    return *this;
}

bool TApplicationEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    // The device levels are streamed before this level, which is why the golden streams start with
    // LevelsBelow<TDeviceEntity>.
    return StreamLevel<TApplicationEntity, TDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TApplicationEntity::IsReplicated() const {
    // For example, type 8 gives true and type 13 gives false.
    return std::find(std::begin(kReplicatedTypes), std::end(kReplicatedTypes), ApplicationType) !=
           std::end(kReplicatedTypes);
}

bool TApplicationEntity::HasCapabilityActions() const {
    // Both conditions are needed: bit 0 set with the group absent gives false.
    return GetFieldMask().HasCapabilitiesField() && (Capabilities.GetWord(0) & 1) != 0;
}

bool TApplicationEntity::IsActionSupported(uint32_t actionId) const {
    // For a type 9 application without capabilities, 0x156 is supported through its row, while
    // 0x157 is not.
    return actionId == kAlwaysSupportedAction || Contains(ActionsOfType(ApplicationType), actionId) ||
           (HasCapabilityActions() && Contains(kCapabilityActions, actionId));
}

bool TApplicationEntity::IsEventSupported(uint32_t eventId) const {
    // Both the type and the exact id must match, so kType3EventId + 1 is refused.
    return ApplicationType == kEventRaisingType && eventId == kType3EventId;
}

bool TApplicationEntity::EnumSupportedActions(TSupportedActionList& actions) const {
    // The result is always true. The order is 0x101, then the type's row, then the capability
    // list. No row holds 0x101 or any capability id, so no id is appended twice.
    AddSupportedAction(actions, kAlwaysSupportedAction, 0, nullptr);
    for (uint32_t id : ActionsOfType(ApplicationType)) AddSupportedAction(actions, id, 0, nullptr);
    if (HasCapabilityActions())
        for (uint32_t id : kCapabilityActions) AddSupportedAction(actions, id, 0, nullptr);
    return true;
}

bool TApplicationEntity::EnumSupportedEvents(TEventList& events) const {
    // The event list gets at most one entry.
    if (ApplicationType == kEventRaisingType) events.Add(kType3EventId, 0, nullptr);
    return true;
}

bool TApplicationEntity::CastTo(uint32_t classId, void** out) {
    // The tests show casts to the device and entity classes succeed and a cast to the network
    // device class fails.
    return CastLevel<TApplicationEntity, TDeviceEntity>(*this, classId, out);
}

bool TApplicationEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    // An empty Interface present in the source is a value like any other: the copy holds it present, as
    // Reconcile does, or a copy made on the way (a clone) would lose the emptying.
    return CopyLevel<TApplicationEntity, TDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TApplicationEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TApplicationEntity, TDeviceEntity>(*this, other, reply, FieldGroups());
}

void TApplicationEntity::SetInterface(const uint8_t* bytes, uint32_t length) {
    // The bytes are copied, so the caller keeps its buffer. A uint32_t length limits them to
    // 2^32-1.
    if (!bytes || length == 0) {
        Interface.Bytes.clear();
        return;
    }
    Interface.Bytes.assign(bytes, bytes + length);
    GetFieldMask().SetInterfaceField(true);
}

void TApplicationEntity::SetAppInterface(uint8_t flags) {
    GetFieldMask().SetAppInterfaceField(true);
    AppInterface = flags;
}

void TApplicationEntity::AddAppInterfaceFlags(uint8_t flags) {
    // The result is stored through SetAppInterface, so the group becomes present. For example,
    // starting from 0, adding 0x05 gives 0x05 and removing 0x01 then gives 0x04.
    SetAppInterface(AppInterface | flags);
}

void TApplicationEntity::RemoveAppInterfaceFlags(uint8_t flags) {
    // ~flags promotes to int, so the result is cast back to eight bits.
    SetAppInterface(static_cast<uint8_t>(AppInterface & ~flags));
}

void TApplicationEntity::SetApplicationType(uint8_t type) {
    GetFieldMask().SetApplicationTypeField(true);
    ApplicationType = type;
}

void TApplicationEntity::SetBackup(const TBackupSchedule& backup) {
    GetFieldMask().SetBackupField(true);
    Backup = backup;
}

void TApplicationEntity::SetCapabilities(const TCapabilities& capabilities) {
    GetFieldMask().SetCapabilitiesField(true);
    Capabilities = capabilities;
}

void TApplicationEntity::SetArchiverStats(const TArchiverStats& stats) {
    GetFieldMask().SetArchiverStatsField(true);
    ArchiverStats = stats;
}

void TApplicationEntity::SetBackupStatus(const TBackupStatus& status) {
    GetFieldMask().SetBackupStatusField(true);
    BackupStatus = status;
}

void TApplicationEntity::SetAppNetwork(const TAppNetwork& network) {
    GetFieldMask().SetAppNetworkField(true);
    AppNetwork = network;
}

void TApplicationEntity::SetVMStats(const TVMStats& stats) {
    GetFieldMask().SetVMStatsField(true);
    VMStats = stats;
}

void TApplicationEntity::SetMonitorScreenPattern(const TMonitorScreenPattern& pattern) {
    GetFieldMask().SetMonitorScreenPatternField(true);
    MonitorScreenPattern = pattern;
}
