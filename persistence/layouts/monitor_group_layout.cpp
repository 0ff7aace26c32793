// The monitor group's store, on top of the header: the monitors as a GUID list in folder "MonitorGroup"
// with "MonitorGroupTimestamp", and "GroupDisplayMode" with "GroupDisplayModeTimestamp".
#include "entities/control/monitor_group_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kMonitorGroupFolder = u"MonitorGroup";
constexpr const WCHAR* kMonitorGroupTimestamp = u"MonitorGroupTimestamp";
constexpr const WCHAR* kDisplayModeValue = u"GroupDisplayMode";
constexpr const WCHAR* kDisplayModeTimestamp = u"GroupDisplayModeTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadMonitorGroup(TConfigStore& store, TMonitorGroupEntity& entity) {
    const bool header = LoadEntity(store, entity);
    // Read into the entity's own list; its presence bit stays as it was.
    (void)LoadGuidList(entity.GetMonitorGroup(), store,
                       kMonitorGroupFolder);  // a missing folder: no monitors
    ReadTimestamp(store, kMonitorGroupTimestamp, entity, &TMonitorGroupEntity::SetMonitorGroupTimestamp);
    (void)ReadDwordInto(store, nullptr, kDisplayModeValue, entity,
                        &TMonitorGroupEntity::SetGroupDisplayMode);  // if read
    ReadTimestamp(store, kDisplayModeTimestamp, entity, &TMonitorGroupEntity::SetGroupDisplayModeTimestamp);
    return header;
}

bool TEntityConfigSerializer::SaveMonitorGroup(TConfigStore& store, const TMonitorGroupEntity& entity) {
    TStoreWrites writes(SaveEntity(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasMonitorGroupField()) {
        writes(SaveGuidList(entity.GetMonitorGroup(), store, kMonitorGroupFolder));
        writes(SetTimestamp(store, nullptr, kMonitorGroupTimestamp, entity.GetMonitorGroupTimestamp()));
    }
    if (mask.HasGroupDisplayModeField()) {
        writes(store.SetDword(nullptr, kDisplayModeValue, entity.GetGroupDisplayMode()));
        writes(SetTimestamp(store, nullptr, kDisplayModeTimestamp, entity.GetGroupDisplayModeTimestamp()));
    }
    return writes.Ok();
}
