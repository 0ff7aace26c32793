// The joystick's store, on top of the network device: "Button1" to "Button4" and "JoystickTimestamp".
#include "entities/devices/joystick_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kButtonValues[] = {u"Button1", u"Button2", u"Button3", u"Button4"};
constexpr const WCHAR* kJoystickTimestamp = u"JoystickTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadJoystick(TConfigStore& store, TJoystickEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);
    TJoystickButtons buttons;  // a missing button is 0
    // Buttons are numbered 1 to 4 and use kButtonValues[n - 1]; for example, n = 3 reads
    // "Button3". Each value is cut to 8 bits.
    for (int32_t n = 1; n <= 4; ++n) {
        uint32_t value = 0;
        if (store.GetDword(nullptr, kButtonValues[n - 1], &value))
            buttons.SetButton(n, static_cast<uint8_t>(value));
    }
    // The buttons are set even when none were read, which replaces the entity's earlier buttons
    // with the defaults.
    entity.SetButtons(buttons);
    ReadTimestamp(store, kJoystickTimestamp, entity, &TJoystickEntity::SetJoystickTimestamp);
    return network;
}

bool TEntityConfigSerializer::SaveJoystick(TConfigStore& store, const TJoystickEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    // All four buttons and the timestamp share one mask bit.
    if (entity.GetFieldMask().HasJoystickField()) {
        for (int32_t n = 1; n <= 4; ++n)
            writes(store.SetDword(nullptr, kButtonValues[n - 1], entity.GetButtons().GetButton(n)));
        writes(SetTimestamp(store, nullptr, kJoystickTimestamp, entity.GetJoystickTimestamp()));
    }
    return writes.Ok();
}
