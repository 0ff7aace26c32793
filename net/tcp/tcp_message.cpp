/*
 * Encodes and decodes the 20-byte little-endian header of one TCP transaction message. Write
 * resizes the output buffer, writes key, type and class at fixed offsets, and then copies the
 * data. Parse reads the same offsets back and points the data into the caller's buffer without
 * copying it.
 */
#include "net/tcp/tcp_message.h"

#include <cstring>

namespace {

// Low byte first: Put16(p, 0x8005) writes 05 80, and Put32 of 0x01020304 writes 04 03 02 01.
void Put16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
WORD Get16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
DWORD Get32(const BYTE* p) {
    return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}

}  // namespace

void TTcpMessage::Write(const TTransactionKey& key, DWORD type, DWORD invokeClass, const BYTE* data,
                        DWORD size, std::vector<BYTE>& out) {
    out.resize(kHeaderSize + size);
    BYTE* p = out.data();
    Put32(p, key.port);
    Put32(p + 4, key.address);
    Put16(p + 8, key.tid);
    // The reserved half-word is always written as zero, and Parse never reads offset 10.
    Put16(p + 10, 0);
    Put32(p + 12, type);
    Put32(p + 16, invokeClass);
    // The copy is skipped for size 0, so an empty message may pass null data.
    if (size > 0) std::memcpy(p + kHeaderSize, data, size);
}

bool TTcpMessage::Parse(const BYTE* message, DWORD length, TTcpMessage& out) {
    if (!message || length < kHeaderSize) return false;
    out.key = {Get32(message), Get32(message + 4), Get16(message + 8)};
    out.type = Get32(message + 12);
    out.invokeClass = Get32(message + 16);
    // A message of exactly 20 bytes gives size 0, with data pointing just past the header.
    out.size = length - kHeaderSize;
    out.data = message + kHeaderSize;
    return true;
}
