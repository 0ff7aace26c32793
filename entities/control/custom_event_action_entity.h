// TCustomEventActionEntity (class id 21, entity type 15): the system's user-defined events and actions:
// two numbered lists of entries (custom_entry_list.h) with the last id handed out for each. Custom event
// ids lie from 0x800000 to 0x3FFFFFFF, below the built-in events' 0x40000000 + n; custom action ids from
// 0x80000000 up.
//
// The event group (NextEvent with CustomEventList) and the action group (NextAction with
// CustomActionList) each merge as a whole. Stream form of this level: NextEvent, NextAction (tag 3 each),
// then CustomEventList, CustomActionList, each when its group is present, this level's with-timestamps
// flag, then EventTimestamp and ActionTimestamp of the present groups.
//
// The fourteen editing operations change neither presence bits nor timestamps: a caller that edits the
// lists through them marks and stamps the group itself.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "entities/control/custom_entry_list.h"

class TCustomEventActionEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassCustomEventActionEntity;
    static constexpr uint32_t kEntityType = 15;
    // The lowest custom event id, and NextEvent of a new entity (Add hands out the ids above it).
    static constexpr uint32_t kFirstEventId = 0x800000;
    // The first built-in event id: custom event ids stay below it.
    static constexpr uint32_t kBuiltInEventIds = 0x40000000;
    // The lowest custom action id, and NextAction of a new entity.
    static constexpr uint32_t kFirstActionId = 0x80000000;

    // NextEvent 0x800000, NextAction 0x80000000, empty lists; none of this level's groups present.
    explicit TCustomEventActionEntity(const GUID& guid);
    ~TCustomEventActionEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    static bool IsEventIdValid(uint64_t id) { return id >= kFirstEventId && id < kBuiltInEventIds; }
    static bool IsActionIdValid(uint64_t id) { return id >= kFirstActionId && id <= 0xFFFFFFFF; }

    // The first id above NextEvent that no entry holds; false, nothing changed, when that id lies outside
    // the event range. Otherwise a new entry with the description (null: empty) is appended, NextEvent
    // becomes its id and *id (when not null) receives it.
    virtual bool AddCustomEvent(const WCHAR* description, uint32_t* id);
    // Appends an entry with that id; false when the id is outside the range or held already. NextEvent
    // stays.
    virtual bool InsertCustomEvent(const WCHAR* description, uint32_t id);
    // The first entry with the id takes the text; false when there is none.
    virtual bool SetCustomEventDescription(uint32_t id, const WCHAR* text);
    // The entry of oldId takes newId and, when text is not null, the text; false when newId is outside the
    // range, no entry holds oldId, or an entry holds newId (also when the two are equal).
    virtual bool ChangeCustomEventId(uint32_t oldId, uint32_t newId, const WCHAR* text);
    // Erases the first entry with the id, or (bErase false) marks it deleted; false when there is none.
    virtual bool RemoveCustomEvent(uint32_t id, bool bErase);
    // The entry's own text; null when there is no entry or its text is empty.
    virtual const WCHAR* GetCustomEventDescription(const uint32_t& id) const;
    // The entry's deleted mark; 0 without an entry.
    virtual uint8_t IsCustomEventDeleted(uint32_t id) const;
    // The same on the action list, NextAction and the action range.
    virtual bool AddCustomAction(const WCHAR* description, uint32_t* id);
    virtual bool InsertCustomAction(const WCHAR* description, uint32_t id);
    virtual bool SetCustomActionDescription(uint32_t id, const WCHAR* text);
    virtual bool ChangeCustomActionId(uint32_t oldId, uint32_t newId, const WCHAR* text);
    virtual bool RemoveCustomAction(uint32_t id, bool bErase);
    virtual const WCHAR* GetCustomActionDescription(const uint32_t& id) const;
    virtual uint8_t IsCustomActionDeleted(uint32_t id) const;

    // The first entry with the id, or null.
    const TCustomEvent* FindCustomEvent(uint32_t id) const;
    const TCustomAction* FindCustomAction(uint32_t id) const;

    const TCustomEventList& GetCustomEventList() const { return CustomEventList; }
    const TCustomActionList& GetCustomActionList() const { return CustomActionList; }
    uint32_t GetNextEvent() const { return NextEvent; }
    uint32_t GetNextAction() const { return NextAction; }
    // Mark the group present, take copies of the list's entries (unless it is the entity's own) and the
    // next id.
    void SetCustomEventList(const TCustomEventList& list, uint32_t nextEvent);
    void SetCustomActionList(const TCustomActionList& list, uint32_t nextAction);

    const TDateTime& GetEventTimestamp() const { return EventTimestamp; }
    const TDateTime& GetActionTimestamp() const { return ActionTimestamp; }
    void SetEventTimestamp(TDateTime t) { EventTimestamp = t; }
    void SetActionTimestamp(TDateTime t) { ActionTimestamp = t; }

protected:
    uint32_t NextEvent = kFirstEventId;
    uint32_t NextAction = kFirstActionId;
    TCustomEventList CustomEventList{0};
    TCustomActionList CustomActionList{0};
    TDateTime EventTimestamp;
    TDateTime ActionTimestamp;

private:
    static const TFieldGroupLevel<TCustomEventActionEntity>& FieldGroups();
};
