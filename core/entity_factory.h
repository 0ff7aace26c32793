// TEntityFactory: builds configuration entities by class id or by entity type, clones, marshals and reads
// them back (the marshalled form of TObjectFactory).
//
// The entity type and class id tables are data (core/class_ids.cpp); which classes can be built is
// decided by registration: TEntity (class id 2) is built in, the entities library registers its classes
// in RegisterEntityClasses. An id whose class is not registered yet answers null. Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/entity.h"
#include "platform/base/types.h"

class TMemoryStream;
class TTypedStream;

class TEntityFactory {
public:
    // Builds the class with guid; entityType is the type the new object should carry, which only the
    // classes that take their type from their constructor use.
    using Creator = std::unique_ptr<TEntity> (*)(const GUID& guid, uint32_t entityType);

    // The class of classId with guid and its constructor's defaults; null for ids outside 2-36, for 10
    // and 11, and for classes not registered.
    static std::unique_ptr<TEntity> CreateEntity(uint32_t classId, const GUID& guid);
    // The class that entityType maps to, carrying that type; null for unmapped types (20, 32-253, > 254).
    static std::unique_ptr<TEntity> CreateEntityByType(uint32_t entityType, const GUID& guid);
    // CreateEntity(src's class id, src's GUID), then CopyFrom(src, false); null when the class is unknown.
    static std::unique_ptr<TEntity> CloneEntity(const TEntity& src);

    static void WriteEntity(const TEntity& entity, TMemoryStream& bytes, uint32_t flags);
    static void WriteEntityToTypedStream(const TEntity& entity, TTypedStream& stream, uint32_t flags);
    // Reads a marshalled entity; null for a wrong stamp, an unknown class id or a body that cannot be
    // read. Never throws; nothing that was built survives a failure. The read position stays wherever
    // the failure left it.
    static std::unique_ptr<TEntity> ReadEntity(TMemoryStream& bytes);
    static std::unique_ptr<TEntity> ReadEntityFromTypedStream(TTypedStream& stream);

    // False when there is no entity; otherwise destroys it, empties the pointer and returns true.
    static bool ReleaseEntity(std::unique_ptr<TEntity>& entity);

    // Makes classId buildable. False, nothing registered, for an id without an entity class row or one
    // that is built in. Call before other threads use the factory.
    static bool RegisterClass(uint32_t classId, Creator create);
};

// The creator of entity class E: E(guid, entityType) when E takes its type, else E(guid).
template <class E>
std::unique_ptr<TEntity> CreateEntityOf(const GUID& guid, uint32_t entityType) {
    if constexpr (std::is_constructible_v<E, const GUID&, uint32_t>)
        return std::make_unique<E>(guid, entityType);
    else
        return std::make_unique<E>(guid);
}
