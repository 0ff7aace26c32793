/*
 * Writes and checks the 8-byte header and recovers after a bad one. For fills in the magic, the
 * big-endian length and then the check that Check computes over the first six bytes; IsValid
 * computes it again on read.
 */
#include "net/framing/mo_header.h"

#include <cstring>

namespace {

WORD ReadBigEndian16(const BYTE* p) {
    return static_cast<WORD>((p[0] << 8) | p[1]);
}

}  // namespace

TMOHeader TMOHeader::For(DWORD length) {
    TMOHeader header;
    header.bytes = {kMagic0,
                    kMagic1,
                    static_cast<BYTE>(length >> 24),
                    static_cast<BYTE>(length >> 16),
                    static_cast<BYTE>(length >> 8),
                    static_cast<BYTE>(length),
                    0,
                    0};
    // Check reads bytes 0 to 5 only. For length 0 it gives 0xFFAD ^ 0xFFDE = 0x0073.
    const WORD check = Check(header.bytes.data());
    header.bytes[6] = static_cast<BYTE>(check >> 8);
    header.bytes[7] = static_cast<BYTE>(check);
    return header;
}

bool TMOHeader::IsValid() const {
    return bytes[0] == kMagic0 && bytes[1] == kMagic1 && ReadBigEndian16(&bytes[6]) == Check(bytes.data());
}

DWORD TMOHeader::GetLength() const {
    return (DWORD{bytes[2]} << 24) | (DWORD{bytes[3]} << 16) | (DWORD{bytes[4]} << 8) | DWORD{bytes[5]};
}

WORD TMOHeader::Check(const BYTE* firstSix) {
    WORD check = 0;
    for (int i = 0; i < 6; ++i)
        check ^= static_cast<WORD>(static_cast<int16_t>(static_cast<signed char>(firstSix[i])));
    return check;
}

DWORD TMOHeader::Resynchronise(BYTE* bytes, DWORD have) {
    // The scan starts at 1 because offset 0 began the candidate that just failed.
    for (DWORD at = 1; at < have; ++at) {
        if (bytes[at] != kMagic0) continue;
        // A 0xAD in the last place is kept, because its 0xDE may arrive in the next receive.
        if (at + 1 < have && bytes[at + 1] != kMagic1) continue;
        // memmove because the kept tail and the front of the buffer can overlap.
        std::memmove(bytes, bytes + at, have - at);
        return have - at;
    }
    return 0;
}
