/*
 * Adds the output pin level on top of the I/O pin: a default state and a behavior list, each with
 * its own timestamp. Unlike the other levels, the stream form writes both values even when their
 * groups are absent, and timestamps follow only for present groups. A fixed set event and reset
 * event are supported alongside the id of each behavior. GetBehaviorForEvent answers the set and
 * reset events from DefaultState and other events from the list. The virtual overrides pass this
 * level's table and TIoPinEntity as parent to the shared templates.
 */
#include "entities/devices/output_pin_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

const TFieldGroupLevel<TOutputPinEntity>& TOutputPinEntity::FieldGroups() {
    using E = TOutputPinEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::DefaultState, &E::DefaultStateTimestamp>(TFieldMask::kDefaultStateField),
        FieldGroup<E, &E::BehaviorList, &E::BehaviorListTimestamp>(TFieldMask::kBehaviorListField),
    };
    // Both values travel whether or not they are present; peers read them unconditionally.
    static const TFieldStep form[] = {AlwaysValueStep(0), AlwaysValueStep(1), kFlagStep, TimestampStep(0),
                                      TimestampStep(1)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TOutputPinEntity::TOutputPinEntity(const GUID& guid) : TIoPinEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TOutputPinEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TOutputPinEntity, TIoPinEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TOutputPinEntity::IsEventSupported(uint32_t eventId) const {
    // The set and reset events are accepted whatever the list holds. Any other id must match a
    // behavior.
    return eventId == kSetEventId || eventId == kResetEventId ||
           BehaviorList.FindBehavior(eventId) != nullptr;
}

bool TOutputPinEntity::EnumSupportedEvents(TEventList& events) const {
    // Events are added in list order, followed by set and then reset. For behaviors 7 and 8 this
    // gives 7, 8, set, reset.
    for (const auto& behavior : BehaviorList.GetItems())
        events.Add(static_cast<uint32_t>(behavior->ID), 0, nullptr);
    events.Add(kSetEventId, 0, nullptr);
    events.Add(kResetEventId, 0, nullptr);
    return true;
}

bool TOutputPinEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TOutputPinEntity, TIoPinEntity>(*this, classId, out);
}

bool TOutputPinEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TOutputPinEntity, TIoPinEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TOutputPinEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TOutputPinEntity, TIoPinEntity>(*this, other, reply, FieldGroups());
}

bool TOutputPinEntity::GetBehaviorForEvent(const TEventDescriptor& event, TBehavior& out) const {
    // BehaviorType is cleared first, so a miss returns false with type 0. The set and reset paths
    // write only BehaviorType and leave the other fields of out as the caller had them.
    out.BehaviorType = 0;
    const uint32_t eventId = event.GetEventId();
    if (eventId == kSetEventId) {
        // A DefaultState of exactly 1 gives type 2 for set and 3 for reset; any other state, such
        // as 0 or 2, swaps them.
        out.BehaviorType = DefaultState == 1 ? 2 : 3;
        return true;
    }
    if (eventId == kResetEventId) {
        out.BehaviorType = DefaultState == 1 ? 3 : 2;
        return true;
    }
    // Set and reset are checked before the list, so a behavior whose id equals either of them is
    // never returned here. A found behavior is copied whole into out.
    const TBehavior* behavior = BehaviorList.FindBehavior(eventId);
    if (!behavior) return false;
    out = *behavior;
    return true;
}

void TOutputPinEntity::SetDefaultState(uint32_t state) {
    GetFieldMask().SetDefaultStateField(true);
    // The unsigned argument is stored in a signed member by a plain cast, and GetBehaviorForEvent
    // compares it against 1.
    DefaultState = static_cast<int32_t>(state);
}

TBehaviorList& TOutputPinEntity::SetBehaviorList(const TBehaviorList& behaviors) {
    GetFieldMask().SetBehaviorListField(true);
    return BehaviorList = behaviors;
}
