/*
 * Streams a word as four byte elements, least significant first; on reading, each byte replaces
 * only its own eight bits.
 */
#include "core/stream_field.h"

void StreamWordBytes(TTypedStream& stream, uint32_t& word, bool bWrite) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint8_t byte = static_cast<uint8_t>(word >> shift);
        TTypedValue element(byte);
        StreamElement(stream, element, bWrite);
        if (!bWrite) word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
    }
}
