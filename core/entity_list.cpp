/*
 * Keeps an ordered vector of owned entity clones and streams it as the timestamp flag, a count and
 * each entity marshalled through TEntityFactory. Copying, assignment and Append all go through
 * Add, so every stored entity is a factory clone, and an entity whose class cannot be built is
 * skipped. Reading clears the list first and empties it again on any failure, so a failed read
 * never leaves a partial list.
 */
#include "core/entity_list.h"

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/field_group.h"
#include "core/streamable_list.h"
#include "core/typed_stream.h"

TEntityList::TEntityList() : TStreamable(kClassId) {}

// Delegates to operator=, whose Clear finds the new list already empty.
TEntityList::TEntityList(const TEntityList& other) : TStreamable(kClassId) {
    *this = other;
}

TEntityList::~TEntityList() = default;

bool TEntityList::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    if (bWrite) {
        StreamTimestampFlag(stream, true, flags);
        int32_t count = static_cast<int32_t>(entities.size());
        StreamCount(stream, count, true);
        for (const auto& entity : entities) TEntityFactory::WriteEntityToTypedStream(*entity, stream, flags);
        return true;
    }
    Clear();
    StreamTimestampFlag(stream, false, flags);
    // The stored flag is the low byte of flags as it stands after StreamTimestampFlag has read the
    // flag.
    timestampFlag = static_cast<uint8_t>(flags);
    bool complete = false;
    try {
        // The lambda returns false to stop the read; ReadCountedItems then reports an incomplete
        // read, which empties the list and throws.
        complete = ReadCountedItems(stream, [&] {
            std::unique_ptr<TEntity> entity = TEntityFactory::ReadEntityFromTypedStream(stream);
            if (!entity) return false;
            entities.push_back(std::move(entity));
            return true;
        });
    } catch (...) {
        // Entities read before the exception are released, and the caller still sees the original
        // exception.
        Clear();
        throw;
    }
    if (!complete) {
        Clear();
        TTypedStream::ThrowUnreadable();
    }
    return true;
}

void TEntityList::Clear() {
    entities.clear();
}

TEntity* TEntityList::Add(const TEntity& entity) {
    std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(entity);
    if (!clone) return nullptr;
    entities.push_back(std::move(clone));
    return entities.back().get();
}

uint32_t TEntityList::Remove(uint32_t position) {
    // An out-of-range position is ignored, and the count is returned either way.
    if (position < entities.size()) entities.erase(entities.begin() + position);
    return GetCount();
}

TEntityList& TEntityList::operator=(const TEntityList& other) {
    if (&other == this) return *this;
    Clear();
    Append(other);
    timestampFlag = other.timestampFlag;
    return *this;
}

TEntityList& TEntityList::Append(const TEntityList& other) {
    // Because the count is fixed before the loop, appending a list of 2 to itself gives 4 entries
    // and does not loop forever.
    const size_t count = other.entities.size();  // other may be this list
    for (size_t i = 0; i < count; ++i) Add(*other.entities[i]);
    return *this;
}
