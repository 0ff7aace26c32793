// TPendingWork: what a backup's replicator could not apply to its local store, kept by GUID and tried again
// (at its next connection check and after each connect): an entity whose fetch from the directory failed
// (its type, to fetch it again), the state an entity is to be stored with when the store refused the save,
// a removal the store refused.
//
// Contract (one thread: the replicator's):
// - One item per GUID. Whatever happens later to that GUID replaces the item (Remember...) or ends it
//   (Forget), so work tried again never undoes a later change: the replicator takes a remembered state as
//   the local copy that later changes apply to, and a remembered removal or fetch as no local copy.
// - A removal replaces whatever the store holds of that GUID: a fetch or a state remembered after it (the
//   directory removed the entity and added it again) keeps `replaces`, so the store's copy, the removed
//   entity's, goes whole before the new one is stored, and nothing of it is merged into the new one.
// - The items are bounded by the entities the directory holds (one each), not by the changes it sends.
// - Count(kind) costs the same whatever the number of items.
// - Guids(): the GUIDs remembered now, in GUID order; items may be forgotten or replaced while they are
//   tried, so each is looked up again (Find) before it is.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/entity.h"
#include "core/guid.h"

class TPendingWork {
public:
    enum class Kind { kFetch, kSave, kRemove };
    struct TItem {
        Kind kind = Kind::kFetch;
        uint32_t entityType = 0;               // what to fetch (kFetch)
        std::shared_ptr<const TEntity> state;  // what to store (kSave)
        bool replaces = false;                 // the stored copy goes first (a removal came before)
    };

    void RememberFetch(const GUID& guid, uint32_t entityType);
    // False, remembering nothing new, when the entity's class cannot be copied.
    bool RememberSave(const TEntity& state);
    void RememberRemoval(const GUID& guid);
    void Forget(const GUID& guid);
    // The directory holds no such entity: its work ends, but for a removal that came first, which still
    // takes the store's copy. EndFetchesNotIn does so for every remembered fetch of a GUID not in `held`.
    void EndFetch(const GUID& guid);
    void EndFetchesNotIn(const std::set<TGuid>& held);

    // The item of that GUID, or null; valid until the next change of the work.
    const TItem* Find(const GUID& guid) const;
    // Whether what the store holds of that GUID is to go whole before anything is stored for it.
    bool Replaces(const GUID& guid) const;
    bool Empty() const { return m_items.empty(); }
    size_t Count() const { return m_items.size(); }
    size_t Count(Kind kind) const { return m_counts[static_cast<size_t>(kind)]; }
    std::vector<TGuid> Guids() const;
    // The first remembered fetch after `after` in GUID order, from the start again past the end; none
    // when no fetch is remembered. Tried so, every fetch gets its turn.
    std::optional<TGuid> NextFetch(const TGuid& after) const;

private:
    void Put(const GUID& guid, TItem item);

    std::map<TGuid, TItem> m_items;
    std::array<size_t, 3> m_counts{};  // items of each kind
};
