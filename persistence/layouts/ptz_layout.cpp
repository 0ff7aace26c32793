// The PTZ motor's store, on top of the network device: "CameraNumber", "PtzType", the three name tables
// as stream messages ("PtzPresetMap", "PtzPatternMap", "PtzAuxMap") and "AppLockGuid" as GUID text, each
// with its companion timestamp.
#include "entities/video/ptz_motor_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/store/config_store.h"

namespace {

// A load looks each value up by exactly these names, so renaming one means a store written earlier
// is no longer found; each value name pairs with the Timestamp name next to it, and both are
// written in the same mask block of SavePtz.
constexpr const WCHAR* kCameraNumberValue = u"CameraNumber";
constexpr const WCHAR* kCameraNumberTimestamp = u"CameraNumberTimestamp";
constexpr const WCHAR* kPtzTypeValue = u"PtzType";
constexpr const WCHAR* kPtzTypeTimestamp = u"PtzTypeTimestamp";
constexpr const WCHAR* kPtzPresetMapValue = u"PtzPresetMap";
constexpr const WCHAR* kPtzPresetMapTimestamp = u"PtzPresetMapTimestamp";
constexpr const WCHAR* kPtzPatternMapValue = u"PtzPatternMap";
constexpr const WCHAR* kPtzPatternMapTimestamp = u"PtzPatternMapTimestamp";
constexpr const WCHAR* kPtzAuxMapValue = u"PtzAuxMap";
constexpr const WCHAR* kPtzAuxMapTimestamp = u"PtzAuxMapTimestamp";
constexpr const WCHAR* kAppLockGuidValue = u"AppLockGuid";
constexpr const WCHAR* kAppLockTimestamp = u"AppLockTimestamp";

// A map whose value can be read is set (a default one when the bytes hold no map); a missing value
// leaves the entity's map and its presence alone.
template <class Map>
void LoadMap(TConfigStore& store, const WCHAR* name, TPtzMotorEntity& entity,
             void (TPtzMotorEntity::*set)(const Map&)) {
    // Map is deduced from the setter's parameter type, so one body serves all three tables; the
    // setter is called through the member pointer only when GetStreamMessage reports success.
    Map map;
    if (GetStreamMessage(store, nullptr, name, map)) (entity.*set)(map);
}

}  // namespace

// The network device's values are loaded first, then each PTZ field followed by its own timestamp;
// the result is only the network device load's, so no PTZ read here can make the load fail.
bool TEntityConfigSerializer::LoadPtz(TConfigStore& store, TPtzMotorEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);
    using P = TPtzMotorEntity;

    uint32_t camera = 0;
    // The camera number is set only when the dword is read; otherwise the entity keeps the number
    // it already had.
    if (ReadDword(store, nullptr, kCameraNumberValue, camera)) entity.SetCameraNumber(camera);
    // The timestamp is read whether or not its value was, so a store holding only the timestamp
    // still loads it.
    ReadTimestamp(store, kCameraNumberTimestamp, entity, &P::SetCameraNumberTimestamp);

    TPtzType type;  // missing: type 0
    (void)ReadDword(store, nullptr, kPtzTypeValue, type.PtzType);
    // Unlike the camera number, SetPtzType runs whatever the read returned, so after every load
    // the entity holds a type, and only a readable stored dword makes it differ from the default
    // TPtzType.
    entity.SetPtzType(type);
    ReadTimestamp(store, kPtzTypeTimestamp, entity, &P::SetPtzTypeTimestamp);

    LoadMap(store, kPtzPresetMapValue, entity, &P::SetPtzPresetMap);
    ReadTimestamp(store, kPtzPresetMapTimestamp, entity, &P::SetPtzPresetMapTimestamp);
    LoadMap(store, kPtzPatternMapValue, entity, &P::SetPtzPatternMap);
    ReadTimestamp(store, kPtzPatternMapTimestamp, entity, &P::SetPtzPatternMapTimestamp);
    LoadMap(store, kPtzAuxMapValue, entity, &P::SetPtzAuxMap);
    ReadTimestamp(store, kPtzAuxMapTimestamp, entity, &P::SetPtzAuxMapTimestamp);

    TGuid application;
    // The GUID is stored as text; only a value GetGuid can read as a GUID replaces the entity's
    // lock GUID.
    if (store.GetGuid(nullptr, kAppLockGuidValue, application)) entity.SetAppLockGuid(*application.GetGuid());
    ReadTimestamp(store, kAppLockTimestamp, entity, &P::SetAppLockTimestamp);
    return network;
}

// TStoreWrites starts from the network device save's result and takes each later write's result;
// every write call below runs even after an earlier one fails, and Ok gives the combined outcome.
bool TEntityConfigSerializer::SavePtz(TConfigStore& store, const TPtzMotorEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    // A field whose mask bit is clear is not written, and its stored value and timestamp are left
    // as they were rather than deleted.
    if (mask.HasCameraNumberField()) {
        writes(store.SetDword(nullptr, kCameraNumberValue, entity.GetCameraNumber()));
        writes(SetTimestamp(store, nullptr, kCameraNumberTimestamp, entity.GetCameraNumberTimestamp()));
    }
    if (mask.HasPtzTypeField()) {
        writes(store.SetDword(nullptr, kPtzTypeValue, entity.GetPtzType().PtzType));
        writes(SetTimestamp(store, nullptr, kPtzTypeTimestamp, entity.GetPtzTypeTimestamp()));
    }
    if (mask.HasPtzPresetMapField()) {
        writes(SetStreamMessage(store, nullptr, kPtzPresetMapValue, entity.GetPtzPresetMap()));
        writes(SetTimestamp(store, nullptr, kPtzPresetMapTimestamp, entity.GetPtzPresetMapTimestamp()));
    }
    if (mask.HasPtzPatternMapField()) {
        writes(SetStreamMessage(store, nullptr, kPtzPatternMapValue, entity.GetPtzPatternMap()));
        writes(SetTimestamp(store, nullptr, kPtzPatternMapTimestamp, entity.GetPtzPatternMapTimestamp()));
    }
    if (mask.HasPtzAuxMapField()) {
        writes(SetStreamMessage(store, nullptr, kPtzAuxMapValue, entity.GetPtzAuxMap()));
        writes(SetTimestamp(store, nullptr, kPtzAuxMapTimestamp, entity.GetPtzAuxMapTimestamp()));
    }
    if (mask.HasAppLockGuidField()) {
        writes(store.SetGuid(nullptr, kAppLockGuidValue, entity.GetAppLockGuid()));
        writes(SetTimestamp(store, nullptr, kAppLockTimestamp, entity.GetAppLockTimestamp()));
    }
    return writes.Ok();
}
