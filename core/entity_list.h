// TEntityList (class id 64): an owned, streamable list of entities in insertion order. Adding stores a
// clone; removing or clearing releases it. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_ids.h"
#include "core/streamable.h"

class TEntity;

class TEntityList : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassEntityList;
    using Entities = std::vector<std::unique_ptr<TEntity>>;

    TEntityList();
    // Clones of the other's entities and its flag.
    TEntityList(const TEntityList& other);
    ~TEntityList() override;

    // The with-timestamps flag (tag 12: the low byte of flags when writing, the list's flag when read),
    // the count (tag 6), then each entity marshalled with flags. Reading replaces the list; an entity that
    // cannot be read ends the read: the list is left empty and the typed stream's exception is thrown.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    virtual void Clear();
    // Appends a clone of entity and returns it; null (nothing added) when its class cannot be built.
    virtual TEntity* Add(const TEntity& entity);
    // Releases the entity at position (ignored when out of range); the new count.
    virtual uint32_t Remove(uint32_t position);
    // Unless other is this list: Clear, Append(other), other's flag.
    virtual TEntityList& operator=(const TEntityList& other);
    // Add of every entity of other, in order.
    virtual TEntityList& Append(const TEntityList& other);

    uint32_t GetCount() const { return static_cast<uint32_t>(entities.size()); }
    TEntity& operator[](uint32_t i) const { return *entities[i]; }
    Entities::const_iterator begin() const { return entities.begin(); }
    Entities::const_iterator end() const { return entities.end(); }
    uint8_t GetTimestampFlag() const { return timestampFlag; }

private:
    Entities entities;
    uint8_t timestampFlag = 0;
};
