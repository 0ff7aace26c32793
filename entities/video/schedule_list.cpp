/*
 * Finds, removes and conflict-checks schedule items by GUID, and picks the item that governs a
 * moment. FindActiveItem keeps the first active item of the greatest PeriodType, so a later item
 * replaces it only with a strictly greater type.
 */
#include "entities/video/schedule_list.h"

#include <algorithm>

bool TScheduleList::RemoveItem(const GUID& guid) {
    const auto first =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item->Guid == guid; });
    if (first == items.end()) return false;
    items.erase(first);
    return true;
}

TScheduleItem& TScheduleList::AddItem(const TScheduleItem& item) {
    std::unique_ptr<TScheduleItem> copy = CreateItem();
    *copy = item;
    return Append(std::move(copy));
}

const TScheduleItem* TScheduleList::FindItem(const GUID& guid) const {
    for (const auto& item : items)
        if (item->Guid == guid) return item.get();
    return nullptr;
}

bool TScheduleList::FindConflict(const TScheduleItem& item) const {
    return std::any_of(items.begin(), items.end(), [&](const auto& mine) { return mine->Overlaps(item); });
}

const TScheduleItem* TScheduleList::FindActiveItem(const TDateTime& t) const {
    const TScheduleItem* found = nullptr;
    for (const auto& item : items)
        if ((!found || item->PeriodType > found->PeriodType) && item->IsActiveAt(t)) found = item.get();
    return found;
}
