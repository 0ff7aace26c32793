// Schedule items and lists. An item in a folder given by the caller: "StartTime", "StopTime" and
// "PonctualDate" (binary: the date-time's ticks), "PeriodType", "Weekly", "ArchiveMode" (dwords) and its
// compression's values in the same folder. A list: one sub-folder per item, named by the item's GUID.
#include "core/guid.h"
#include "core/guid_list.h"
#include "entities/video/schedule_list.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kStartTimeValue = u"StartTime";
constexpr const WCHAR* kStopTimeValue = u"StopTime";
constexpr const WCHAR* kPeriodTypeValue = u"PeriodType";
constexpr const WCHAR* kWeeklyValue = u"Weekly";
constexpr const WCHAR* kPonctualDateValue = u"PonctualDate";
constexpr const WCHAR* kArchiveModeValue = u"ArchiveMode";

TStringEx ItemFolder(const WCHAR* folder, const GUID& guid) {
    TGuid text(guid);
    return JoinFolder(folder, text.ToString());
}

}  // namespace

bool TEntityConfigSerializer::LoadScheduleItem(TConfigStore& store, const WCHAR* folder,
                                               TScheduleItem& item) {
    (void)GetTimestamp(store, folder, kStartTimeValue,
                       item.StartTime);  // each missing value keeps the item's
    (void)GetTimestamp(store, folder, kStopTimeValue, item.StopTime);
    (void)ReadDword(store, folder, kPeriodTypeValue, item.PeriodType);
    (void)ReadDword(store, folder, kWeeklyValue, item.Weekly);
    (void)GetTimestamp(store, folder, kPonctualDateValue, item.PonctualDate);
    (void)ReadDword(store, folder, kArchiveModeValue, item.ArchiveMode);
    TVideoCompression compression;
    (void)LoadVideoCompression(store, folder, compression);  // always true
    item.Compression = compression;
    return true;
}

bool TEntityConfigSerializer::SaveScheduleItem(TConfigStore& store, const WCHAR* folder,
                                               const TScheduleItem& item) {
    TStoreWrites writes;
    writes(SetTimestamp(store, folder, kStartTimeValue, item.StartTime));
    writes(SetTimestamp(store, folder, kStopTimeValue, item.StopTime));
    writes(store.SetDword(folder, kPeriodTypeValue, item.PeriodType));
    writes(store.SetDword(folder, kWeeklyValue, item.Weekly));
    writes(SetTimestamp(store, folder, kPonctualDateValue, item.PonctualDate));
    writes(store.SetDword(folder, kArchiveModeValue, item.ArchiveMode));
    writes(SaveVideoCompression(store, folder, item.Compression));
    return writes.Ok();
}

bool TEntityConfigSerializer::LoadScheduleList(TConfigStore& store, const WCHAR* folder,
                                               TScheduleList& list) {
    TGuidList guids;
    (void)LoadGuidList(guids, store, folder);  // a missing folder is an empty list
    list.Clear();
    for (const GUID& guid : guids) {
        TScheduleItem item;
        (void)LoadScheduleItem(store, ItemFolder(folder, guid), item);  // always true
        item.Guid = guid;
        list.AddItem(item);
    }
    return true;
}

bool TEntityConfigSerializer::SaveScheduleList(TConfigStore& store, const WCHAR* folder,
                                               const TScheduleList& list) {
    TStoreWrites writes(store.DeleteFolder(folder));
    // An item of the null GUID has no folder (a load could not name it); of items of one GUID the last is
    // written.
    for (const TScheduleItem* item :
         LastOfEachFolder(list.GetItems(), [](const TScheduleItem& i) { return TGuid(i.Guid); })) {
        if (item->Guid == GUID_NULL) continue;
        writes(SaveScheduleItem(store, ItemFolder(folder, item->Guid), *item));
    }
    return writes.Ok();
}
