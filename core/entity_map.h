// TEntityMap: an owned map of entities by GUID, in the key order of TGuid. Adding stores a clone and
// releases an entity already stored under that GUID; removing or clearing releases. Not streamable.
// One thread at a time.
#pragma once

#include <map>
#include <memory>

#include "core/guid.h"

class TEntity;

class TEntityMap {
public:
    using Entities = std::map<TGuid, std::unique_ptr<TEntity>>;

    TEntityMap();
    // Clones of the other's entities.
    TEntityMap(const TEntityMap& other);
    virtual ~TEntityMap();

    virtual void Clear();
    // Stores a clone under the entity's GUID, replacing one stored there; the clone, or null (nothing
    // changed) when the entity's class cannot be built.
    virtual TEntity* Add(const TEntity& entity);
    // The entity stored under guid, or null.
    virtual TEntity* Find(const GUID& guid) const;
    // Releases the entity stored under guid; false when there is none.
    virtual bool Remove(const GUID& guid);
    // Unless other is this map: Clear, then Append(other).
    TEntityMap& operator=(const TEntityMap& other);
    // Add of every entity of other, in key order.
    TEntityMap& Append(const TEntityMap& other);

    size_t GetCount() const { return entities.size(); }
    Entities::const_iterator begin() const { return entities.begin(); }
    Entities::const_iterator end() const { return entities.end(); }

private:
    Entities entities;
};
