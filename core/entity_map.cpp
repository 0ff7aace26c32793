/*
 * Keeps owned entity clones in a std::map keyed by TGuid of each clone's GUID. Add uses
 * insert_or_assign, so a second entity with the same GUID replaces and destroys the first. Copying
 * and assignment go through Append, which clones each entity through TEntityFactory.
 */
#include "core/entity_map.h"

#include "core/entity.h"
#include "core/entity_factory.h"

TEntityMap::TEntityMap() = default;

TEntityMap::TEntityMap(const TEntityMap& other) {
    Append(other);
}

TEntityMap::~TEntityMap() = default;

void TEntityMap::Clear() {
    entities.clear();
}

TEntity* TEntityMap::Add(const TEntity& entity) {
    std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(entity);
    if (!clone) return nullptr;
    TEntity* stored = clone.get();
    // The key comes from the clone, whose GUID CloneEntity takes from the source. The returned
    // pointer stays valid until that GUID is replaced, removed or cleared.
    entities.insert_or_assign(TGuid(stored->GetGuid()), std::move(clone));
    return stored;
}

TEntity* TEntityMap::Find(const GUID& guid) const {
    const auto found = entities.find(TGuid(guid));
    return found == entities.end() ? nullptr : found->second.get();
}

bool TEntityMap::Remove(const GUID& guid) {
    return entities.erase(TGuid(guid)) != 0;
}

TEntityMap& TEntityMap::operator=(const TEntityMap& other) {
    if (&other == this) return *this;
    Clear();
    return Append(other);
}

TEntityMap& TEntityMap::Append(const TEntityMap& other) {
    // Appending a map to itself changes nothing, unlike TEntityList::Append.
    if (&other == this) return *this;
    for (const auto& [guid, entity] : other.entities) Add(*entity);
    return *this;
}
