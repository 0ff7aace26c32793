// TEvent2ActionList: a device's Event2Action list, one entry (TEvent2Action) per event it handles, each
// with the actions to run when the event fires. Entries are found by a linear search for the first one
// with the event id; a list read from a stream may hold two entries for one event.
//
// An owned list (core/streamable_list.h): it streams as the count and the entries, each entry as its
// EventID (tag 3) and its action list; reading replaces it, and a read that fails part-way leaves it
// empty. Class id 0: it travels only inside its device.
#pragma once

#include <cstdint>

#include "core/streamable_list.h"
#include "entities/devices/action_list.h"

class TEvent2Action {
public:
    TEvent2Action() = default;
    explicit TEvent2Action(uint32_t eventId) : EventID(eventId) {}
    TEvent2Action(const TEvent2Action& other) = default;
    // The event id and copies of the actions; assigning an entry to itself changes nothing.
    TEvent2Action& operator=(const TEvent2Action& other) = default;
    virtual ~TEvent2Action() = default;

    virtual TEvent2Action& Assign(const TEvent2Action& other) { return *this = other; }
    // EventID (tag 3), then the action list; items get flags 0. True; malformed input throws.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool RemoveActionsById(uint32_t actionId) { return Actions.RemoveActionsById(actionId); }
    bool ReplaceActionId(uint32_t oldId, uint32_t newId) { return Actions.ReplaceActionId(oldId, newId); }

    // The event (0x40000000 + its number).
    uint32_t EventID = 0;
    TActionList Actions;
};

class TEvent2ActionList : public TStreamableList<TEvent2Action> {
public:
    TEvent2ActionList() : TStreamableList<TEvent2Action>(0) {}
    TEvent2ActionList(const TEvent2ActionList& other) = default;
    TEvent2ActionList& operator=(const TEvent2ActionList& other) {
        Assign(other);
        return *this;
    }

    // The first entry for the event, or null.
    TEvent2Action* FindEvent(uint32_t eventId);
    const TEvent2Action* FindEvent(uint32_t eventId) const;
    // out = copies of the event's actions (empty when the event has no entry); whether it has one. out may
    // be the entry's own list.
    bool GetEventActions(uint32_t eventId, TActionList& out) const;
    // The event's entry (appended at the end when there is none) gets copies of actions. True.
    bool SetEventActions(uint32_t eventId, const TActionList& actions);
    // Appends a copy of the action to the event's entry (appended when there is none); the new record.
    TEventDescriptor& AddEventAction(uint32_t eventId, const TEventActionRecord& action);
    // Deletes the event's first entry with its actions; false when there is none.
    bool RemoveEvent(uint32_t eventId);
    // Gives the event's first entry the id newId; false when there is none.
    bool ChangeEventId(uint32_t oldId, uint32_t newId);
    // In every entry: as TActionList's operations of the same names; true when any entry changed.
    bool RemoveActionsById(uint32_t actionId);
    bool ReplaceActionId(uint32_t oldId, uint32_t newId);

private:
    TEvent2Action& FindOrAppend(uint32_t eventId);
};
