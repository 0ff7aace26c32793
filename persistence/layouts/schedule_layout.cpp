// The schedule's store, on top of the header: the coverage group as "ScheduleType", "ScheduleStart",
// "ScheduleEnd" (date-times as 8-byte ticks) and "ScheduleDayIndex" with "ScheduleCoverageTimestamp";
// the info group as "ScheduleScriptGuid", "ScheduleMonitorGuid", "ScheduleCameraGuid",
// "ScheduleUserGuid" (GUID texts) and "ScheduleTile" with "ScheduleInfoTimestamp".
#include "entities/control/schedule_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kTypeValue = u"ScheduleType";
// The start and end date-times go through the same GetTimestamp and SetTimestamp codec as the
// companion timestamps, so they are stored as binary ticks too.
constexpr const WCHAR* kStartValue = u"ScheduleStart";
constexpr const WCHAR* kEndValue = u"ScheduleEnd";
constexpr const WCHAR* kDayIndexValue = u"ScheduleDayIndex";
constexpr const WCHAR* kCoverageTimestamp = u"ScheduleCoverageTimestamp";
constexpr const WCHAR* kTileValue = u"ScheduleTile";
constexpr const WCHAR* kInfoTimestamp = u"ScheduleInfoTimestamp";

// The info group's GUIDs, in their stored order.
constexpr struct {
    // The value's name in the store.
    const WCHAR* name;
    // Used by the save to read the GUID from TScheduleInfo.
    GUID TScheduleInfo::*field;
    // Used by the load to set the GUID on the entity; this one table drives both loops, so a row
    // added here is both written and read, in this order.
    void (TScheduleEntity::*set)(const GUID&);
} kInfoGuids[] = {
    {u"ScheduleScriptGuid", &TScheduleInfo::ScheduleScriptGuid, &TScheduleEntity::SetScheduleScriptGuid},
    {u"ScheduleMonitorGuid", &TScheduleInfo::ScheduleMonitorGuid, &TScheduleEntity::SetScheduleMonitorGuid},
    {u"ScheduleCameraGuid", &TScheduleInfo::ScheduleCameraGuid, &TScheduleEntity::SetScheduleCameraGuid},
    {u"ScheduleUserGuid", &TScheduleInfo::ScheduleUserGuid, &TScheduleEntity::SetScheduleUserGuid},
};

}  // namespace

// The result is only the header load's: none of the schedule's own reads below can make the load
// fail.
bool TEntityConfigSerializer::LoadSchedule(TConfigStore& store, TScheduleEntity& entity) {
    const bool header = LoadEntity(store, entity);
    // Each value that can be read is set, and marks its group; what cannot be read is left alone.
    (void)ReadDwordInto(store, nullptr, kTypeValue, entity, &TScheduleEntity::SetScheduleType);
    // One TDateTime serves both reads; if the start is read and the end is not, time still holds
    // the start, but the end is not set because its own read gates it.
    TDateTime time;
    if (GetTimestamp(store, nullptr, kStartValue, time)) entity.SetScheduleStart(time);
    if (GetTimestamp(store, nullptr, kEndValue, time)) entity.SetScheduleEnd(time);
    (void)ReadDwordInto(store, nullptr, kDayIndexValue, entity, &TScheduleEntity::SetScheduleDayIndex);
    // The coverage timestamp is read even if none of the coverage values were.
    ReadTimestamp(store, kCoverageTimestamp, entity, &TScheduleEntity::SetScheduleCoverageTimestamp);
    // Each GUID is read on its own, so one that cannot be read does not stop the three others.
    for (const auto& guid : kInfoGuids) (void)ReadGuidInto(store, nullptr, guid.name, entity, guid.set);
    (void)ReadDwordInto(store, nullptr, kTileValue, entity, &TScheduleEntity::SetScheduleTile);
    ReadTimestamp(store, kInfoTimestamp, entity, &TScheduleEntity::SetScheduleInfoTimestamp);
    return header;
}

// Each marked group is written whole, every value plus its timestamp, while the load sets them one
// by one, so a store with part of a group missing loads with the entity's own values for the
// missing parts.
bool TEntityConfigSerializer::SaveSchedule(TConfigStore& store, const TScheduleEntity& entity) {
    TStoreWrites writes(SaveEntity(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasScheduleCoverageField()) {
        const TScheduleCoverage& coverage = entity.GetScheduleCoverage();
        writes(store.SetDword(nullptr, kTypeValue, coverage.ScheduleType));
        writes(SetTimestamp(store, nullptr, kStartValue, coverage.ScheduleStart));
        writes(SetTimestamp(store, nullptr, kEndValue, coverage.ScheduleEnd));
        writes(store.SetDword(nullptr, kDayIndexValue, coverage.ScheduleDayIndex));
        writes(SetTimestamp(store, nullptr, kCoverageTimestamp, entity.GetScheduleCoverageTimestamp()));
    }
    if (mask.HasScheduleInfoField()) {
        const TScheduleInfo& info = entity.GetScheduleInfo();
        // info.*guid.field reads the member named in the table row.
        for (const auto& guid : kInfoGuids) writes(store.SetGuid(nullptr, guid.name, info.*guid.field));
        writes(store.SetDword(nullptr, kTileValue, info.ScheduleTile));
        writes(SetTimestamp(store, nullptr, kInfoTimestamp, entity.GetScheduleInfoTimestamp()));
    }
    return writes.Ok();
}
