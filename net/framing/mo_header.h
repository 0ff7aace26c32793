// TMOHeader: the 8 bytes in front of every framed message on a TCP stream (the message framing of
// net/framing/async_mo_channel.h and net/framing/sync_mo_channel.h). Wire form, every field big-endian:
//   offset 0  u16  magic, the bytes AD DE
//   offset 2  u32  payload length in bytes, the header not counted
//   offset 6  u16  check: the XOR of bytes 0 to 5, each sign-extended to 16 bits (a byte of 0x80 or more
//                  counts as 0xFF00 + byte), so its high byte is FF exactly when an odd number of the length
//                  bytes are 0x80 or more
// The payload follows at once; messages follow each other without gaps.
//
// Contract:
// - For(length): the header of a payload of that length. IsValid: magic and check both right. GetLength: the
//   length field (meaningful only for a valid header).
// - Resynchronise(bytes, have): after an invalid header candidate of `have` bytes, keeps at the front the
//   tail that may still begin a header (from the first 0xAD at offset 1 or later that is followed by 0xDE, or
//   is the last byte) and answers how many bytes it kept (0 when none). Hunting this way finds a header at
//   any offset, whatever sizes the receives deliver.
#pragma once

#include <array>

#include "platform/base/types.h"

struct TMOHeader {
    static constexpr DWORD kSize = 8;
    static constexpr BYTE kMagic0 = 0xAD;
    static constexpr BYTE kMagic1 = 0xDE;

    std::array<BYTE, kSize> bytes{};

    static TMOHeader For(DWORD length);
    [[nodiscard]] bool IsValid() const;
    DWORD GetLength() const;

    static WORD Check(const BYTE* firstSix);
    static DWORD Resynchronise(BYTE* bytes, DWORD have);
};
