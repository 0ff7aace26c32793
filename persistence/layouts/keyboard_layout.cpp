// The keyboard's store, on top of the header: "ProtocolId", "KeyboardAddress", "User" (GUID text), the
// monitors as a GUID list in folder "MonitorList", and "SerialPort" (GUID text), each with its companion
// timestamp, whose name ends in "TStamp".
#include "entities/control/keyboard_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kProtocolIdValue = u"ProtocolId";
constexpr const WCHAR* kProtocolIdTimestamp = u"ProtocolIdTStamp";
constexpr const WCHAR* kAddressValue = u"KeyboardAddress";
constexpr const WCHAR* kAddressTimestamp = u"KeyboardAddressTStamp";
constexpr const WCHAR* kUserValue = u"User";
constexpr const WCHAR* kUserTimestamp = u"UserTStamp";
constexpr const WCHAR* kMonitorListFolder = u"MonitorList";
constexpr const WCHAR* kMonitorListTimestamp = u"MonitorListTStamp";
constexpr const WCHAR* kSerialPortValue = u"SerialPort";
constexpr const WCHAR* kSerialPortTimestamp = u"SerialPortTStamp";

}  // namespace

bool TEntityConfigSerializer::LoadKeyboard(TConfigStore& store, TKeyboardEntity& entity) {
    // Only the header's result is returned. Each value below is set only when it can be read, and
    // each timestamp likewise. Anything missing leaves the entity as it was.
    const bool header = LoadEntity(store, entity);
    (void)ReadDwordInto(store, nullptr, kProtocolIdValue, entity,
                        &TKeyboardEntity::SetProtocolId);  // if read
    // Each "TStamp" value is read separately from its companion value, so one can be present
    // without the other.
    ReadTimestamp(store, kProtocolIdTimestamp, entity, &TKeyboardEntity::SetProtocolIdTStamp);
    (void)ReadDwordInto(store, nullptr, kAddressValue, entity,
                        &TKeyboardEntity::SetKeyboardAddress);  // if read
    ReadTimestamp(store, kAddressTimestamp, entity, &TKeyboardEntity::SetKeyboardAddressTStamp);
    (void)ReadGuidInto(store, nullptr, kUserValue, entity, &TKeyboardEntity::SetUser);  // if read
    ReadTimestamp(store, kUserTimestamp, entity, &TKeyboardEntity::SetUserTStamp);
    // What is stored replaces the list, which is empty when nothing is.
    TGuidList monitors;
    (void)LoadGuidList(monitors, store, kMonitorListFolder);  // a missing folder is an empty list
    // ReadGuidFolders leaves out the null GUID and any sub-folder name that does not parse as a
    // GUID. Such folders are therefore absent from the loaded list.
    entity.SetMonitorList(monitors);
    // The timestamp is read even when the folder is missing.
    ReadTimestamp(store, kMonitorListTimestamp, entity, &TKeyboardEntity::SetMonitorListTStamp);
    (void)ReadGuidInto(store, nullptr, kSerialPortValue, entity, &TKeyboardEntity::SetSerialPort);  // if read
    ReadTimestamp(store, kSerialPortTimestamp, entity, &TKeyboardEntity::SetSerialPortTStamp);
    return header;
}

bool TEntityConfigSerializer::SaveKeyboard(TConfigStore& store, const TKeyboardEntity& entity) {
    // The header save result starts the tally, so a failed header write fails the whole keyboard
    // save.
    TStoreWrites writes(SaveEntity(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    // Each value and its "TStamp" companion share one mask bit. They are written together, and
    // values whose bits are clear are left as the store holds them.
    if (mask.HasProtocolIdField()) {
        writes(store.SetDword(nullptr, kProtocolIdValue, entity.GetProtocolId()));
        writes(SetTimestamp(store, nullptr, kProtocolIdTimestamp, entity.GetProtocolIdTStamp()));
    }
    if (mask.HasKeyboardAddressField()) {
        writes(store.SetDword(nullptr, kAddressValue, entity.GetKeyboardAddress()));
        writes(SetTimestamp(store, nullptr, kAddressTimestamp, entity.GetKeyboardAddressTStamp()));
    }
    if (mask.HasKeyboardUserField()) {
        // The GUID is stored as text.
        writes(store.SetGuid(nullptr, kUserValue, entity.GetUser()));
        writes(SetTimestamp(store, nullptr, kUserTimestamp, entity.GetUserTStamp()));
    }
    if (mask.HasMonitorListField()) {
        // SaveGuidList first deletes the folder, so members that were removed do not load again.
        // It then creates one sub-folder per non-null GUID and stops at the first failed create,
        // which fails this save.
        writes(SaveGuidList(entity.GetMonitorList(), store, kMonitorListFolder));
        writes(SetTimestamp(store, nullptr, kMonitorListTimestamp, entity.GetMonitorListTStamp()));
    }
    if (mask.HasKeyboardSerialPortField()) {
        // The GUID is stored as text.
        writes(store.SetGuid(nullptr, kSerialPortValue, entity.GetSerialPort()));
        writes(SetTimestamp(store, nullptr, kSerialPortTimestamp, entity.GetSerialPortTStamp()));
    }
    return writes.Ok();
}
