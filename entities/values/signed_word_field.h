// 32-bit fields that travel as elements of the other sign: unsigned ones as tag 6 and signed ones as tag 3,
// as several settings records send them.
#pragma once

#include <cstdint>

#include "core/stream_field.h"

inline void StreamWordAsSigned(TTypedStream& stream, uint32_t& word, bool bWrite) {
    int32_t element = static_cast<int32_t>(word);
    StreamField(stream, element, bWrite, 0);
    if (!bWrite) word = static_cast<uint32_t>(element);
}

inline void StreamSignedAsWord(TTypedStream& stream, int32_t& value, bool bWrite) {
    uint32_t element = static_cast<uint32_t>(value);
    StreamField(stream, element, bWrite, 0);
    if (!bWrite) value = static_cast<int32_t>(element);
}
