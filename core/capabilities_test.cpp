/*
 * Word 0 set to 1 should stream as 32 tag-1 elements, its value byte first, then read back equal.
 */
#include "core/capabilities.h"

#include <gtest/gtest.h>

#include "core/streamable_test_support.h"

using namespace streamable_test;

TEST(Capabilities, StreamsThirtyTwoBytesLowestFirst) {
    TCapabilities caps(false);
    caps.SetWord(0, 1);
    Bytes expected = Hex("01 01");
    for (int i = 1; i < 32; ++i) expected.insert(expected.end(), {0x01, 0x00});
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    caps.Stream(stream, true, 0);
    EXPECT_EQ(PayloadOf(bytes), expected);

    // Starting with every flag set shows that reading replaces all eight words.
    TCapabilities read(true);
    auto in = StreamOf(expected);
    TTypedStream reader(*in);
    read.Stream(reader, false, 0);
    EXPECT_EQ(read, caps);
    EXPECT_EQ(TCapabilities(true).GetWord(7), ~0u);
}
