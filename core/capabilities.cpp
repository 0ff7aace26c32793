#include "core/capabilities.h"

#include "core/field_group.h"

bool TCapabilities::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    for (uint32_t& word : words) StreamWordBytes(stream, word, bWrite);
    return true;
}
