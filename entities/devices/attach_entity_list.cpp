/*
 * List of attached-entity references, each a GUID with a type. Add keeps one reference per GUID
 * unless it replaces by type, Find reports a missing GUID as the count, and the lookups scan in
 * insertion order, so the first reference of a type wins.
 */
#include "entities/devices/attach_entity_list.h"

#include <algorithm>

#include "core/field_group.h"

bool TAttachedEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // Type is wrapped as an enum value so that it travels with tag 13; the GUID follows it.
    TEnumValue type(Type, kTagEnum);
    StreamElement(stream, type, bWrite);
    return Guid.Stream(stream, bWrite, 0);
}

bool TAttachEntityList::Add(uint32_t type, const GUID& guid, bool replaceType) {
    // The type's old references are deleted before the null check, so Add(t, GUID_NULL, true)
    // still empties type t and then returns false.
    if (replaceType)
        RemoveType(type);
    else if (Find(guid) != GetCount())
        return false;
    if (guid == GUID_NULL) return false;
    Append(std::make_unique<TAttachedEntity>(guid, type));
    return true;
}

bool TAttachEntityList::AddAll(const TAttachEntityList& other) {
    if (&other == this) return true;  // every GUID is listed already
    // Add's result is ignored: GUIDs already listed are skipped, and the others are appended with
    // their type.
    for (const auto& reference : other.items) Add(reference->Type, *reference->Guid.GetGuid(), false);
    return true;
}

bool TAttachEntityList::Remove(const GUID& guid) {
    const uint32_t position = Find(guid);
    if (position == GetCount()) return false;
    items.erase(items.begin() + position);
    return true;
}

bool TAttachEntityList::RemoveType(uint32_t type) {
    std::erase_if(items, [&](const auto& reference) { return reference->Type == type; });
    return true;
}

uint32_t TAttachEntityList::Find(const GUID& guid) const {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const auto& reference) { return reference->Guid == guid; });
    // When there is no match the distance is the list's end, which equals GetCount().
    return static_cast<uint32_t>(found - items.begin());
}

bool TAttachEntityList::GetGuidOfType(uint32_t type, TGuid& out) const {
    // out is cleared first, so it holds the null GUID when no reference matches.
    out = GUID_NULL;
    for (const auto& reference : items) {
        if (reference->Type != type) continue;
        out = reference->Guid;
        return true;
    }
    return false;
}

uint32_t TAttachEntityList::EnumGuidsOfType(uint32_t type, TGuidList& out) const {
    uint32_t offered = 0;
    for (const auto& reference : items) {
        if (reference->Type != type) continue;
        // This counts offers, not additions, whatever out does with a duplicate.
        out.Add(*reference->Guid.GetGuid());
        ++offered;
    }
    return offered;
}

TGuidList TAttachEntityList::GetGuids() const {
    TGuidList guids;
    for (const auto& reference : items)
        if (!reference->Guid.IsNull()) guids.Add(*reference->Guid.GetGuid());
    return guids;
}
