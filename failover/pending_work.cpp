/*
 * Holds one retry item per GUID in a GUID-ordered map, with a count per kind that Put and Forget
 * keep in step. Each Remember call reads the old item's replaces flag before Put overwrites the
 * item, so a removal's flag outlives a later fetch or save of that GUID. EndFetch then falls back
 * to that removal instead of dropping the item.
 */
#include "failover/pending_work.h"

#include <algorithm>

#include "core/entity_factory.h"

// The new kind is counted before the old one is taken off. Replacing a fetch with a save moves one
// from the fetch count to the save count and leaves Count() unchanged.
void TPendingWork::Put(const GUID& guid, TItem item) {
    ++m_counts[static_cast<size_t>(item.kind)];
    const auto [at, added] = m_items.try_emplace(TGuid(guid));
    if (!added) --m_counts[static_cast<size_t>(at->second.kind)];
    at->second = std::move(item);
}

void TPendingWork::RememberFetch(const GUID& guid, uint32_t entityType) {
    const bool replaces = Replaces(guid);
    Put(guid, TItem{Kind::kFetch, entityType, nullptr, replaces});
}

// A failed copy returns before Put, so any item already held for that GUID stays as it was.
bool TPendingWork::RememberSave(const TEntity& state) {
    std::shared_ptr<const TEntity> copy(TEntityFactory::CloneEntity(state));
    if (!copy) return false;
    const bool replaces = Replaces(state.GetGuid());
    Put(state.GetGuid(), TItem{Kind::kSave, state.GetEntityType(), std::move(copy), replaces});
    return true;
}

void TPendingWork::RememberRemoval(const GUID& guid) {
    Put(guid, TItem{Kind::kRemove, 0, nullptr, true});
}

bool TPendingWork::Replaces(const GUID& guid) const {
    const TItem* item = Find(guid);
    return item && item->replaces;
}

void TPendingWork::EndFetch(const GUID& guid) {
    if (Replaces(guid))
        RememberRemoval(guid);
    else
        Forget(guid);
}

// Only Forget erases, and only the current node. Put on an existing key keeps its node, so the
// saved next stays valid.
void TPendingWork::EndFetchesNotIn(const std::set<TGuid>& held) {
    for (auto it = m_items.begin(); it != m_items.end();) {
        const auto next = std::next(it);  // ending the work may erase this item
        if (it->second.kind == Kind::kFetch && held.count(it->first) == 0) EndFetch(*it->first.GetGuid());
        it = next;
    }
}

void TPendingWork::Forget(const GUID& guid) {
    const auto found = m_items.find(TGuid(guid));
    if (found == m_items.end()) return;
    --m_counts[static_cast<size_t>(found->second.kind)];
    m_items.erase(found);
}

const TPendingWork::TItem* TPendingWork::Find(const GUID& guid) const {
    const auto found = m_items.find(TGuid(guid));
    return found == m_items.end() ? nullptr : &found->second;
}

std::vector<TGuid> TPendingWork::Guids() const {
    std::vector<TGuid> guids;
    guids.reserve(m_items.size());
    for (const auto& [guid, item] : m_items) guids.push_back(guid);
    return guids;
}

std::optional<TGuid> TPendingWork::NextFetch(const TGuid& after) const {
    const auto isFetch = [](const auto& entry) { return entry.second.kind == Kind::kFetch; };
    const auto from = m_items.upper_bound(after);
    if (const auto found = std::find_if(from, m_items.end(), isFetch); found != m_items.end())
        return found->first;
    // The second pass runs up to `from`, so it includes `after` itself. With fetches at A and C,
    // after C yields A; with a fetch at A alone, after A yields A again.
    if (const auto found = std::find_if(m_items.begin(), from, isFetch); found != from) return found->first;
    return std::nullopt;
}
