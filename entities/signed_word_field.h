// Unsigned 32-bit fields that travel as signed elements (tag 6), as several settings records send them.
#pragma once

#include <cstdint>

#include "core/field_group.h"

inline void StreamWordAsSigned(TTypedStream& stream, uint32_t& word, bool bWrite) {
    int32_t element = static_cast<int32_t>(word);
    StreamField(stream, element, bWrite, 0);
    if (!bWrite) word = static_cast<uint32_t>(element);
}
