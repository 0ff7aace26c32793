#include "core/field_group.h"

bool StreamTimestampFlag(TTypedStream& stream, bool bWrite, uint32_t& flags) {
    bool withTimestamps = (flags & 0xFF) == 1;
    TTypedValue element(withTimestamps);
    StreamElement(stream, element, bWrite);
    if (!bWrite) flags = withTimestamps ? 1 : 0;
    return withTimestamps;
}

void StreamWordBytes(TTypedStream& stream, uint32_t& word, bool bWrite) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint8_t byte = static_cast<uint8_t>(word >> shift);
        TTypedValue element(byte);
        StreamElement(stream, element, bWrite);
        if (!bWrite) word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
    }
}
