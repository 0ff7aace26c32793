/*
 * Implements lookup and editing for a device's Event2Action list. Every lookup goes through
 * FindEvent, a linear scan that answers the first entry holding the id. SetEventActions and
 * AddEventAction share FindOrAppend, which appends a new entry at the end when no entry matches.
 * The two per-action operations loop over all entries and report whether any entry changed.
 */
#include "entities/devices/event2action_list.h"

#include <algorithm>

#include "core/field_group.h"

bool TEvent2Action::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // EventID must precede the action list, since reading relies on the same order.
    StreamField(stream, EventID, bWrite, 0);
    return Actions.Stream(stream, bWrite, 0);
}

TEvent2Action* TEvent2ActionList::FindEvent(uint32_t eventId) {
    for (const auto& entry : items)
        if (entry->EventID == eventId) return entry.get();
    return nullptr;
}

const TEvent2Action* TEvent2ActionList::FindEvent(uint32_t eventId) const {
    // The const overload reuses the non-const search, which only reads.
    return const_cast<TEvent2ActionList*>(this)->FindEvent(eventId);
}

bool TEvent2ActionList::GetEventActions(uint32_t eventId, TActionList& out) const {
    const TEvent2Action* entry = FindEvent(eventId);
    if (!entry) {
        out.Clear();
        return false;
    }
    // When out is the entry's own list, this is a self-assignment and leaves it as it is.
    out = entry->Actions;
    return true;
}

bool TEvent2ActionList::SetEventActions(uint32_t eventId, const TActionList& actions) {
    FindOrAppend(eventId).Actions = actions;
    return true;
}

TEventDescriptor& TEvent2ActionList::AddEventAction(uint32_t eventId, const TEventActionRecord& action) {
    return FindOrAppend(eventId).Actions.AddAction(action);
}

bool TEvent2ActionList::RemoveEvent(uint32_t eventId) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& e) { return e->EventID == eventId; });
    if (found == items.end()) return false;
    items.erase(found);
    return true;
}

bool TEvent2ActionList::ChangeEventId(uint32_t oldId, uint32_t newId) {
    TEvent2Action* entry = FindEvent(oldId);
    if (!entry) return false;
    entry->EventID = newId;
    return true;
}

bool TEvent2ActionList::RemoveActionsById(uint32_t actionId) {
    bool removed = false;
    // The call comes before || so that every entry is processed; with removed first,
    // short-circuiting would skip the entries after the first change.
    for (const auto& entry : items) removed = entry->RemoveActionsById(actionId) || removed;
    return removed;
}

bool TEvent2ActionList::ReplaceActionId(uint32_t oldId, uint32_t newId) {
    bool changed = false;
    for (const auto& entry : items) changed = entry->ReplaceActionId(oldId, newId) || changed;
    return changed;
}

TEvent2Action& TEvent2ActionList::FindOrAppend(uint32_t eventId) {
    if (TEvent2Action* entry = FindEvent(eventId)) return *entry;
    return Append(std::make_unique<TEvent2Action>(eventId));
}
