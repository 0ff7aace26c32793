/*
 * Wires the script level into the shared field-group machinery. One static table names the two
 * groups, the code text and the step list, each with its timestamp, and the order in which the
 * flag, values and timestamps travel. Stream, CopyFrom and Reconcile each hand that table to the
 * level templates, with TNetworkDeviceEntity as the level below. The setters mark their group
 * present before assigning.
 */
#include "entities/control/script_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

const TFieldGroupLevel<TScriptEntity>& TScriptEntity::FieldGroups() {
    using E = TScriptEntity;
    // Group order fixes the step indices below: 0 is ScriptCode and 1 is ScriptIL. Swapping the
    // rows changes both the stream form and the merge order.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::ScriptCode, &E::ScriptCodeTimestamp>(TFieldMask::kScriptCodeField),
        FieldGroup<E, &E::ScriptIL, &E::ScriptILTimestamp>(TFieldMask::kScriptILField)
            .StreamedBy([](E& e, TTypedStream& s, bool w, uint32_t) { StreamScriptSteps(s, e.ScriptIL, w); }),
    };
    // The with-timestamps flag comes first, then both values, then both timestamps. This is the
    // order the stream test expects after the levels below.
    static const TFieldStep form[] = {kFlagStep, ValueStep(0), ValueStep(1), TimestampStep(0),
                                      TimestampStep(1)};
    // Built once, on the first call, and shared by every entity of this class.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TScriptEntity::TScriptEntity(const GUID& guid) : TNetworkDeviceEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TScriptEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TScriptEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TScriptEntity::IsActionSupported(uint32_t actionId) const {
    return actionId >= kFirstActionId && actionId <= kLastActionId;
}

bool TScriptEntity::EnumSupportedActions(TSupportedActionList& actions) const {
    // The bounds are inclusive, so 0x1001 to 0x1003 adds exactly three entries in ascending order.
    for (uint32_t id = kFirstActionId; id <= kLastActionId; ++id) AddSupportedAction(actions, id, 0, nullptr);
    return true;
}

bool TScriptEntity::EnumSupportedEvents(TEventList& events) const {
    events.Add(kEventId, 0, nullptr);
    return true;
}

bool TScriptEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TScriptEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TScriptEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TScriptEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TScriptEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TScriptEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

void TScriptEntity::SetScriptCode(const TStringEx& code) {
    GetFieldMask().SetScriptCodeField(true);
    ScriptCode = code;
}

void TScriptEntity::SetScriptIL(const TScriptSteps& steps) {
    GetFieldMask().SetScriptILField(true);
    // Passing GetScriptIL() back in skips the copy, but the group is still marked present.
    if (&steps != &ScriptIL) ScriptIL = steps;
}

// This reports true even for an empty list; a malformed read fails by throwing.
bool TScriptEntity::StreamScriptIL(TTypedStream& stream, bool bWrite) {
    StreamScriptSteps(stream, ScriptIL, bWrite);
    return true;
}
