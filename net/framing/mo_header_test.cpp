/*
 * Fixes the header's wire form with golden bytes, checks that IsValid refuses every single-bit
 * change, and checks which tail Resynchronise keeps after a failed candidate.
 */
#include "net/framing/mo_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes BytesOf(const TMOHeader& header) {
    return Bytes(header.bytes.begin(), header.bytes.end());
}

// Callers pass exactly 8 bytes, which fill the header array.
TMOHeader HeaderOf(const Bytes& bytes) {
    TMOHeader header;
    std::copy(bytes.begin(), bytes.end(), header.bytes.begin());
    return header;
}

TEST(MOHeader, GoldenHeadersAreWrittenAndAccepted) {
    struct Case {
        DWORD length;
        Bytes golden;
    };
    // 0x0073 is the check of the magic alone. Each length byte of 0x80 or more flips the high byte
    // between 00 and FF, so four of them bring it back to 00.
    const Case cases[] = {
        {0, {0xAD, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x73}},
        {20, {0xAD, 0xDE, 0x00, 0x00, 0x00, 0x14, 0x00, 0x67}},
        {128, {0xAD, 0xDE, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xF3}},  // one length byte of 0x80 or more: FF
        {300, {0xAD, 0xDE, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x5E}},
        {0x80808080, {0xAD, 0xDE, 0x80, 0x80, 0x80, 0x80, 0x00, 0x73}},  // four such bytes: 00 again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(c.golden, BytesOf(TMOHeader::For(c.length)));
        const TMOHeader read = HeaderOf(c.golden);
        EXPECT_TRUE(read.IsValid());
        EXPECT_EQ(c.length, read.GetLength());
    }
}

TEST(MOHeader, AnyFlippedBitIsRefused) {
    // Each of the 64 bits of headers of several lengths, the largest included, is flipped in turn.
    for (const DWORD length : {0u, 20u, 128u, 300u, 0xFFFFFFFFu}) {
        const TMOHeader good = TMOHeader::For(length);
        for (size_t byte = 0; byte < TMOHeader::kSize; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                TMOHeader bad = good;
                bad.bytes[byte] ^= static_cast<BYTE>(1 << bit);
                // A flip in the magic breaks it, a flip in the check changes the stored value, and
                // a flip in a length byte changes the computed check.
                EXPECT_FALSE(bad.IsValid()) << "length " << length << " byte " << byte << " bit " << bit;
            }
        }
    }
}

TEST(MOHeader, ResynchroniseKeepsTheTailThatMayBeginAHeader) {
    struct Case {
        const char* why;
        Bytes candidate;
        Bytes kept;
    };
    const Case cases[] = {
        {"no magic byte", {1, 2, 3, 4, 5, 6, 7, 8}, {}},
        {"a magic at offset 0 is the candidate that failed", {0xAD, 0xDE, 3, 4, 5, 6, 7, 8}, {}},
        {"magic inside", {1, 2, 0xAD, 0xDE, 5, 6, 7, 8}, {0xAD, 0xDE, 5, 6, 7, 8}},
        {"0xAD not followed by 0xDE is passed by", {1, 0xAD, 7, 0xAD, 0xDE, 6, 7, 8}, {0xAD, 0xDE, 6, 7, 8}},
        {"a last 0xAD may be the first half", {1, 2, 3, 4, 5, 6, 7, 0xAD}, {0xAD}},
        {"a short candidate", {1, 0xAD, 0xDE}, {0xAD, 0xDE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes bytes = c.candidate;
        // The offset-0 magic case keeps nothing because the scan skips offset 0.
        const DWORD kept = TMOHeader::Resynchronise(bytes.data(), static_cast<DWORD>(bytes.size()));
        EXPECT_EQ(c.kept, Bytes(bytes.begin(), bytes.begin() + kept));
    }
}

}  // namespace
