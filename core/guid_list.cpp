/*
 * Implements the GUID list's stream form, its duplicate-free Add, and the whole-list operations
 * that keep duplicates. Reads go through ReadCountedItems, one StreamField per GUID, and any
 * exception empties the list before it is rethrown.
 */
#include "core/guid_list.h"

#include <algorithm>

#include "core/entity.h"
#include "core/entity_list.h"
#include "core/stream_field.h"
#include "core/streamable_list.h"

bool TGuidList::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    if (bWrite) {
        int32_t count = static_cast<int32_t>(guids.size());
        StreamCount(stream, count, true);
        for (GUID& guid : guids) StreamField(stream, guid, true, 0);
        return true;
    }
    // Clearing first makes a read replace the list instead of appending to what it held.
    Clear();
    try {
        ReadCountedItems(stream, [&] {
            GUID guid = GUID_NULL;
            StreamField(stream, guid, false, 0);
            guids.push_back(guid);
            return true;
        });
    } catch (...) {
        Clear();
        throw;
    }
    return true;
}

const GUID& TGuidList::Add(const GUID& guid) {
    // A linear search, so Add costs time in proportion to the list's length.
    const auto found = std::find(guids.begin(), guids.end(), guid);
    if (found != guids.end()) return *found;
    guids.push_back(guid);
    return guids.back();
}

bool TGuidList::Remove(const GUID& guid) {
    // std::erase removes every equal entry, so two copies of one GUID both go in one call.
    const auto removed = std::erase(guids, guid);
    return removed != 0;
}

bool TGuidList::Contains(const GUID& guid) const {
    return std::find(guids.begin(), guids.end(), guid) != guids.end();
}

TGuidList& TGuidList::operator=(const TGuidList& other) {
    // Without this guard, Clear would empty the source before Append copied from it.
    if (&other == this) return *this;
    Clear();
    return Append(other);
}

TGuidList& TGuidList::AssignEntityGuids(const TEntityList& entities) {
    Clear();
    return AppendEntityGuids(entities);
}

TGuidList& TGuidList::AppendEntityGuids(const TEntityList& entities) {
    for (const auto& entity : entities) guids.push_back(entity->GetGuid());
    return *this;
}

TGuidList& TGuidList::Append(const TGuidList& other) {
    // Inserting a vector's own range into itself can reallocate under the source iterators, so the
    // GUIDs are copied first.
    if (&other == this) {
        const std::vector<GUID> copy = guids;
        guids.insert(guids.end(), copy.begin(), copy.end());
    } else {
        guids.insert(guids.end(), other.guids.begin(), other.guids.end());
    }
    return *this;
}
