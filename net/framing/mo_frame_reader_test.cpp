/*
 * Tests the frame reader by feeding framed streams through Feed, which plays the caller's receive
 * loop: it copies each chunk into NextBuffer, calls Consume, and tallies the messages delivered
 * and the BadHeader and TooLong events. The cases cover frames split at any boundary, skipping
 * garbage with a single report, both growth rules and the maximum, buffers that follow the
 * arriving bytes, Trim, and Reset.
 */
#include "net/framing/mo_frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Os/trace_capture.h"
#include "net/framing/frame_limit.h"
#include "net/framing/framing_test_support.h"

namespace {

using net_testing::Framed;
using Event = TMOFrameReader::Event;

// Non-null texts, so that TraceCapture shows exactly when the reader reports an invalid header or
// replaces its buffer.
constexpr TMOFrameReader::Traces kTraces{u"invalid header\n", u"resizing\n"};

// What feeding a stream to a reader produced: the messages and the events other than NeedMore.
struct Outcome {
    std::vector<std::string> messages;
    int badHeaders = 0;
    int tooLong = 0;
};

// Feeds the stream in receives of at most `chunk` bytes (each also capped by what the reader asks for).
Outcome Feed(TMOFrameReader& reader, const std::string& stream, size_t chunk) {
    Outcome outcome;
    size_t at = 0;
    // Feeding stops at the first TooLong, because the reader must be Reset before further use.
    while (at < stream.size() && outcome.tooLong == 0) {
        // Capping at NextLength mirrors a real receive, which never takes bytes beyond the current
        // header or payload.
        const size_t n = std::min({chunk, size_t{reader.NextLength()}, stream.size() - at});
        std::memcpy(reader.NextBuffer(), stream.data() + at, n);
        at += n;
        switch (reader.Consume(static_cast<DWORD>(n))) {
            case Event::Message:
                // The message is copied at once because Message() stays valid only until the next
                // Consume.
                outcome.messages.emplace_back(reinterpret_cast<const char*>(reader.Message()),
                                              reader.MessageLength());
                break;
            case Event::BadHeader:
                ++outcome.badHeaders;
                break;
            case Event::TooLong:
                ++outcome.tooLong;
                break;
            case Event::NeedMore:
                break;
        }
    }
    return outcome;
}

TEST(MOFrameReader, MessagesComeOutWholeWhateverSizeTheReceivesHave) {
    const std::vector<std::string> messages = {"first", "", std::string(3000, 'x'), "last one"};
    std::string stream;
    for (const std::string& m : messages) stream += Framed(m);
    // These sizes split the 8-byte header (1, 2, 7), match it (8), straddle header and payload
    // (9), or cover several frames per call (4096), each capped by the reader.
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{8}, size_t{9}, size_t{4096}}) {
        SCOPED_TRACE(chunk);
        TMOFrameReader reader(TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength);
        const Outcome outcome = Feed(reader, stream, chunk);
        EXPECT_EQ(messages, outcome.messages);  // the empty frame is an empty message
        EXPECT_EQ(0, outcome.badHeaders);
    }
}

TEST(MOFrameReader, GarbageBeforeAMessageIsReportedOnceAndSkipped) {
    struct Case {
        const char* why;
        std::string garbage;
    };
    // Each garbage prefix leaves the real header misaligned with the 8-byte candidates the reader
    // tries.
    const Case cases[] = {
        {"9 bytes: the message starts at an odd offset", "123456789"},
        {"a lone magic byte", std::string("\xAD") + "2345678"},
        {"a magic pair whose header check fails", std::string("\xAD\xDE") + "345678901"},
        {"garbage ending in a first magic byte", std::string("1234567890\xAD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string stream = c.garbage + Framed("hello") + Framed("again");
        for (const size_t chunk : {size_t{1}, size_t{3}, size_t{8}}) {
            SCOPED_TRACE(chunk);
            TraceCapture capture;
            TMOFrameReader reader(TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength, kTraces);
            const Outcome outcome = Feed(reader, stream, chunk);
            EXPECT_EQ((std::vector<std::string>{"hello", "again"}), outcome.messages);
            // However many candidates fail, the hunt reports once and traces once. Example, 9
            // bytes fed in chunks of 8: "12345678" fails and nothing is kept; then "9" followed by
            // seven header bytes fails quietly, and the seven from 0xAD are kept.
            EXPECT_EQ(1, outcome.badHeaders);
            // No "resizing" appears because the buffer made for "hello" replaces none, and "again"
            // fits in it.
            EXPECT_EQ(u"invalid header\n", TraceCapture::Text());
        }
    }
}

TEST(MOFrameReader, TheBufferGrowsByHalfAgainAndTracesOnlyWhenReplaced) {
    TraceCapture capture;
    TMOFrameReader reader(TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength, kTraces);
    // A 1000-byte length gives a target of 1500, which is under kFirstRoom and so is allocated
    // when the header arrives.
    EXPECT_EQ(1u, Feed(reader, Framed(std::string(1000, 'a')), 4096).messages.size());
    EXPECT_EQ(1500u, reader.Capacity());
    EXPECT_EQ(u"", TraceCapture::Text());  // the first buffer replaces nothing
    EXPECT_EQ(1u, Feed(reader, Framed(std::string(1500, 'b')), 4096).messages.size());
    // No replacement here, so the trace checked below comes from the third frame alone.
    EXPECT_EQ(1500u, reader.Capacity());  // it fits
    EXPECT_EQ(1u, Feed(reader, Framed(std::string(2000, 'c')), 4096).messages.size());
    // 2000 exceeds 1500, so a 3000-byte target replaces the buffer; that is the only trace.
    EXPECT_EQ(3000u, reader.Capacity());
    EXPECT_EQ(u"resizing\n", TraceCapture::Text());
}

TEST(MOFrameReader, TheExactRuleAndTheMaximumBoundTheBuffer) {
    TMOFrameReader exact(TMOFrameReader::Growth::Exact, kDefaultMaxFrameLength);
    (void)Feed(exact, Framed(std::string(1000, 'a')), 4096);
    EXPECT_EQ(1000u, exact.Capacity());

    // Half again would pass the maximum: the buffer stops there.
    TMOFrameReader bounded(TMOFrameReader::Growth::HalfAgain, 1200);
    (void)Feed(bounded, Framed(std::string(1000, 'a')), 4096);
    // 1000 + 500 = 1500 would pass the maximum of 1200, so the target is clamped to it.
    EXPECT_EQ(1200u, bounded.Capacity());
}

TEST(MOFrameReader, AFrameAboveTheMaximumIsRefusedBeforeAnyAllocation) {
    // One past the default maximum, and the largest length. Only the header is fed, so a capacity
    // of 0 proves nothing was allocated.
    for (const DWORD length : {kDefaultMaxFrameLength + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        TMOFrameReader reader(TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength);
        const TMOHeader header = TMOHeader::For(length);
        const Outcome outcome = Feed(reader, std::string(header.bytes.begin(), header.bytes.end()), 8);
        EXPECT_EQ(1, outcome.tooLong);
        EXPECT_EQ(length, reader.AnnouncedLength());
        EXPECT_EQ(0u, reader.Capacity());
    }
    TMOFrameReader atTheMaximum(TMOFrameReader::Growth::Exact, 64);
    // A length equal to the maximum is accepted; only lengths above it are TooLong.
    EXPECT_EQ(1u, Feed(atTheMaximum, Framed(std::string(64, 'm')), 4096).messages.size());
}

// A header is only a promise: the buffer follows the bytes that come, and a large one goes after its message.
TEST(MOFrameReader, TheBufferGrowsWithTheBytesThatArriveAndALargeOneIsGivenBack) {
    struct Case {
        const char* name;
        TMOFrameReader::Growth growth;
        DWORD announced;
        DWORD sent;          // bytes of the payload that came
        DWORD mostCapacity;  // while they are all that came
        DWORD afterTrim;     // once the whole message was delivered and trimmed
    };
    constexpr DWORD kFirst = TMOFrameReader::kFirstRoom;
    // Second case: the buffer starts at kFirstRoom and doubles through 128 KiB up to 1 MiB; when
    // the 1 MiB sent fills it, it doubles once more to 2 MiB. Third: 65536 bytes fill the first
    // room, which becomes 131072, within 200000. Fourth: 65536 then min(100000, 131072) = 100000.
    const Case cases[] = {
        {"16 MiB announced, 10 bytes sent", TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength, 10,
         kFirst, 0},
        {"16 MiB announced, 1 MiB sent", TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength,
         1024 * 1024, 2 * 1024 * 1024, 0},
        {"exact growth, 16 MiB announced, 100,000 bytes sent", TMOFrameReader::Growth::Exact,
         kDefaultMaxFrameLength, 100000, 2 * 100000, 0},
        // Kept: steady traffic of this size allocates nothing.
        {"a 100,000-byte message, exact", TMOFrameReader::Growth::Exact, 100000, 100000, 100000, 100000},
        {"a 1000-byte message, half again", TMOFrameReader::Growth::HalfAgain, 1000, 1000, 1500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every reader gets the default maximum, whatever length the case announces.
        TMOFrameReader reader(c.growth, kDefaultMaxFrameLength);
        const TMOHeader header = TMOHeader::For(c.announced);
        const std::string payload(c.sent, 'p');
        Outcome outcome =
            Feed(reader, std::string(header.bytes.begin(), header.bytes.end()) + payload, 65536);
        EXPECT_LE(reader.Capacity(), c.mostCapacity);
        if (c.sent < c.announced) {
            EXPECT_TRUE(outcome.messages.empty());
            // The rest comes: the message is whole, and its large buffer is given back after it.
            outcome = Feed(reader, std::string(c.announced - c.sent, 'p'), 1 << 20);
        }
        ASSERT_EQ(1u, outcome.messages.size());
        EXPECT_EQ(c.announced, outcome.messages[0].size());
        EXPECT_TRUE(outcome.messages[0] == std::string(c.announced, 'p'));
        // Buffers above kKeptCapacity are freed, so the cases that announce the maximum end at 0;
        // the 100000 and 1500 buffers are kept.
        reader.Trim();
        EXPECT_EQ(c.afterTrim, reader.Capacity());
        // The reader still works after Trim, allocating anew when it has freed its buffer.
        EXPECT_EQ(std::vector<std::string>{"next"}, Feed(reader, Framed("next"), 4096).messages);
    }
}

TEST(MOFrameReader, ResetStartsAgainAtAHeader) {
    TMOFrameReader reader(TMOFrameReader::Growth::HalfAgain, kDefaultMaxFrameLength);
    // Keeps 11 of the 14 bytes: the header and 3 of the 6 payload bytes, which leaves the reader
    // in the middle of a payload.
    const std::string half = Framed("abcdef").substr(0, 11);
    EXPECT_TRUE(Feed(reader, half, 4096).messages.empty());
    reader.Reset();
    // Back in the header phase, the reader asks for a whole header.
    EXPECT_EQ(8u, reader.NextLength());
    EXPECT_EQ(std::vector<std::string>{"next"}, Feed(reader, Framed("next"), 4096).messages);
}

}  // namespace
