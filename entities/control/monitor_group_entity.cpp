/*
 * Implements the monitor-group level on the same table-driven templates as the keyboard. It has
 * two groups: GroupDisplayMode at index 0 and MonitorGroup at index 1. They stream through a step
 * list that has no flag step, so whether timestamps are written follows the caller's flags. Each
 * setter marks presence and stores its value.
 */
#include "entities/control/monitor_group_entity.h"

#include "core/field_group.h"

const TFieldGroupLevel<TMonitorGroupEntity>& TMonitorGroupEntity::FieldGroups() {
    using E = TMonitorGroupEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::GroupDisplayMode, &E::GroupDisplayModeTimestamp>(
            TFieldMask::kGroupDisplayModeField),
        FieldGroup<E, &E::MonitorGroup, &E::MonitorGroupTimestamp>(TFieldMask::kMonitorGroupField),
    };
    // No flag of its own: the caller's flags decide.
    static const TFieldStep form[] = {ValueStep(1), ValueStep(0), TimestampStep(0), TimestampStep(1)};
    // Values are taken by index 1 and then 0, so MonitorGroup is written before GroupDisplayMode,
    // while timestamps go by index 0 and then 1.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

// The base is built with entity type 26, and then the class id is set to this level's.
TMonitorGroupEntity::TMonitorGroupEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TMonitorGroupEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TMonitorGroupEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TMonitorGroupEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TMonitorGroupEntity, TEntity>(*this, classId, out);
}

bool TMonitorGroupEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TMonitorGroupEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TMonitorGroupEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TMonitorGroupEntity, TEntity>(*this, other, reply, FieldGroups());
}

void TMonitorGroupEntity::SetMonitorGroup(const TGuidList& monitors) {
    // Marks presence first; MonitorGroupTimestamp stays as it was.
    GetFieldMask().SetMonitorGroupField(true);
    MonitorGroup = monitors;
}

void TMonitorGroupEntity::SetGroupDisplayMode(uint32_t mode) {
    GetFieldMask().SetGroupDisplayModeField(true);
    GroupDisplayMode = mode;
}
