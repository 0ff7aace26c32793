/*
 * Keeps a byte image in one heap buffer. The first 8 bytes are a little-endian header holding the
 * total length and then a tag. writePosition marks the end of the written data and readPosition is
 * a separate read cursor. Writes append at writePosition, grow the buffer by doubling first, and
 * rewrite the length word so the header matches writePosition after each write. Reads only advance
 * readPosition. Every constructor leaves readPosition at 8, and a refused image falls back to a
 * bare header through MakeEmpty and Reset.
 */
#include "core/memory_stream.h"

#include <cstring>

// For example, n = UINT32_MAX - 3 cannot take the 8 header bytes on top, so the capacity becomes
// UINT32_MAX.
TMemoryStream::TMemoryStream(uint32_t n) {
    // A capacity that would not fit 32 bits is clamped; the stream grows on demand anyway.
    MakeEmpty(n <= UINT32_MAX - kHeaderSize ? n + kHeaderSize : UINT32_MAX);
}

TMemoryStream::TMemoryStream(const void* bytes, uint32_t n) {
    uint32_t total = 0;
    // The length word is read only when at least 8 bytes were handed in. It must then lie between
    // 8 and n: total 12 with n 10 is refused, while total 9 with n 10 is accepted.
    if (bytes && n >= kHeaderSize) std::memcpy(&total, bytes, sizeof total);
    if (!bytes || n < kHeaderSize || total < kHeaderSize || total > n) {
        // A header that does not fit the bytes received: keep nothing of it.
        MakeEmpty(kHeaderSize);
        valid = false;
        return;
    }
    // The whole n bytes are copied, but writePosition stops at total. Trailing bytes past the
    // total are never read, and the next write overwrites them.
    buffer = new uint8_t[n];
    capacity = n;
    std::memcpy(buffer, bytes, n);
    writePosition = total;
    readPosition = kHeaderSize;
}

TMemoryStream::TMemoryStream(const TMemoryStream& other)
    : buffer(new uint8_t[other.capacity]),
      capacity(other.capacity),
      writePosition(other.writePosition),
      readPosition(kHeaderSize),
      valid(other.valid) {
    // Only the bytes up to writePosition are copied. The new stream's cursor restarts at 8 instead
    // of following other's readPosition.
    std::memcpy(buffer, other.buffer, other.writePosition);
}

TMemoryStream::~TMemoryStream() {
    delete[] buffer;
}

void TMemoryStream::MakeEmpty(uint32_t cap) {
    buffer = new uint8_t[cap];
    capacity = cap;
    // Reset writes the 8 header bytes into the new buffer, so cap must be at least 8; both callers
    // pass at least 8.
    Reset();
}

void TMemoryStream::PutWord(uint32_t offset, uint32_t value) {
    // Stores the least significant byte first, so 11 is stored as 0B 00 00 00.
    for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t TMemoryStream::GetWord(uint32_t offset) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | buffer[offset + i];
    return v;
}

void TMemoryStream::Grow() {
    // The doubling is done in 64 bits and clamped, so the capacity goes 8 → 16 → 32 and stops at
    // UINT32_MAX instead of wrapping.
    const uint64_t doubled = capacity ? uint64_t{capacity} * 2 : kHeaderSize;
    const uint32_t bigger = doubled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(doubled);
    uint8_t* fresh = new uint8_t[bigger];
    std::memcpy(fresh, buffer, capacity);
    delete[] buffer;
    buffer = fresh;
    capacity = bigger;
}

bool TMemoryStream::Write(const void* data, uint32_t n, uint32_t* written) {
    if (written) *written = 0;
    // One byte must stay free after the write, so the end may reach UINT32_MAX - 1 at most.
    if (uint64_t{n} + writePosition >= UINT32_MAX) return false;
    while (n + writePosition >= capacity) Grow();
    if (n) std::memcpy(buffer + writePosition, data, n);
    writePosition += n;
    PutWord(0, writePosition);
    if (written) *written = n;
    return n > 0;
}

bool TMemoryStream::Read(void* out, uint32_t n, uint32_t* read) {
    // With 4 bytes left and n 10, count is 4; with nothing left, count is 0 and the call answers
    // false.
    const uint32_t left = writePosition - readPosition;
    const uint32_t count = n < left ? n : left;
    if (read) *read = count;
    if (count == 0) return false;
    std::memcpy(out, buffer + readPosition, count);
    readPosition += count;
    return true;
}

uint8_t* TMemoryStream::GetData() {
    return buffer;
}
uint32_t TMemoryStream::GetSize() const {
    return GetWord(0);
}
uint32_t TMemoryStream::GetTag() const {
    return GetWord(4);
}
void TMemoryStream::SetTag(uint32_t tag) {
    PutWord(4, tag);
}

void TMemoryStream::Reset() {
    PutWord(0, kHeaderSize);
    PutWord(4, 0);
    writePosition = kHeaderSize;
    readPosition = kHeaderSize;
}

uint8_t* TMemoryStream::GetPayload() {
    return buffer + kHeaderSize;
}
uint32_t TMemoryStream::GetPayloadSize() const {
    // Derived from the header's length word, not from writePosition.
    return GetSize() - kHeaderSize;
}
