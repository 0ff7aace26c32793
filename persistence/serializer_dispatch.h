// The per-class Load and Save of TEntityConfigSerializer, chosen by the entity's class id: one row per
// class that has a stored layout. Each entity issue adds its class's row to the table in
// serializer_dispatch.cpp; a class id without a row (10, 11, ids outside 2..35, classes not stored yet)
// fails both ways.
#pragma once

#include <cstdint>

class TConfigStore;
class TEntity;
class TEntityConfigSerializer;

struct TSerializerDispatchRow {
    uint32_t classId;
    // Narrow the entity to the row's class (TEntity::CastTo; class id 2 is passed on unchanged) and run
    // the class's operation; false when the entity does not narrow.
    bool (*load)(TEntityConfigSerializer& serializer, TConfigStore& store, TEntity& entity);
    bool (*save)(TEntityConfigSerializer& serializer, TConfigStore& store, const TEntity& entity);
};

// The row of classId, or null.
const TSerializerDispatchRow* FindSerializerDispatchRow(uint32_t classId);
