// Stream helpers for the fields of streamable objects: one element in both directions, a field in its
// natural element, and a word as four byte elements. Entity levels reach them through their field groups
// (core/field_group.h); records and lists call them directly.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/typed_value_variable.h"

// One element in both directions.
inline void StreamElement(TTypedStream& stream, TTypedValue& value, bool bWrite) {
    if (bWrite)
        stream.WriteValue(value);
    else
        stream.ReadValue(value);
}

// The fields that have a natural element: objects with a Stream operation, texts, and the numbers, bools
// and GUIDs that a fixed element binds.
template <class V>
concept NaturalElement = requires(TTypedStream& stream, V& value, bool bWrite, uint32_t flags) {
    value.Stream(stream, bWrite, flags);
}
|| std::is_same_v<V, TStringEx> || std::is_constructible_v<TTypedValue, V&>;

// A field in its natural element: objects with a Stream operation stream themselves; a text is tag 15;
// numbers, bools and GUIDs are the fixed kind of their type.
template <NaturalElement V>
void StreamField(TTypedStream& stream, V& value, bool bWrite, uint32_t flags) {
    if constexpr (requires { value.Stream(stream, bWrite, flags); }) {
        value.Stream(stream, bWrite, flags);
    } else if constexpr (std::is_same_v<V, TStringEx>) {
        TWideStringValue element(value);
        StreamElement(stream, element, bWrite);
    } else {
        TTypedValue element(value);
        StreamElement(stream, element, bWrite);
    }
}

// The four bytes of a word, least significant first, each one element of tag 1 (masks and flag sets).
void StreamWordBytes(TTypedStream& stream, uint32_t& word, bool bWrite);
