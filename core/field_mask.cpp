/*
 * Exposes the mask's 32-bit word as its own in-memory bytes and streams that word through
 * StreamWordBytes, ignoring the flags and always returning true.
 */
#include "core/field_mask.h"

#include <bit>

#include "core/stream_field.h"

// GetBits promises the least significant byte first, which holds only when the native layout is
// little-endian.
static_assert(std::endian::native == std::endian::little, "GetBits hands out the word's own bytes");

const uint8_t* TFieldMask::GetBits() const {
    return reinterpret_cast<const uint8_t*>(&bits);
}

bool TFieldMask::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamWordBytes(stream, bits, bWrite);
    return true;
}
