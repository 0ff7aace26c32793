// The elements of this layer's records, named by their tag. Peers fix the tag of every 32-bit field
// (3 or 6) whatever the field's sign, so a field is written through the core type of its tag. A read that
// fails throws the typed stream's exception and leaves the field as it was.
#pragma once

#include <cstdint>

#include "core/stream_field.h"
#include "core/typed_stream.h"

namespace record_elements {

template <class Wire, class Field>
void StreamAs(TTypedStream& stream, Field& field, bool bWrite) {
    static_assert(sizeof(Wire) == sizeof(Field));
    Wire wire = static_cast<Wire>(field);
    StreamField(stream, wire, bWrite, 0);
    if (!bWrite) field = static_cast<Field>(wire);
}

}  // namespace record_elements

inline void StreamTag3(TTypedStream& stream, uint32_t& field, bool bWrite) {
    record_elements::StreamAs<uint32_t>(stream, field, bWrite);
}
inline void StreamTag3(TTypedStream& stream, int32_t& field, bool bWrite) {
    record_elements::StreamAs<uint32_t>(stream, field, bWrite);
}
inline void StreamTag6(TTypedStream& stream, uint32_t& field, bool bWrite) {
    record_elements::StreamAs<int32_t>(stream, field, bWrite);
}
inline void StreamTag6(TTypedStream& stream, int32_t& field, bool bWrite) {
    record_elements::StreamAs<int32_t>(stream, field, bWrite);
}
// Tag 2: a 16-bit field.
inline void StreamTag2(TTypedStream& stream, int16_t& field, bool bWrite) {
    record_elements::StreamAs<uint16_t>(stream, field, bWrite);
}
