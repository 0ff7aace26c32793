#include "core/stream_field.h"

#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "core/streamable_test_support.h"

namespace {

using streamable_test::Bytes;
using streamable_test::PayloadOf;
using streamable_test::StreamOf;

// A record that streams itself: StreamField must hand it its own Stream.
struct Pair {
    uint32_t first = 0;
    TStringEx second;
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
        StreamField(stream, first, bWrite, flags);
        StreamField(stream, second, bWrite, flags);
        return true;
    }
};

TEST(StreamField, EachFieldTravelsInItsNaturalElementAndReadsBack) {
    Pair written{0x01020304, TStringEx(u"ab")};
    uint32_t word = 0xA1B2C3D4;
    TMemoryStream stream(64);
    TTypedStream out(stream);
    StreamField(out, written, true, 0);
    StreamWordBytes(out, word, true);
    const Bytes golden = {
        0x03, 0x04, 0x03, 0x02, 0x01,                       // a DWORD: tag 3, little-endian
        0x0F, 0x04, 0x00, 0x00, 0x00, 'a',  0,    'b',  0,  // a text: tag 15, byte length, UTF-16 (no zero)
        0x01, 0xD4, 0x01, 0xC3, 0x01, 0xB2, 0x01, 0xA1,  // a word: four tag-1 bytes, least significant first
    };
    EXPECT_EQ(PayloadOf(stream), golden);

    auto image = StreamOf(golden);
    TTypedStream in(*image);
    Pair read;
    uint32_t readWord = 0;
    StreamField(in, read, false, 0);
    StreamWordBytes(in, readWord, false);
    EXPECT_EQ(read.first, written.first);
    EXPECT_TRUE(read.second.Equals(u"ab"));
    EXPECT_EQ(readWord, word);
}

}  // namespace
