// The device base's store, on top of the header: the Event2Action list in folder "Event2Action" (one
// folder "Event 0x%08x" per entry holding "EventID" and one folder "Action 0x%08x" per action, numbered
// from 1), the attached entities in folder "AttachEntityList", "UniqueID", and the three companion
// timestamps.
#include "entities/devices/device_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/event_action_folders.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kEventActionTimestamp = u"EventActionTimestamp";
constexpr const WCHAR* kAttachEntityListFolder = u"AttachEntityList";
constexpr const WCHAR* kAttachListTimestamp = u"AttachListTimestamp";
constexpr const WCHAR* kUniqueIDValue = u"UniqueID";
constexpr const WCHAR* kUniqueIDTimestamp = u"UniqueIDTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadDevice(TConfigStore& store, TDeviceEntity& entity) {
    const bool header = LoadEntity(store, entity);

    TEvent2ActionList events;
    ReadEvent2ActionFolders(store, events);
    entity.SetEvent2Action(events);
    ReadTimestamp(store, kEventActionTimestamp, entity, &TDeviceEntity::SetEventActionTimestamp);

    // The list is refilled either way; it counts as present only when every reference could be read.
    if (LoadAttachEntityList(store, kAttachEntityListFolder, entity.GetAttachEntityList()))
        entity.SetAttachEntityList(entity.GetAttachEntityList());
    ReadTimestamp(store, kAttachListTimestamp, entity, &TDeviceEntity::SetAttachListTimestamp);

    uint32_t uniqueId = 0;
    if (store.GetDword(nullptr, kUniqueIDValue, &uniqueId))
        entity.SetUniqueID(static_cast<int32_t>(uniqueId), false);
    ReadTimestamp(store, kUniqueIDTimestamp, entity, &TDeviceEntity::SetUniqueIDTimestamp);
    return header;
}

bool TEntityConfigSerializer::SaveDevice(TConfigStore& store, const TDeviceEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    TStoreWrites writes(SaveEntity(store, entity));
    if (mask.HasEvent2ActionField()) {
        writes(WriteEvent2ActionFolders(store, entity.GetEvent2Action()));
        writes(SetTimestamp(store, nullptr, kEventActionTimestamp, entity.GetEventActionTimestamp()));
    }
    if (mask.HasAttachEntityListField()) {
        writes(SaveAttachEntityList(store, kAttachEntityListFolder, entity.GetAttachEntityList()));
        writes(SetTimestamp(store, nullptr, kAttachListTimestamp, entity.GetAttachListTimestamp()));
    }
    if (mask.HasUniqueIDField()) {
        writes(store.SetDword(nullptr, kUniqueIDValue, static_cast<uint32_t>(entity.GetUniqueID())));
        writes(SetTimestamp(store, nullptr, kUniqueIDTimestamp, entity.GetUniqueIDTimestamp()));
    }
    return writes.Ok();
}

bool TEntityConfigSerializer::LoadCustomActionItem(TConfigStore& store, const WCHAR* folder,
                                                   TActionList& actions) {
    ReadActionFolders(store, folder, actions);
    return true;
}

bool TEntityConfigSerializer::SaveCustomActionItem(TConfigStore& store, const WCHAR* folder,
                                                   const TActionList& actions) {
    return WriteActionFolders(store, folder, actions);
}
