// The archive schedule's store, on top of the header: the item's values at the root with
// "ScheduleListTimestamp", and the encoders as a GUID list in folder "EncoderList" with
// "EncoderListTimestamp".
#include "core/guid_list.h"
#include "entities/video/archive_schedule_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kScheduleListTimestamp = u"ScheduleListTimestamp";
constexpr const WCHAR* kEncoderListFolder = u"EncoderList";
constexpr const WCHAR* kEncoderListTimestamp = u"EncoderListTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadArchiveSchedule(TConfigStore& store, TArchiveScheduleEntity& entity) {
    const bool header = LoadEntity(store, entity);
    using S = TArchiveScheduleEntity;

    // Both groups are set whatever was read; the item carries the entity's GUID.
    TScheduleItem item;
    (void)LoadScheduleItem(store, nullptr, item);  // always true
    entity.SetScheduleList(item);
    ReadTimestamp(store, kScheduleListTimestamp, entity, &S::SetScheduleListTimestamp);

    TGuidList encoders;
    (void)LoadGuidList(encoders, store, kEncoderListFolder);  // a missing folder is an empty list
    entity.SetEncoderList(encoders);
    ReadTimestamp(store, kEncoderListTimestamp, entity, &S::SetEncoderListTimestamp);
    return header;
}

bool TEntityConfigSerializer::SaveArchiveSchedule(TConfigStore& store, const TArchiveScheduleEntity& entity) {
    TStoreWrites writes(SaveEntity(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasScheduleListField()) {
        writes(SaveScheduleItem(store, nullptr, entity.GetScheduleList()));
        writes(SetTimestamp(store, nullptr, kScheduleListTimestamp, entity.GetScheduleListTimestamp()));
    }
    if (mask.HasEncoderListField()) {
        writes(SaveGuidList(entity.GetEncoderList(), store, kEncoderListFolder));
        writes(SetTimestamp(store, nullptr, kEncoderListTimestamp, entity.GetEncoderListTimestamp()));
    }
    return writes.Ok();
}
