/*
 * Streams the eight words in order through StreamWordBytes; always succeeds.
 */
#include "core/capabilities.h"

#include "core/stream_field.h"

bool TCapabilities::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    for (uint32_t& word : words) StreamWordBytes(stream, word, bWrite);
    return true;
}
