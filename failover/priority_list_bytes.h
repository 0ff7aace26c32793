// The byte form in which the priority list travels between the host, the configuration manager and the
// replicator: the complete memory-stream image, little-endian:
//   u32 total length (these 8 header bytes included), u32 tag 0,
//   u32 0x0002014F (the version stamp), the class id 25 as a typed 32-bit element,
//   the list's stream form written with flags 0 (no timestamps).
// Bytes 8 onward are what TEntityFactory::WriteEntity writes and ReadEntity reads.
#pragma once

#include <memory>

#include "entities/applications/priority_list_entity.h"
#include "platform/base/types.h"

// The list's image in a CoTaskMemAlloc block that the caller frees. False, with *bytes null and *size 0,
// when no memory can be had.
bool WritePriorityListBytes(const TPriorityListEntity& list, BYTE** bytes, DWORD* size);

// The list the image holds. Null, with nothing else touched, when the bytes are not one: null or shorter
// than their header, a length word past the bytes given, a wrong stamp, an entity of another class, a
// body that cannot be read.
std::unique_ptr<TPriorityListEntity> ReadPriorityListBytes(const BYTE* bytes, DWORD size);

// The entity as a priority list, or null (the entity destroyed) when it is none.
std::unique_ptr<TPriorityListEntity> AsPriorityList(std::unique_ptr<TEntity> entity);
