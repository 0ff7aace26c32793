/*
 * Defines the input pin's own level: its field groups, its stream form and the actions its edges
 * stand for. FieldGroups builds one static table in which the two edges share a single group that
 * streams and copies both fields. Stream, CopyFrom and Reconcile hand that table to the shared
 * level helpers, with TIoPinEntity as the next level down, and CastTo goes through the same base.
 * The setters only mark presence and store the value.
 */
#include "entities/devices/input_pin_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

const TFieldGroupLevel<TInputPinEntity>& TInputPinEntity::FieldGroups() {
    using E = TInputPinEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::DefaultState, &E::DefaultStateTimestamp>(TFieldMask::kDefaultStateField),
        // Both edges are one group under one timestamp.
        FieldGroup<E, &E::RisingEdge, &E::RisingEdgeTimestamp>(TFieldMask::kRisingEdgeField)
            .StreamedBy([](E& e, TTypedStream& stream, bool bWrite, uint32_t) {
                StreamField(stream, e.RisingEdge, bWrite, 0);
                StreamField(stream, e.FallingEdge, bWrite, 0);
            })
            .CopiedBy([](E& dst, const E& src) {
                dst.RisingEdge = src.RisingEdge;
                dst.FallingEdge = src.FallingEdge;
            }),
        FieldGroup<E, &E::EventOnSchedule, &E::EventOnScheduleTimestamp>(TFieldMask::kEventOnScheduleField),
    };
    // Values stream as group 1 (the edges), group 0 (DefaultState), then group 2, followed by the
    // flag and the timestamps in group order 0, 1, 2; so stream order differs from merge order.
    static const TFieldStep form[] = {ValueStep(1),     ValueStep(0),     ValueStep(2),    kFlagStep,
                                      TimestampStep(0), TimestampStep(1), TimestampStep(2)};
    // These are function-local statics, built on the first call and then shared by every instance.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TInputPinEntity::TInputPinEntity(const GUID& guid) : TIoPinEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TInputPinEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TInputPinEntity, TIoPinEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TInputPinEntity::IsActionSupported(uint32_t actionId) const {
    // The supported actions follow the current edge values, so SetEdge changes what this answers.
    return actionId == RisingEdge || actionId == FallingEdge;
}

bool TInputPinEntity::EnumSupportedActions(TSupportedActionList& actions) const {
    // Rising edge first, then falling edge, each with value 0 and no notes.
    AddSupportedAction(actions, RisingEdge, 0, nullptr);
    AddSupportedAction(actions, FallingEdge, 0, nullptr);
    return true;
}

bool TInputPinEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TInputPinEntity, TIoPinEntity>(*this, classId, out);
}

bool TInputPinEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TInputPinEntity, TIoPinEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TInputPinEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TInputPinEntity, TIoPinEntity>(*this, other, reply, FieldGroups());
}

uint32_t TInputPinEntity::GetEdge(uint32_t index) const {
    // Any index above 1 answers 0.
    return index == 0 ? RisingEdge : index == 1 ? FallingEdge : 0;
}

void TInputPinEntity::SetDefaultState(bool state) {
    GetFieldMask().SetDefaultStateField(true);
    DefaultState = state;
}

void TInputPinEntity::SetEventOnSchedule(bool onSchedule) {
    GetFieldMask().SetEventOnScheduleField(true);
    EventOnSchedule = onSchedule;
}

void TInputPinEntity::SetEdge(uint32_t index, uint32_t actionId) {
    // An index above 1 returns before the mask is touched, so the group's presence is unchanged.
    if (index > 1) return;
    // Either edge sets the rising-edge bit, because both edges form one group.
    GetFieldMask().SetRisingEdgeField(true);
    if (index == 0)
        RisingEdge = actionId ? actionId : kDefaultRisingEdge;
    else
        FallingEdge = actionId ? actionId : kDefaultFallingEdge;
}
