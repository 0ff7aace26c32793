// TActionList: the actions that run when one event of a device fires, in the order they run. Each action
// is an event/action record: its Id is the action id, its Guid the entity that handles it.
//
// An owned list (core/streamable_list.h): it streams as the count and the records, reading replaces it,
// and a read that fails part-way leaves it empty. Class id 0: it travels only inside its owner.
#pragma once

#include <cstdint>
#include <memory>

#include "core/streamable_list.h"
#include "entities/values/event_action_record.h"

class TActionList : public TStreamableList<TEventDescriptor> {
public:
    // The Id of a record made by CreateItem: event 0, which no action has.
    static constexpr uint32_t kDefaultItemId = 0x40000000;

    TActionList() : TStreamableList<TEventDescriptor>(0) {}
    TActionList(const TActionList& other) = default;
    TActionList& operator=(const TActionList& other) {
        Assign(other);
        return *this;
    }

    std::unique_ptr<TEventDescriptor> CreateItem() const override;

    // Appends a copy of the record (all five fields); the new record.
    TEventDescriptor& AddAction(const TEventActionRecord& action);
    // Appends a record with those values and the zero time; the new record.
    TEventDescriptor& AddAction(uint32_t actionId, const GUID& handler, int32_t value, const WCHAR* notes);
    // Deletes the first record equal to action (TEventActionRecord::Equals); false when none is.
    bool RemoveAction(const TEventActionRecord& action);
    // Deletes every record with that Id; true when one was deleted.
    bool RemoveActionsById(uint32_t actionId);
    // Gives every record with Id oldId the Id newId; true when one was changed.
    bool ReplaceActionId(uint32_t oldId, uint32_t newId);
};
