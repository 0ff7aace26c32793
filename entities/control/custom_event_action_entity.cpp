/*
 * Implements the custom event and action entity. Field-group tables drive its streaming, casting,
 * copying and reconciling, while templates in the anonymous namespace implement each editing
 * operation once for both lists. Each public event or action method hands its own list, next-id
 * field and range check to the shared template. The templates find entries by a linear search on
 * Id that takes the first match, and they leave presence bits and timestamps alone; only
 * SetCustomEventList and SetCustomActionList mark a group present.
 */
#include "entities/control/custom_event_action_entity.h"

#include <memory>

#include "core/field_group.h"

namespace {

template <class List>
uint32_t IndexOf(const List& list, uint32_t id) {
    // Returns the count when no entry matches, so callers test the index against GetCount.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i].Id == id) return i;
    return list.GetCount();
}

template <class List>
auto* Find(List& list, uint32_t id) {
    const uint32_t i = IndexOf(list, id);
    // The pointer's constness follows the list's, so the const getters receive a const entry.
    return i < list.GetCount() ? &list[i] : nullptr;
}

template <class List>
void Append(List& list, uint32_t id, const WCHAR* description) {
    using Entry = typename List::Items::value_type::element_type;
    list.Add(std::make_unique<Entry>(id, description));
}

// The first id above next that no entry holds, computed past 32 bits so that nothing wraps.
template <class List>
bool Add(List& list, uint32_t& next, bool (*valid)(uint64_t), const WCHAR* description, uint32_t* out) {
    // Example: next 0x3FFFFFFF gives 0x40000000, which the event check rejects; next 0xFFFFFFFF
    // gives 0x100000000, which fails the action check instead of wrapping to 0; next 5 gives 6,
    // below the event range.
    uint64_t id = static_cast<uint64_t>(next) + 1;
    while (id <= 0xFFFFFFFF && Find(list, static_cast<uint32_t>(id))) ++id;
    if (!valid(id)) return false;
    Append(list, static_cast<uint32_t>(id), description);
    // The next id advances to the one handed out, so the following Add starts above it.
    next = static_cast<uint32_t>(id);
    if (out) *out = next;
    return true;
}

template <class List>
bool Insert(List& list, bool (*valid)(uint64_t), const WCHAR* description, uint32_t id) {
    // The next id stays; a later Add that reaches this id while scanning skips it as held.
    if (!valid(id) || Find(list, id)) return false;
    Append(list, id, description);
    return true;
}

template <class List>
bool Describe(List& list, uint32_t id, const WCHAR* text) {
    auto* entry = Find(list, id);
    if (!entry) return false;
    entry->Description = text;
    return true;
}

template <class List>
bool ChangeId(List& list, bool (*valid)(uint64_t), uint32_t oldId, uint32_t newId, const WCHAR* text) {
    auto* entry = Find(list, oldId);
    if (!valid(newId) || !entry || Find(list, newId)) return false;
    entry->Id = newId;
    // A null text keeps the old description, whereas Describe assigns whatever it gets.
    if (text) entry->Description = text;
    return true;
}

template <class List>
bool Remove(List& list, uint32_t id, bool bErase) {
    const uint32_t i = IndexOf(list, id);
    if (i == list.GetCount()) return false;
    // Erasing deletes the owned entry; otherwise the entry stays and streams with its mark set.
    if (bErase) return list.RemoveAt(i);
    list[i].Deleted = 1;
    return true;
}

template <class List>
const WCHAR* DescriptionOf(const List& list, uint32_t id) {
    const auto* entry = Find(list, id);
    // An empty description yields null, the same answer as a missing entry, so callers cannot tell
    // the two apart.
    return entry && entry->Description.GetLength() ? static_cast<const WCHAR*>(entry->Description) : nullptr;
}

template <class List>
uint8_t DeletedMark(const List& list, uint32_t id) {
    const auto* entry = Find(list, id);
    return entry ? entry->Deleted : 0;
}

}  // namespace

// Each group streams in two parts, the next id in the first and the list in the second. The form
// writes both first parts, then both second parts, then the flag and the two timestamps, so both
// next ids precede both lists.
const TFieldGroupLevel<TCustomEventActionEntity>& TCustomEventActionEntity::FieldGroups() {
    using E = TCustomEventActionEntity;
    // The next ids travel before both lists.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::NextEvent, &E::EventTimestamp>(TFieldMask::kCustomEventListField)
            .StreamedInTwoPartsBy(
                [](E& e, TTypedStream& s, bool w, uint32_t f) { StreamField(s, e.NextEvent, w, f); },
                [](E& e, TTypedStream& s, bool w, uint32_t f) { StreamField(s, e.CustomEventList, w, f); })
            .CopiedBy([](E& dst, const E& src) {
                // A group copies its list and next id together, so the pair always comes from one
                // source.
                dst.CustomEventList.Assign(src.CustomEventList);
                dst.NextEvent = src.NextEvent;
            }),
        FieldGroup<E, &E::NextAction, &E::ActionTimestamp>(TFieldMask::kCustomActionListField)
            .StreamedInTwoPartsBy(
                [](E& e, TTypedStream& s, bool w, uint32_t f) { StreamField(s, e.NextAction, w, f); },
                [](E& e, TTypedStream& s, bool w, uint32_t f) { StreamField(s, e.CustomActionList, w, f); })
            .CopiedBy([](E& dst, const E& src) {
                dst.CustomActionList.Assign(src.CustomActionList);
                dst.NextAction = src.NextAction;
            }),
    };
    static const TFieldStep form[] = {ValueStep(0), ValueStep(1),     SecondValueStep(0), SecondValueStep(1),
                                      kFlagStep,    TimestampStep(0), TimestampStep(1)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TCustomEventActionEntity::TCustomEventActionEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TCustomEventActionEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TCustomEventActionEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TCustomEventActionEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TCustomEventActionEntity, TEntity>(*this, classId, out);
}

bool TCustomEventActionEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    // A source of another class reaches only the base level, leaving both lists as they were, as
    // the merge test checks.
    return CopyLevel<TCustomEventActionEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TCustomEventActionEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TCustomEventActionEntity, TEntity>(*this, other, reply, FieldGroups());
}

bool TCustomEventActionEntity::AddCustomEvent(const WCHAR* description, uint32_t* id) {
    return Add(CustomEventList, NextEvent, &IsEventIdValid, description, id);
}

bool TCustomEventActionEntity::InsertCustomEvent(const WCHAR* description, uint32_t id) {
    return Insert(CustomEventList, &IsEventIdValid, description, id);
}

bool TCustomEventActionEntity::SetCustomEventDescription(uint32_t id, const WCHAR* text) {
    return Describe(CustomEventList, id, text);
}

bool TCustomEventActionEntity::ChangeCustomEventId(uint32_t oldId, uint32_t newId, const WCHAR* text) {
    return ChangeId(CustomEventList, &IsEventIdValid, oldId, newId, text);
}

bool TCustomEventActionEntity::RemoveCustomEvent(uint32_t id, bool bErase) {
    return Remove(CustomEventList, id, bErase);
}

const WCHAR* TCustomEventActionEntity::GetCustomEventDescription(const uint32_t& id) const {
    return DescriptionOf(CustomEventList, id);
}

uint8_t TCustomEventActionEntity::IsCustomEventDeleted(uint32_t id) const {
    return DeletedMark(CustomEventList, id);
}

bool TCustomEventActionEntity::AddCustomAction(const WCHAR* description, uint32_t* id) {
    return Add(CustomActionList, NextAction, &IsActionIdValid, description, id);
}

bool TCustomEventActionEntity::InsertCustomAction(const WCHAR* description, uint32_t id) {
    return Insert(CustomActionList, &IsActionIdValid, description, id);
}

bool TCustomEventActionEntity::SetCustomActionDescription(uint32_t id, const WCHAR* text) {
    return Describe(CustomActionList, id, text);
}

bool TCustomEventActionEntity::ChangeCustomActionId(uint32_t oldId, uint32_t newId, const WCHAR* text) {
    return ChangeId(CustomActionList, &IsActionIdValid, oldId, newId, text);
}

bool TCustomEventActionEntity::RemoveCustomAction(uint32_t id, bool bErase) {
    return Remove(CustomActionList, id, bErase);
}

const WCHAR* TCustomEventActionEntity::GetCustomActionDescription(const uint32_t& id) const {
    return DescriptionOf(CustomActionList, id);
}

uint8_t TCustomEventActionEntity::IsCustomActionDeleted(uint32_t id) const {
    return DeletedMark(CustomActionList, id);
}

const TCustomEvent* TCustomEventActionEntity::FindCustomEvent(uint32_t id) const {
    return Find(CustomEventList, id);
}

const TCustomAction* TCustomEventActionEntity::FindCustomAction(uint32_t id) const {
    return Find(CustomActionList, id);
}

void TCustomEventActionEntity::SetCustomEventList(const TCustomEventList& list, uint32_t nextEvent) {
    // This bit is what makes the group stream and merge; the editing templates above never set it.
    GetFieldMask().SetCustomEventListField(true);
    CustomEventList.Assign(list);
    // The next id is taken without a range check; with next 5, or at the range's top, every later
    // Add fails.
    NextEvent = nextEvent;
}

void TCustomEventActionEntity::SetCustomActionList(const TCustomActionList& list, uint32_t nextAction) {
    GetFieldMask().SetCustomActionListField(true);
    CustomActionList.Assign(list);
    NextAction = nextAction;
}
