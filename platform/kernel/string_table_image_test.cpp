/*
 * Checks the byte form of string tables against a fixed image and shows that decoding turns down
 * damaged input. The first test encodes a table and compares it byte for byte, then decodes it
 * back. The second cuts a good image at every length, adds a byte, and feeds hand-made bad headers
 * and entries. Each refused image must leave the destination table as it was.
 */
#include "platform/kernel/string_table_image.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using resources::DecodeStringTable;
using resources::EncodeStringTable;
using resources::StringTable;

TEST(StringTableImage, GoldenBytesAndRoundTrip) {
    // Id 3 holds an empty string, so only two entries are encoded.
    const StringTable table = {{7, u"Hi"}, {42587, u"Ä"}, {3, u""}};
    // The image is 8 header bytes, 12 for id 7 (two units of "Hi"), and 10 for id 42587 (one
    // unit), so 30 bytes in all.
    const std::string image = EncodeStringTable(table);
    // The empty string is left out: it would read as missing anyway.
    EXPECT_EQ(image, std::string("VXS1\x02\x00\x00\x00"
                                 "\x07\x00\x00\x00\x02\x00\x00\x00H\x00i\x00"
                                 "\x5B\xA6\x00\x00\x01\x00\x00\x00\xC4\x00",
                                 30));
    StringTable decoded;
    ASSERT_TRUE(DecodeStringTable(image.data(), image.size(), decoded));
    EXPECT_EQ(decoded, (StringTable{{7, u"Hi"}, {42587, u"Ä"}}));
}

TEST(StringTableImage, RefusesEveryMalformedImage) {
    const std::string good = EncodeStringTable({{1, u"abc"}, {2, u"de"}});
    // Every cut of a good image fails, and so does every extra byte.
    for (size_t n = 0; n < good.size(); ++n) {
        StringTable table = {{99, u"kept"}};
        // The table starts with one entry each time, so a failed decode shows it was not touched.
        EXPECT_FALSE(DecodeStringTable(good.data(), n, table)) << n;
        EXPECT_EQ(table, (StringTable{{99, u"kept"}}));
    }
    StringTable table;
    EXPECT_FALSE(DecodeStringTable((good + "x").data(), good.size() + 1, table));

    struct Case {
        const char* why;
        std::string image;
    };
    // Each image is the right size, so it fails on its content and not on its length.
    const Case cases[] = {
        {"wrong magic", std::string("VXS2\0\0\0\0", 8)},
        {"count larger than the bytes", std::string("VXS1\xFF\xFF\xFF\xFF", 8)},
        {"length larger than the bytes", std::string("VXS1\x01\0\0\0\x01\0\0\0\xFF\xFF\xFF\x7F", 16)},
        {"an id twice", std::string("VXS1\x02\0\0\0\x01\0\0\0\x01\0\0\0a\0\x01\0\0\0\x01\0\0\0b\0", 28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(DecodeStringTable(c.image.data(), c.image.size(), table));
    }
    EXPECT_FALSE(DecodeStringTable(nullptr, 8, table));
    // A count of zero with no entries is a valid image.
    ASSERT_TRUE(DecodeStringTable("VXS1\0\0\0\0", 8, table));
    EXPECT_TRUE(table.empty());
}

}  // namespace
