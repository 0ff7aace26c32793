/*
 * Checks TMemoryStream's header layout, growth, reading and image handling with gtest. Bytes are
 * compared exactly through Bytes, which takes the buffer up to the length recorded in the header.
 * The cases trace capacities through doubling and the one-free-byte rule. They also read to the
 * written end, build a stream from another stream's image or by copy, and check that refused
 * images leave a usable header-only stream.
 */
#include "core/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes GetSize() bytes, so it follows the header's length word rather than the capacity or the
// read cursor.
std::vector<uint8_t> Bytes(TMemoryStream& s) {
    return {s.GetData(), s.GetData() + s.GetSize()};
}

TEST(MemoryStream, EmptyStreamIsTheBareHeader) {
    TMemoryStream s(0);
    // A bare header: length 8 in the first little-endian word, tag 0 in the second.
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.GetSize(), 8u);
    EXPECT_EQ(s.GetPayloadSize(), 0u);
    // TMemoryStream(0) asks for no payload, so the capacity is 0 + 8.
    EXPECT_EQ(s.GetCapacity(), 8u);
    EXPECT_EQ(s.GetPayload(), s.GetData() + 8);
    EXPECT_TRUE(s.IsValid());
}

TEST(MemoryStream, HeaderLayoutIsLittleEndian) {
    TMemoryStream s(512);
    s.SetTag(0x11223344);
    const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
    uint32_t written = 0;
    EXPECT_TRUE(s.Write(payload, 3, &written));
    EXPECT_EQ(written, 3u);
    // The length is 8 + 3 = 11, and the tag 0x11223344 appears with its bytes reversed as 44 33 22
    // 11.
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{11, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(s.GetTag(), 0x11223344u);
    EXPECT_EQ(s.GetPayloadSize(), 3u);
    // A zero-byte write is not an overflow failure, yet it answers false and reports 0 written.
    EXPECT_FALSE(s.Write(payload, 0, &written));
    EXPECT_EQ(written, 0u);
}

TEST(MemoryStream, GrowsByDoublingAndKeepsOneByteFree) {
    TMemoryStream s(0);
    const uint8_t one = 1;
    EXPECT_TRUE(s.Write(&one, 1, nullptr));
    // Capacity 8 with a write ending at 9 reaches the capacity, so one doubling gives 16.
    EXPECT_EQ(s.GetCapacity(), 16u);

    TMemoryStream t(8);  // capacity 16
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(t.Write(eight, 7, nullptr));
    EXPECT_EQ(t.GetCapacity(), 16u);
    EXPECT_TRUE(t.Write(eight, 1, nullptr));  // 15 + 1 reaches the capacity: grows first
    EXPECT_EQ(t.GetCapacity(), 32u);

    std::vector<uint8_t> big(5000, 0x5A);
    EXPECT_TRUE(t.Write(big.data(), 5000, nullptr));
    // The write end is 16 + 5000 = 5016. Doubling from 32 passes 4096, which is still not above
    // 5016, and stops at 8192.
    EXPECT_EQ(t.GetCapacity(), 8192u);
    EXPECT_EQ(t.GetSize(), 8u + 8u + 5000u);
    EXPECT_EQ(std::memcmp(t.GetPayload(), eight, 7), 0);
    EXPECT_EQ(t.GetPayload()[7], 1);
    // Index 8 + 4999 skips the 8 earlier payload bytes and lands on the last byte of big.
    EXPECT_EQ(t.GetPayload()[8 + 4999], 0x5A);
}

TEST(MemoryStream, ReadsFromOffsetEightUpToTheWrittenEnd) {
    TMemoryStream s(16);
    s.SetTag(9);
    const uint8_t payload[] = {1, 2, 3, 4};
    s.Write(payload, 4, nullptr);
    uint8_t out[10] = {};
    uint32_t read = 99;
    EXPECT_TRUE(s.Read(out, 10, &read));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::memcmp(out, payload, 4), 0);
    EXPECT_FALSE(s.Read(out, 10, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(s.GetSize(), 12u);  // reading leaves the header alone

    s.Reset();
    EXPECT_EQ(s.GetTag(), 0u);
    EXPECT_EQ(s.GetSize(), 8u);
    EXPECT_FALSE(s.Read(out, 1, &read));
    // 24 is 16 + 8 from the constructor; 12 bytes never reached it, and Reset keeps the buffer.
    EXPECT_EQ(s.GetCapacity(), 24u);  // the buffer stays
}

TEST(MemoryStream, ImageOfAnotherStreamReadsBackTheSame) {
    TMemoryStream sender(512);
    sender.SetTag(0xCAFE);
    const char payload[] = "payload";
    sender.Write(payload, sizeof payload, nullptr);

    // The image is 16 bytes: 8 header bytes plus "payload" with its terminator. The received
    // stream's capacity therefore equals its write end.
    TMemoryStream received(sender.GetData(), sender.GetSize());
    EXPECT_TRUE(received.IsValid());
    EXPECT_EQ(received.GetTag(), 0xCAFEu);
    EXPECT_EQ(received.GetSize(), 8u + sizeof payload);
    EXPECT_EQ(received.GetReadPosition(), 8u);
    char out[sizeof payload] = {};
    uint32_t read = 0;
    EXPECT_TRUE(received.Read(out, sizeof out, &read));
    EXPECT_STREQ(out, payload);
    // 16 + 1 reaches the capacity of 16, so the stream doubles to 32 before copying.
    EXPECT_TRUE(received.Write(payload, 1, nullptr));  // an image filled to its capacity grows on write
    EXPECT_EQ(received.GetSize(), 9u + sizeof payload);

    sender.Read(out, 2, &read);
    TMemoryStream copy(sender);
    // sender had consumed 2 bytes, yet the copy's cursor starts at 8.
    EXPECT_EQ(copy.GetReadPosition(), 8u);  // the source's cursor is not copied
    EXPECT_EQ(copy.GetCapacity(), sender.GetCapacity());
    EXPECT_EQ(Bytes(copy), Bytes(sender));
}

TEST(MemoryStream, MalformedImagesAreRefused) {
    struct Case {
        std::vector<uint8_t> image;
        uint32_t given;
        bool valid;
    };
    // Refused images must yield the bare header; the accepted ones carry tag 5.
    const Case cases[] = {
        {{}, 0, false},
        {{8, 0, 0}, 3, false},                 // shorter than the header
        {{7, 0, 0, 0, 0, 0, 0, 0}, 8, false},  // total below 8
        {{0, 0, 0, 0, 0, 0, 0, 0}, 8, false},
        {{12, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB}, 10, false},  // total above the bytes given
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xAA}, 9, false},
        {{8, 0, 0, 0, 5, 0, 0, 0}, 8, true},
        {{9, 0, 0, 0, 5, 0, 0, 0, 0xAA, 0xBB}, 10, true},  // trailing bytes beyond the total are kept out
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TMemoryStream s(c.image.empty() ? nullptr : c.image.data(), c.given);
        EXPECT_EQ(s.IsValid(), c.valid) << i;
        uint8_t out[16];
        uint32_t read = 0;
        // For the 10-byte image with total 9, this reads 1 byte (0xAA); 0xBB lies past the total.
        s.Read(out, sizeof out, &read);
        if (!c.valid) {
            EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0})) << i;
            EXPECT_EQ(read, 0u) << i;
        } else {
            EXPECT_EQ(s.GetTag(), 5u);
            EXPECT_EQ(read, s.GetSize() - 8) << i;
        }
        const uint8_t more[3] = {1, 2, 3};
        // A refused stream has capacity 8, so writing 3 bytes (end 11) doubles it to 16.
        EXPECT_TRUE(s.Write(more, 3, nullptr)) << i;  // still usable, grows as needed
        EXPECT_EQ(s.GetPayload()[s.GetPayloadSize() - 1], 3) << i;
    }
}

}  // namespace
