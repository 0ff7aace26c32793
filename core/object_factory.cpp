/*
 * Builds streamable objects from a class id and marshals them. Lookup checks the fixed built-in
 * rows first, then a per-id table of atomically stored creators, and hands any other id to
 * TEntityFactory. Writing puts the stamp, a class-id element and the object's own Stream output
 * into a TTypedStream over the byte stream. Reading checks the stamp, reads the id, builds a
 * default object and lets its Stream fill it. The table is written with release ordering and read
 * with acquire ordering, so a creator stored before other threads start is seen whole.
 */
#include "core/object_factory.h"

#include <array>
#include <atomic>

#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/memory_stream.h"
#include "core/typed_value.h"

namespace {

template <class T>
std::unique_ptr<TStreamable> Make() {
    // Default-constructed; each class that uses this must have a no-argument constructor.
    return std::make_unique<T>();
}

struct TBuiltInRow {
    uint32_t classId;
    TObjectFactory::Creator create;
};

// The streamable classes of core other than entities, one row per class.
const TBuiltInRow kBuiltIn[] = {
    {kClassFieldMask, [] { return std::unique_ptr<TStreamable>(std::make_unique<TFieldMask>(false)); }},
    {kClassEntityList, &Make<TEntityList>},
    {kClassGuidList, &Make<TGuidList>},
};

// Zero-initialized at compile time, so every slot is null until registered. The index is the class
// id, and ids at or past kClassIdLimit have no slot.
constinit std::array<std::atomic<TObjectFactory::Creator>, kClassIdLimit> registered{};

TObjectFactory::Creator FindCreator(uint32_t classId) {
    for (const TBuiltInRow& row : kBuiltIn)
        if (row.classId == classId) return row.create;
    // Built-in rows win over the table; an id past the table yields null without indexing it.
    return classId < kClassIdLimit ? registered[classId].load(std::memory_order_acquire) : nullptr;
}

}  // namespace

std::unique_ptr<TStreamable> TObjectFactory::CreateObject(uint32_t classId) {
    if (const Creator create = FindCreator(classId)) return create();
    // An id no table knows goes to the entity factory with GUID_NULL; the tests show it answers
    // null for non-entity ids.
    return TEntityFactory::CreateEntity(classId, GUID_NULL);
}

bool TObjectFactory::RegisterClass(uint32_t classId, Creator create) {
    // Entity ids are refused here so that they stay with TEntityFactory. A repeated id simply
    // overwrites the earlier creator.
    if (classId >= kClassIdLimit || FindEntityClassRow(classId)) return false;
    for (const TBuiltInRow& row : kBuiltIn)
        if (row.classId == classId) return false;
    registered[classId].store(create, std::memory_order_release);
    return true;
}

void WriteObjectStamp(TTypedStream& stream) {
    const uint32_t stamp = kObjectStreamStamp;
    // Written raw into the byte stream, not as a typed element, so the reader consumes exactly 4
    // bytes for it.
    stream.GetByteStream().Write(&stamp, sizeof stamp, nullptr);
}

bool ReadObjectStamp(TTypedStream& stream) {
    uint32_t stamp = 0;
    uint32_t read = 0;
    stream.GetByteStream().Read(&stamp, sizeof stamp, &read);
    return read == sizeof stamp && stamp == kObjectStreamStamp;
}

void TObjectFactory::WriteObject(const TStreamable& object, TMemoryStream& bytes, uint32_t flags) {
    TTypedStream stream(bytes);
    WriteObjectToTypedStream(object, stream, flags);
}

void TObjectFactory::WriteObjectToTypedStream(const TStreamable& object, TTypedStream& stream,
                                              uint32_t flags) {
    WriteObjectStamp(stream);
    uint32_t classId = object.GetClassId();
    // The class id goes out as one typed element; in the tests' golden vector that element is a
    // tag byte 03 and 4 value bytes.
    TTypedValue element(classId);
    stream.WriteValue(element);
    // Writing leaves the object unchanged; Stream serves both directions, hence not const.
    const_cast<TStreamable&>(object).Stream(stream, true, flags);
}

std::unique_ptr<TStreamable> TObjectFactory::ReadObject(TMemoryStream& bytes) {
    TTypedStream stream(bytes);
    return ReadObjectFromTypedStream(stream);
}

std::unique_ptr<TStreamable> TObjectFactory::ReadObjectFromTypedStream(TTypedStream& stream) {
    if (!ReadObjectStamp(stream)) return nullptr;
    uint32_t classId = 0;
    TTypedValue element(classId);
    stream.ReadValue(element);
    std::unique_ptr<TStreamable> object = CreateObject(classId);
    // Exceptions from ReadValue or Stream propagate; the unique_ptr destroys the partly read
    // object either way.
    if (!object || !object->Stream(stream, false, 0)) return nullptr;
    return object;
}

bool TObjectFactory::ReleaseObject(std::unique_ptr<TStreamable>& object) {
    // Resetting an empty pointer does nothing, so the answer is true in both cases.
    object.reset();
    return true;
}
