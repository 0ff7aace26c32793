/*
 * Ordered list of event/action records. Builders append new records, and the removal and renaming
 * methods find records either by record equality or by action id.
 */
#include "entities/devices/action_list.h"

#include <algorithm>

std::unique_ptr<TEventDescriptor> TActionList::CreateItem() const {
    auto item = std::make_unique<TEventDescriptor>();
    // Items made here start with kDefaultItemId, an id that no action uses.
    item->SetEventId(kDefaultItemId);
    return item;
}

TEventDescriptor& TActionList::AddAction(const TEventActionRecord& action) {
    auto item = std::make_unique<TEventDescriptor>();
    item->Assign(action);
    return Append(std::move(item));
}

TEventDescriptor& TActionList::AddAction(uint32_t actionId, const GUID& handler, int32_t value,
                                         const WCHAR* notes) {
    return Append(std::make_unique<TEventDescriptor>(actionId, handler, value, notes));
}

bool TActionList::RemoveAction(const TEventActionRecord& action) {
    // Only the first equal record is removed; any later duplicates stay.
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item->Equals(action); });
    if (found == items.end()) return false;
    items.erase(found);
    return true;
}

bool TActionList::RemoveActionsById(uint32_t actionId) {
    // std::erase_if returns how many items were erased, so false means no record had that id.
    return std::erase_if(items, [&](const auto& item) { return item->GetEventId() == actionId; }) != 0;
}

bool TActionList::ReplaceActionId(uint32_t oldId, uint32_t newId) {
    bool changed = false;
    // The loop does not stop at the first match: every record with oldId is renamed.
    for (const auto& item : items) {
        if (item->GetEventId() != oldId) continue;
        item->SetEventId(newId);
        changed = true;
    }
    return changed;
}
