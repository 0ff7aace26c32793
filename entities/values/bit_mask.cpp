/*
 * Stores TBitMask's bits in a zero-filled byte array of ceil(bits / 8) bytes, most significant bit
 * first. Allocate is the only path that sets both counts, Free empties them, and the copy
 * constructor and Copy allocate through Allocate before copying the bytes.
 */
#include "entities/values/bit_mask.h"

#include <cstring>
#include <new>

TBitMask::TBitMask(const TBitMask& other) {
    if (other.bytes && Allocate(other.bitCount)) std::memcpy(bytes.get(), other.bytes.get(), byteCount);
}

void TBitMask::InvertAll() {
    for (uint32_t i = 0; bytes && i < byteCount; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void TBitMask::SetAll(bool set) {
    if (bytes) std::memset(bytes.get(), set ? 0xFF : 0x00, byteCount);
}

bool TBitMask::Allocate(uint32_t bits) {
    Free();
    // The sum is computed in 64 bits so that a large bit count cannot wrap: 0xFFFFFFFF bits give
    // 0x20000000 bytes.
    const uint32_t count = static_cast<uint32_t>((static_cast<uint64_t>(bits) + 7) / 8);
    // Zero bits leave the mask empty after Free and still report success.
    if (count == 0) return true;
    bytes.reset(new (std::nothrow) uint8_t[count]());
    if (!bytes) return false;
    bitCount = bits;
    byteCount = count;
    return true;
}

void TBitMask::Free() {
    bytes.reset();
    bitCount = 0;
    byteCount = 0;
}

bool TBitMask::SetBit(uint32_t index, uint8_t value) {
    if (!bytes || index / 8 >= byteCount) return false;
    // Index 10 selects byte 1 with mask 0x80 >> 2 = 0x20.
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (index % 8));
    bytes[index / 8] = (value & 1) ? (bytes[index / 8] | bit) : (bytes[index / 8] & ~bit);
    return true;
}

uint8_t TBitMask::GetBit(uint32_t index) const {
    if (!bytes) return 0;
    return (bytes[(index / 8) % byteCount] >> (7 - index % 8)) & 1;
}

void TBitMask::Copy(TBitMask& destination, const TBitMask& source) {
    if (!source.bytes || source.bitCount == 0 || &destination == &source) return;
    // When the byte counts already match, the existing buffer is reused and only the bit count is
    // updated.
    if (destination.byteCount != source.byteCount && !destination.Allocate(source.bitCount)) return;
    destination.bitCount = source.bitCount;
    std::memcpy(destination.bytes.get(), source.bytes.get(), source.byteCount);
}
