/*
 * Adds one field group to the network device level: the four joystick button values and their
 * timestamp. FieldGroups builds the group table and its one-group stream form once. Stream,
 * CastTo, CopyFrom and Reconcile each pass that table and the TNetworkDeviceEntity parent type to
 * the shared level templates. SetButtons marks the group present before storing the values.
 */
#include "entities/devices/joystick_entity.h"

#include "core/field_group.h"

bool TJoystickButtons::SetButton(int32_t n, uint8_t value) {
    // Any n outside 1 to 4 leaves every button untouched. The check comes before the n - 1 index,
    // so 0, negative values and INT32_MIN never reach the array. For example, n = 1 writes
    // buttons[0].
    if (n < 1 || n > 4) return false;
    buttons[n - 1] = value;
    return true;
}

bool TJoystickButtons::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // Buttons 1 to 4 go in array order, and reading and writing share this loop, so both
    // directions keep the same layout.
    for (uint8_t& button : buttons) StreamField(stream, button, bWrite, 0);
    return true;
}

// The function-local statics are built on the first call and shared by every joystick. The single
// group ties Buttons to JoystickTimestamp under the joystick mask bit.
const TFieldGroupLevel<TJoystickEntity>& TJoystickEntity::FieldGroups() {
    using E = TJoystickEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Buttons, &E::JoystickTimestamp>(TFieldMask::kJoystickField),
    };
    static constexpr auto form = StandardStreamForm<1>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TJoystickEntity::TJoystickEntity(const GUID& guid) : TNetworkDeviceEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TJoystickEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TJoystickEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TJoystickEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TJoystickEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TJoystickEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TJoystickEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TJoystickEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TJoystickEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

void TJoystickEntity::SetButtons(const TJoystickButtons& buttons) {
    GetFieldMask().SetJoystickField(true);
    Buttons = buttons;
}
