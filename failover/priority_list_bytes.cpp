/*
 * Writes the list through the entity factory into a memory stream and copies the stream's whole
 * image into a task-memory block. Reading goes the other way: it refuses bytes shorter than the
 * header or a stream that is not valid before the factory reads, then narrows the entity to a
 * priority list.
 */
#include "failover/priority_list_bytes.h"

#include <cstring>

#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "platform/com/task_memory.h"

namespace {

constexpr uint32_t kInitialCapacity = 512;

}  // namespace

bool WritePriorityListBytes(const TPriorityListEntity& list, BYTE** bytes, DWORD* size) {
    TMemoryStream stream(kInitialCapacity);
    TEntityFactory::WriteEntity(list, stream, 0);
    *bytes = static_cast<BYTE*>(CoTaskMemAlloc(stream.GetSize()));
    if (!*bytes) {
        *size = 0;
        return false;
    }
    std::memcpy(*bytes, stream.GetData(), stream.GetSize());
    *size = stream.GetSize();
    return true;
}

std::unique_ptr<TPriorityListEntity> ReadPriorityListBytes(const BYTE* bytes, DWORD size) {
    if (!bytes || size < TMemoryStream::kHeaderSize) return nullptr;
    TMemoryStream stream(bytes, size);
    if (!stream.IsValid()) return nullptr;
    return AsPriorityList(TEntityFactory::ReadEntity(stream));
}

std::unique_ptr<TPriorityListEntity> AsPriorityList(std::unique_ptr<TEntity> entity) {
    if (!entity) return nullptr;
    // A null cast means another class; returning then drops `entity`, which destroys it.
    TPriorityListEntity* list = EntityCast<TPriorityListEntity>(*entity);
    if (!list) return nullptr;
    // The cast answers the object itself, so ownership moves to the narrower pointer.
    entity.release();
    return std::unique_ptr<TPriorityListEntity>(list);
}
