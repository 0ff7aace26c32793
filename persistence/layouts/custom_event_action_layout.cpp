// The custom event and action entity's store, on top of the header: for each group its next id
// ("NextEvent", "NextAction"), its list as one folder per entry ("CustomEventList\Id 0x%08x", ...; see
// custom_list_items.h) and its companion timestamp ("EventTimestamp", "ActionTimestamp").
#include "entities/control/custom_event_action_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"
#include "persistence/store/custom_list_items.h"

namespace {

constexpr const WCHAR* kNextEventValue = u"NextEvent";
constexpr const WCHAR* kEventListFolder = u"CustomEventList";
constexpr const WCHAR* kEventTimestamp = u"EventTimestamp";
constexpr const WCHAR* kNextActionValue = u"NextAction";
constexpr const WCHAR* kActionListFolder = u"CustomActionList";
constexpr const WCHAR* kActionTimestamp = u"ActionTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadCustomEventAction(TConfigStore& store, TCustomEventActionEntity& entity) {
    const bool header = LoadEntity(store, entity);

    // A list is read only with its next id; without that, the group is set empty with the current next id.
    uint32_t next = entity.GetNextAction();
    TCustomActionList actions(0);
    if (store.GetDword(nullptr, kNextActionValue, &next))
        ReadCustomActionFolders(store, kActionListFolder, actions);
    entity.SetCustomActionList(actions, next);
    ReadTimestamp(store, kActionTimestamp, entity, &TCustomEventActionEntity::SetActionTimestamp);

    next = entity.GetNextEvent();
    TCustomEventList events(0);
    if (store.GetDword(nullptr, kNextEventValue, &next))
        ReadCustomEventFolders(store, kEventListFolder, events);
    entity.SetCustomEventList(events, next);
    ReadTimestamp(store, kEventTimestamp, entity, &TCustomEventActionEntity::SetEventTimestamp);
    return header;
}

bool TEntityConfigSerializer::SaveCustomEventAction(TConfigStore& store,
                                                    const TCustomEventActionEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    TStoreWrites writes(SaveEntity(store, entity));
    if (mask.HasCustomActionListField()) {
        writes(store.SetDword(nullptr, kNextActionValue, entity.GetNextAction()));
        writes(store.DeleteFolder(kActionListFolder));
        writes(WriteCustomActionFolders(store, kActionListFolder, entity.GetCustomActionList()));
        writes(SetTimestamp(store, nullptr, kActionTimestamp, entity.GetActionTimestamp()));
    }
    if (mask.HasCustomEventListField()) {
        writes(store.SetDword(nullptr, kNextEventValue, entity.GetNextEvent()));
        writes(store.DeleteFolder(kEventListFolder));
        writes(WriteCustomEventFolders(store, kEventListFolder, entity.GetCustomEventList()));
        writes(SetTimestamp(store, nullptr, kEventTimestamp, entity.GetEventTimestamp()));
    }
    return writes.Ok();
}
