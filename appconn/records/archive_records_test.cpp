/*
 * Checks the archive records' wire forms: each record is written through its own Stream and
 * compared with element sequences built by hand, then read back, where a read must consume every
 * byte. The golden event query pins the field order, including the repeated W1. Hostile list
 * counts and grid sizes must throw and leave the list or mask empty. The last test registers the
 * classes and round-trips a command through the object factory.
 */
#include <gtest/gtest.h>

#include "appconn/records/appconn_classes.h"
#include "appconn/records/command_info_record.h"
#include "appconn/records/dword_list.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/optional_id.h"
#include "appconn/records/stream_command.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

namespace {

// The records without a streamable root, written and read through their own Stream.
template <class Record>
Bytes Written(const Record& record) {
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    // Stream serves both directions and is not const, hence the cast; writing leaves the record
    // unchanged.
    const_cast<Record&>(record).Stream(stream, true, 0);
    return PayloadOf(bytes);
}

template <class Record>
bool ReadBack(Record& record, const Bytes& payload) {
    auto bytes = StreamOf(payload);
    TTypedStream stream(*bytes);
    record.Stream(stream, false, 0);
    // True only when the read consumed every byte, so trailing bytes make ReadBack fail without
    // throwing.
    return bytes->GetReadPosition() == bytes->GetSize();
}

Bytes Tag6(uint32_t v) {
    // Tag 6, then the value's four bytes, lowest first: Tag6(11) is 06 0B 00 00 00.
    return Join({Hex("06"), Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}});
}
// Same layout with tag 3: Tag3(0xFFFFFFFE), the bit pattern of -2, is 03 FE FF FF FF.
Bytes Tag3(uint32_t v) {
    return Join({Hex("03"), Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}});
}
Bytes Tag7(int64_t ticks) {
    return Join({Hex("07"), Ticks(ticks)});
}
Bytes Guid8(const GUID& g) {
    return Join({Hex("08"), GuidBytes(g)});
}

// The event query with W1 = 7 and W5 = 9 and every other field distinct, element by element.
TEventQuery SampleEventQuery() {
    TEventQuery q(-2, 3);
    q.H1 = 11;
    q.H2 = 12;
    q.Filter.Id1.Value = 21;
    q.Filter.F1 = 22;
    q.Filter.FilterTime = At(23);
    q.Filter.Id2.Value = 24;
    q.Filter.F3 = 25;
    q.Filter.F2 = 26;
    q.Filter.Text = u"ab";
    q.Time = At(31);
    q.Ids.Add(41);
    q.Ids.Add(42);
    q.W1 = 7;
    q.W2 = 52;
    q.W3 = 53;
    q.W4 = 54;
    q.W5 = 9;
    q.Flag = false;
    q.Guid = kGuidA;
    q.E3 = 61;
    return q;
}

// Every Tag6 element takes five bytes. The text is tag 0F, a four-byte length of 4 for its two
// UTF-16 units, then 61 00 62 00; the flag is tag 0C with one byte.
const Bytes kSampleEventQuery = Join({
    Tag6(11),
    Tag6(12),  // header
    Tag6(21),
    Tag6(22),
    Tag7(23),
    Tag6(24),
    Tag6(25),
    Tag6(26),                           // filter
    Hex("0F 04 00 00 00 61 00 62 00"),  // filter text
    Tag7(31),                           // time
    Tag6(2),
    Tag6(41),
    Tag6(42),  // ids
    Tag6(7),
    Tag6(52),
    Tag6(53),
    Tag6(54),
    Tag6(7),
    Tag6(9),       // W1 twice
    Hex("0C 00"),  // flag
    Guid8(kGuidA),
    Tag6(61),
    Tag3(0xFFFFFFFE),
    Tag3(3),  // guid, E3, E1, E2
});

}  // namespace

TEST(EventQuery, SampleStreamsAsTheGoldenSequenceWithW1Twice) {
    EXPECT_EQ(Written(SampleEventQuery()), kSampleEventQuery);
}

TEST(EventQuery, ReadKeepsTheSecondCopyOfW1) {
    TEventQuery read;
    ASSERT_TRUE(ReadBack(read, kSampleEventQuery));
    EXPECT_EQ(Written(read), kSampleEventQuery);
    EXPECT_EQ(read.E1, -2);
    EXPECT_TRUE(read.Filter.Text.Equals(u"ab"));

    // A peer whose two copies differ: the second wins.
    Bytes peer = kSampleEventQuery;
    const Bytes first = Join({Tag6(7), Tag6(52)});
    // The pair W1 7, W2 52 occurs only at the first copy, so at is that copy's tag byte.
    const auto at = std::search(peer.begin(), peer.end(), first.begin(), first.end()) - peer.begin();
    // The low byte of the first copy becomes 1; the second copy still says 7, and the read keeps
    // 7.
    peer[at + 1] = 1;
    ASSERT_TRUE(ReadBack(read, peer));
    EXPECT_EQ(read.W1, 7u);
    peer = kSampleEventQuery;
    // Four five-byte elements on (W1, W2, W3, W4), the second copy's tag sits at at + 20; its low
    // byte becomes 8.
    peer[at + 4 * 5 + 1] = 8;
    ASSERT_TRUE(ReadBack(read, peer));
    EXPECT_EQ(read.W1, 8u);
}

TEST(EventQuery, DefaultsResetAndCopies) {
    TEventQuery q;
    // Defaults: H1 1, H2 all ones; a filter with all-ones ids and words, F1 1, time 0 and empty
    // text; time 0; id count 0; six zero words; flag true; null GUID; E3 5; E1 and E2 0.
    EXPECT_EQ(Written(q), Join({Tag6(1),          Tag6(0xFFFFFFFF), Tag6(0xFFFFFFFF),
                                Tag6(1),          Tag7(0),          Tag6(0xFFFFFFFF),
                                Tag6(0xFFFFFFFF), Tag6(0xFFFFFFFF), Hex("0F 00 00 00 00"),
                                Tag7(0),          Tag6(0),          Tag6(0),
                                Tag6(0),          Tag6(0),          Tag6(0),
                                Tag6(0),          Tag6(0),          Hex("0C 01"),
                                Guid8(GUID_NULL), Tag6(5),          Tag3(0),
                                Tag3(0)}));

    TEventQuery copy = SampleEventQuery();
    EXPECT_EQ(Written(copy), kSampleEventQuery);
    copy.Reset();
    // The header, F1, the text and E1/E2 survive a Reset.
    TEventQuery expected(-2, 3);
    expected.H1 = 11;
    expected.H2 = 12;
    expected.Filter.F1 = 22;
    expected.Filter.Text = u"ab";
    EXPECT_EQ(Written(copy), Written(expected));
}

TEST(OptionalId, NoneIsWrittenAsAllOnes) {
    TOptionalId id;
    EXPECT_FALSE(id.IsSet());
    EXPECT_EQ(Written(id), Tag6(0xFFFFFFFF));
    id.Set(TOptionalId(4));
    EXPECT_TRUE(id.IsSet());
    EXPECT_TRUE(id.Equals(TOptionalId(4)));
    EXPECT_TRUE(id.NotEquals(TOptionalId()));
    id.Reset();
    EXPECT_FALSE(id.IsSet());
}

TEST(DwordList, HostileCountsAreRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        Bytes payload;
    };
    // The first three counts ask for more five-byte values than follow; the last offers a tag-3
    // element where a tag-6 value must be.
    const Case cases[] = {
        {"count past the bytes", Join({Tag6(3), Tag6(1), Tag6(2)})},
        {"count 0x7FFFFFFF", Join({Tag6(0x7FFFFFFF), Tag6(1)})},
        {"count 0xFFFFFFFF", Join({Tag6(0xFFFFFFFF), Tag6(1)})},
        {"a value of another tag", Join({Tag6(1), Tag3(1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDwordList list;
        list.Add(99);
        EXPECT_THROW(ReadBack(list, c.payload), TVexaException);
        EXPECT_EQ(list.GetCount(), 0u);
    }
    TDwordList list;
    ASSERT_TRUE(ReadBack(list, Join({Tag6(2), Tag6(1), Tag6(2)})));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[1], 2u);
}

TEST(SequenceQuery, DefaultBodyAndReset) {
    TSequenceQuery q;
    const Bytes sequence = Written(q.Sequence);
    // After the sequence: tag-6 5, 0 and 0, two tag-3 zeros, an all-ones tag-6 value, and two
    // tag-12 flags, true then false.
    EXPECT_EQ(Written(q), Join({sequence, Tag6(5), Tag6(0), Tag6(0), Tag3(0), Tag3(0), Tag6(0xFFFFFFFF),
                                Hex("0C 01 0C 00")}));
    q.A1 = 4;
    q.Sequence.Value = 3;
    q.SetFlag2(0);
    TSequenceQuery read;
    ASSERT_TRUE(ReadBack(read, Written(q)));
    EXPECT_EQ(Written(read), Written(q));
    read.Reset();
    EXPECT_EQ(Written(read), Written(TSequenceQuery()));
}

TEST(MotionQuery, EmptyGridWritesColumnsAndRowsOnly) {
    TMotionQuery q;
    EXPECT_EQ(Written(q), Join({Written(TSequenceQuery()), Tag3(0), Tag3(100), Tag3(0), Tag6(0), Tag6(0)}));
}

TEST(MotionQuery, GridRoundTripsAndHostileGridsAreRefused) {
    TMotionQuery q;
    ASSERT_TRUE(q.Mask.SetGridSize(3, 3));  // 9 bits in 2 bytes
    // Bits 0 and 8 are the first bit of each byte, stored most significant first, so both bytes
    // read 0x80.
    q.Mask.SetBit(0, 1);
    q.Mask.SetBit(8, 1);
    q.M3 = 7;
    const Bytes written = Written(q);
    // The grid's 17 bytes: two five-byte sizes, then tag 0B, a four-byte length of 2 and the two
    // mask bytes (5 + 5 + 1 + 4 + 2).
    EXPECT_EQ(Bytes(written.end() - 17, written.end()),
              Join({Tag6(3), Tag6(3), Hex("0B 02 00 00 00 80 80")}));
    TMotionQuery read;
    ASSERT_TRUE(ReadBack(read, written));
    EXPECT_EQ(read.Mask, q.Mask);
    EXPECT_EQ(read.M3, 7);

    const Bytes prefix(written.begin(), written.end() - 17);
    struct Case {
        const char* name;
        Bytes grid;
    };
    // Both large sizes need far more than the one buffer byte given; the last case stops before
    // any buffer element.
    const Case cases[] = {
        {"0xFFFF x 0xFFFF", Join({Tag6(0xFFFF), Tag6(0xFFFF), Hex("0B 01 00 00 00 FF")})},
        {"0xFFFFFFFF x 0xFFFFFFFF", Join({Tag6(0xFFFFFFFF), Tag6(0xFFFFFFFF), Hex("0B 01 00 00 00 FF")})},
        {"buffer missing", Join({Tag6(3), Tag6(3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMotionQuery hostile;
        EXPECT_THROW(ReadBack(hostile, Join({prefix, c.grid})), TVexaException);
        EXPECT_EQ(hostile.Mask.GetByteCount(), 0u);
    }
    // A longer buffer than the grid: only the grid's bytes are taken, the rest is consumed.
    TMotionQuery longer;
    // 3 x 3 cells need 2 bytes; of the 3 given, 01 02 are kept and 03 is skipped, so the read
    // still ends at the payload's end.
    ASSERT_TRUE(ReadBack(longer, Join({prefix, Tag6(3), Tag6(3), Hex("0B 03 00 00 00 01 02 03")})));
    ASSERT_EQ(longer.Mask.GetByteCount(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(longer.Mask.GetBytes(), longer.Mask.GetBytes() + 2),
              (std::vector<uint8_t>{1, 2}));
}

TEST(StreamCommand, BodyAndTheTwoHalvesOfTheLongValue) {
    // The constructor sets Kind 3 and Flag 0; the last two arguments become LongValue's low and
    // high halves, 1 and 2.
    const TStreamCommand split(kGuidA, 5, 1, 2);
    EXPECT_EQ(split.Kind, 3);
    EXPECT_EQ(split.Flag, 0);
    EXPECT_EQ(static_cast<uint64_t>(split.LongValue), 0x0000000200000001u);
    // After the GUID: tag 1 with byte 3, tag-3 elements 0 and 5, then tag 7 with LongValue's eight
    // bytes, low half first.
    EXPECT_EQ(Streamed(split, 0),
              Join({Guid8(kGuidA), Hex("01 03"), Tag3(0), Tag3(5), Hex("07 01 00 00 00 02 00 00 00")}));
    TStreamCommand read;
    EXPECT_TRUE(ReadInto(read, Streamed(split, 0)));
    EXPECT_EQ(Streamed(read, 0), Streamed(split, 0));
}

TEST(CommandInfoRecord, DefaultCarriesTwo2003DatesAndSixEmptyTexts) {
    const TCommandInfoRecord record;
    const Bytes empty = Hex("0F 00 00 00 00");
    const Bytes date = Tag7(TDateTime(2003, 1, 1).ticks);
    EXPECT_EQ(Written(record), Join({Tag3(0), empty, empty, empty, empty, empty, empty, date, date}));
    EXPECT_EQ(TDateTime(2003, 1, 1).GetYear(), 2003);

    TCommandInfoRecord filled;
    // -1 checks that the signed tag-3 number survives; Text4 is declared after the dates but
    // streamed before them.
    filled.Number = -1;
    filled.Text4 = u"d";
    filled.Date2 = At(5);
    TCommandInfoRecord read;
    ASSERT_TRUE(ReadBack(read, Written(filled)));
    EXPECT_EQ(Written(read), Written(filled));
    EXPECT_TRUE(read.Text4.Equals(u"d"));
}

TEST(StreamCommand, TheObjectFactoryBuildsClass74OnceRegistered) {
    RegisterApplicationConnectionClasses();
    RegisterApplicationConnectionClasses();  // a second call changes nothing
    const TStreamCommand command(7, kGuidB, -1, 1);
    TMemoryStream bytes(64);
    TObjectFactory::WriteObject(command, bytes, 0);
    // The factory form: the stamp 0x0002014F as 4F 01 02 00, tag 3 with class id 74 (0x4A), then
    // the body written with flags 0.
    EXPECT_EQ(PayloadOf(bytes), Join({Hex("4F 01 02 00 03 4A 00 00 00"), Streamed(command, 0)}));
    std::unique_ptr<TStreamable> object = TObjectFactory::ReadObject(bytes);
    auto* read = dynamic_cast<TStreamCommand*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Kind, 7);
    EXPECT_EQ(read->Value, -1);
    // The entities library's classes come with it.
    EXPECT_NE(TObjectFactory::CreateObject(kClassConnectionInfo), nullptr);
}
