/*
 * Implements the root entity. One static table of field groups drives the streaming, merging and
 * reconciling of the header fields, while the setters store values and mark their groups present
 * in the mask. The copy constructor and CopyFrom go through CopyHeader, which merges this level's
 * groups only.
 */
#include "core/entity.h"

#include "core/field_group.h"

// The tables are function-local statics, built on the first call and shared by every entity. The
// form lists value steps for all seven groups, then timestamp steps for groups 1 to 6 only, since
// group 0, EntityType, has no timestamp.
const TFieldGroupLevel<TEntity>& TEntity::FieldGroups() {
    // Stream order of the values; the timestamps follow in the same order (EntityType has none, and is
    // neither stamped nor reconciled). CopyFrom and Reconcile visit the groups in this order too.
    static const TFieldGroup<TEntity> groups[] = {
        FieldGroup<TEntity, &TEntity::EntityType>(TFieldMask::kEntityTypeField)
            .StreamedBy([](TEntity& e, TTypedStream& stream, bool bWrite, uint32_t) {
                // EntityType travels as an enum element tagged kTagEnum rather than through the
                // default field streaming.
                TEnumValue element(e.EntityType, kTagEnum);
                StreamElement(stream, element, bWrite);
            }),
        FieldGroup<TEntity, &TEntity::IsRunning, &TEntity::IsRunningTimestamp>(TFieldMask::kIsRunningField)
            .ReconciledBy([](TEntity& dst, const TEntity& src) {
                // The value comes from the source's virtual GetIsRunning, so a derived class's
                // override decides it rather than the stored field.
                dst.IsRunning = static_cast<int32_t>(src.GetIsRunning());
            }),
        FieldGroup<TEntity, &TEntity::RemoteGuid, &TEntity::RemoteTimestamp>(TFieldMask::kRemoteGuidField),
        FieldGroup<TEntity, &TEntity::ParentGuid, &TEntity::ParentTimestamp>(TFieldMask::kParentGuidField),
        FieldGroup<TEntity, &TEntity::ApplicationGuid, &TEntity::ApplicationTimestamp>(
            TFieldMask::kApplicationGuidField),
        FieldGroup<TEntity, &TEntity::Description, &TEntity::DescriptionTimestamp>(
            TFieldMask::kDescriptionField),
        FieldGroup<TEntity, &TEntity::Name, &TEntity::NameTimestamp>(TFieldMask::kNameField),
    };
    static const TFieldStep form[] = {
        ValueStep(0),     ValueStep(1),     ValueStep(2),     ValueStep(3),     ValueStep(4),
        ValueStep(5),     ValueStep(6),     TimestampStep(1), TimestampStep(2), TimestampStep(3),
        TimestampStep(4), TimestampStep(5), TimestampStep(6),
    };
    static const TFieldGroupLevel<TEntity> level = {groups, form};
    return level;
}

TEntity::TEntity(const GUID& guid) : TStreamable(kClassId), Guid(guid) {}

TEntity::TEntity(const GUID& guid, uint32_t entityType) : TStreamable(kClassId), Guid(guid) {
    SetEntityType(entityType);
}

// The mask is copied before the merge, and CopyHeader is not virtual, so this constructor merges
// only this level's groups.
TEntity::TEntity(const TEntity& other) : TStreamable(other), Guid(other.Guid) {
    mask = other.mask;
    CopyHeader(other, false);
}

// Order matters: the groups written or read are those present in the mask streamed just before
// them.
bool TEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    StreamTimestampFlag(stream, bWrite, flags);
    mask.Stream(stream, bWrite, flags);
    StreamField(stream, Guid, bWrite, flags);
    return FieldGroups().Stream(*this, stream, bWrite, flags);
}

bool TEntity::IsActionSupported(uint32_t) const {
    return false;
}
bool TEntity::IsEventSupported(uint32_t) const {
    return false;
}
bool TEntity::EnumSupportedActions(TSupportedActionList&) const {
    return false;
}
bool TEntity::EnumSupportedEvents(TEventList&) const {
    return false;
}

// Only this class id answers; every other id gives null and false.
bool TEntity::CastTo(uint32_t classId, void** out) {
    *out = classId == kClassId ? this : nullptr;
    return *out != nullptr;
}

bool TEntity::ClearFields(const TFieldMask& fields) {
    mask.Exclude(fields);
    return true;
}

bool TEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyHeader(src, bStampNow);
}

// The mask is widened first so that groups new to this copy become present. The EntityType bit is
// then dropped when the copied type is 254, so the bit stays set only for a real type.
bool TEntity::CopyHeader(const TEntity& src, bool bStampNow) {
    mask |= src.mask;
    FieldGroups().Copy(*this, src, bStampNow);
    if (src.mask.HasEntityType() && EntityType == kEntityTypeNone) mask.SetEntityType(false);
    return true;
}

uint32_t TEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return FieldGroups().Reconcile(*this, other, &reply) ? kReconcileReply : kReconcileNothing;
}

// CopyFrom is virtual, so a derived object also merges its own levels after taking the GUID.
TEntity& TEntity::Assign(const TEntity& src) {
    Guid = src.Guid;
    CopyFrom(src, false);
    return *this;
}

void TEntity::SetName(const WCHAR* name) {
    Name = name;
    mask.SetName(true);
}

void TEntity::SetDescription(const WCHAR* description) {
    Description = description;
    mask.SetDescription(true);
}

void TEntity::SetParentGuid(const GUID& guid) {
    ParentGuid = guid;
    mask.SetParentGuid(true);
}

void TEntity::SetRemoteGuid(const GUID& guid) {
    RemoteGuid = guid;
    mask.SetRemoteGuid(true);
}

void TEntity::SetApplicationGuid(const GUID& guid) {
    ApplicationGuid = guid;
    mask.SetApplicationGuid(true);
}

void TEntity::SetIsRunning(int32_t running) {
    IsRunning = running;
    mask.SetIsRunning(true);
}

// Setting 254 clears the presence bit instead of setting it.
void TEntity::SetEntityType(uint32_t entityType) {
    EntityType = entityType;
    mask.SetEntityType(entityType != kEntityTypeNone);
}

bool TEntity::HeaderEquals(const TEntity& other) const {
    return EntityType == other.EntityType && Name.Equals(other.Name) &&
           Description.Equals(other.Description) && Guid == other.Guid && ParentGuid == other.ParentGuid &&
           RemoteGuid == other.RemoteGuid && ApplicationGuid == other.ApplicationGuid &&
           IsRunning == other.IsRunning && IsRunningTimestamp == other.IsRunningTimestamp &&
           RemoteTimestamp == other.RemoteTimestamp && ParentTimestamp == other.ParentTimestamp &&
           ApplicationTimestamp == other.ApplicationTimestamp &&
           DescriptionTimestamp == other.DescriptionTimestamp && NameTimestamp == other.NameTimestamp;
}
