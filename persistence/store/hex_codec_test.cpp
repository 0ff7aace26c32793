/*
 * Checks the hexadecimal text form of binary values against fixed expectations. BinaryToHex must
 * give two upper-case digits per byte, and the empty text for zero bytes or null data. HexToBinary
 * runs through a table of texts and capacities, checking its result, *size afterwards and every
 * byte of the buffer. A round trip then covers all 256 byte values.
 */
#include "persistence/store/hex_codec.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(HexCodec, BinaryToHexWritesTwoUpperCaseDigitsPerByte) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x0F, 0xF0};
    EXPECT_TRUE(BinaryToHex(bytes, 2).Equals(u"00AB"));
    EXPECT_TRUE(BinaryToHex(bytes, 4).Equals(u"00AB0FF0"));
    EXPECT_EQ(BinaryToHex(bytes, 0).GetLength(), 0u);
    EXPECT_EQ(BinaryToHex(nullptr, 3).GetLength(), 0u);
}

// Each case starts with *size equal to its capacity and a buffer of 0xEE bytes. Any 0xEE left
// where the case expects it shows that HexToBinary wrote nothing there.
TEST(HexCodec, HexToBinaryCases) {
    struct Case {
        const WCHAR* text;
        uint32_t capacity;
        uint32_t result;
        uint32_t size;  // *size afterwards
        uint8_t bytes[3];
    } cases[] = {
        {u"0A1", 1, 1, 1, {0x0A, 0xEE, 0xEE}},   // an odd last digit is ignored
        {u"0A1", 0, 0, 0, {0xEE, 0xEE, 0xEE}},   // too small: nothing written
        {u"00ab", 3, 1, 2, {0x00, 0xAB, 0xEE}},  // lower case reads too
        {u"", 3, 1, 0, {0xEE, 0xEE, 0xEE}},     {nullptr, 3, 1, 0, {0xEE, 0xEE, 0xEE}},
        {u"0G", 3, 0, 3, {0xEE, 0xEE, 0xEE}},  // not hexadecimal: fails, *size kept
        {u"12 4", 3, 0, 3, {0xEE, 0xEE, 0xEE}}, {u"-1", 3, 0, 3, {0xEE, 0xEE, 0xEE}},
        {u"12x", 3, 0, 3, {0xEE, 0xEE, 0xEE}},  // even the ignored last character must be a digit
    };
    for (const Case& c : cases) {
        uint8_t buffer[3];
        // The 0xEE filler differs from every byte the texts decode to. A stray write therefore
        // fails the memcmp below.
        std::memset(buffer, 0xEE, sizeof buffer);
        uint32_t size = c.capacity;
        EXPECT_EQ(HexToBinary(c.text, buffer, &size), c.result) << c.capacity;
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::memcmp(buffer, c.bytes, sizeof buffer), 0);
    }
}

// 256 bytes give 512 digits, and the buffer holds exactly 256 bytes. Success also shows that a
// capacity equal to the need is enough.
TEST(HexCodec, RoundTripOfEveryByteValue) {
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    const TStringEx text = BinaryToHex(bytes, sizeof bytes);
    uint8_t back[256] = {};
    uint32_t size = sizeof back;
    ASSERT_EQ(HexToBinary(text, back, &size), 1u);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(std::memcmp(bytes, back, sizeof bytes), 0);
}
