/*
 * Maps class ids and entity types to creator functions and builds, clones and reads entities
 * through them. FindCreator looks in the built-in table first, then in the registered array that
 * RegisterClass fills. CreateEntity and CreateEntityByType both need a row from the class tables
 * before they ask for a creator, so an id can be built only when it has both a row and a creator.
 * Reading checks the object stamp, reads the class id, builds the entity and lets it stream its
 * own body. Writing goes straight to TObjectFactory.
 */
#include "core/entity_factory.h"

#include <array>
#include <atomic>

#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "core/typed_value.h"

namespace {

// One slot per class id below kClassIdLimit, zeroed at compile time, so an id that was never
// registered loads nullptr. Stores use release and loads use acquire, so a thread that sees a
// creator pointer also sees what the registering thread wrote before storing it.
constinit std::array<std::atomic<TEntityFactory::Creator>, kClassIdLimit> registered{};

// The entity classes of core, one row per class.
struct TBuiltInRow {
    uint32_t classId;
    TEntityFactory::Creator create;
};
// These rows win over registered creators, because FindCreator checks them first and RegisterClass
// refuses their ids.
const TBuiltInRow kBuiltIn[] = {
    {kClassEntity, &CreateEntityOf<TEntity>},
};

TEntityFactory::Creator FindCreator(uint32_t classId) {
    for (const TBuiltInRow& row : kBuiltIn)
        if (row.classId == classId) return row.create;
    // An id at or above kClassIdLimit never indexes the array and answers nullptr.
    return classId < kClassIdLimit ? registered[classId].load(std::memory_order_acquire) : nullptr;
}

}  // namespace

std::unique_ptr<TEntity> TEntityFactory::CreateEntity(uint32_t classId, const GUID& guid) {
    const TEntityClassRow* row = FindEntityClassRow(classId);
    // An id without an entity class row yields null even when a creator is stored for it.
    const Creator create = row ? FindCreator(classId) : nullptr;
    // The creator gets the type from the class row, so classes that take their type from the
    // constructor carry the table's type.
    return create ? create(guid, row->entityType) : nullptr;
}

std::unique_ptr<TEntity> TEntityFactory::CreateEntityByType(uint32_t entityType, const GUID& guid) {
    const TEntityTypeRow* row = FindEntityTypeRow(entityType);
    // Looks up the type's row to find its class, but passes the requested entityType to the
    // creator rather than a type from the class row.
    const Creator create = row ? FindCreator(row->classId) : nullptr;
    return create ? create(guid, entityType) : nullptr;
}

std::unique_ptr<TEntity> TEntityFactory::CloneEntity(const TEntity& src) {
    // The clone keeps src's GUID. The false argument copies src's own timestamps rather than
    // stamping them with the current time.
    std::unique_ptr<TEntity> clone = CreateEntity(src.GetClassId(), src.GetGuid());
    if (clone) clone->CopyFrom(src, false);
    return clone;
}

void TEntityFactory::WriteEntity(const TEntity& entity, TMemoryStream& bytes, uint32_t flags) {
    TObjectFactory::WriteObject(entity, bytes, flags);
}

void TEntityFactory::WriteEntityToTypedStream(const TEntity& entity, TTypedStream& stream, uint32_t flags) {
    TObjectFactory::WriteObjectToTypedStream(entity, stream, flags);
}

std::unique_ptr<TEntity> TEntityFactory::ReadEntity(TMemoryStream& bytes) {
    TTypedStream stream(bytes);
    return ReadEntityFromTypedStream(stream);
}

std::unique_ptr<TEntity> TEntityFactory::ReadEntityFromTypedStream(TTypedStream& stream) {
    // A wrong stamp returns before anything is built.
    if (!ReadObjectStamp(stream)) return nullptr;
    try {
        uint32_t classId = 0;
        // The class id is the first value after the stamp.
        TTypedValue element(classId);
        stream.ReadValue(element);
        // Built with GUID_NULL and the class table's type; the body is then read by the entity's
        // own Stream with flags 0.
        std::unique_ptr<TEntity> entity = CreateEntity(classId, GUID_NULL);
        // On a false Stream the unique_ptr destroys the partly read entity as it goes out of
        // scope.
        if (!entity || !entity->Stream(stream, false, 0)) return nullptr;
        return entity;
    } catch (...) {
        return nullptr;
    }
}

bool TEntityFactory::ReleaseEntity(std::unique_ptr<TEntity>& entity) {
    if (!entity) return false;
    entity.reset();
    return true;
}

bool TEntityFactory::RegisterClass(uint32_t classId, Creator create) {
    // Only ids with an entity class row can be registered. A later call for the same id overwrites
    // the earlier creator, and storing nullptr makes the id unbuildable again.
    if (!FindEntityClassRow(classId)) return false;
    for (const TBuiltInRow& row : kBuiltIn)
        if (row.classId == classId) return false;
    registered[classId].store(create, std::memory_order_release);
    return true;
}
