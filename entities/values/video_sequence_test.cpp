/*
 * Checks a sequence against golden bytes and the rule that the second GUID travels only when
 * announced. It also checks a list's header order, its copy and assign rules, Trim, and that bad
 * or cut input throws and leaves the list empty. Helpers build sequences that differ only in
 * Value, so the order of the records can be read back as a list of numbers.
 */
#include "entities/values/video_sequence.h"

#include <gtest/gtest.h>

#include "core/object_factory.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "entities/values/video_sequence_list.h"

using namespace streamable_test;

namespace {

// The exact bytes a default-constructed sequence writes with flags 0.
const Bytes kDefaultSequence =
    Hex("08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "07 00 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00 00 "
        "0C 01 06 FF FF FF FF 0C 00");

// A fixed GUID and fixed times; only value differs, so it can tell records apart.
TVideoSequence Sequence(int32_t value) {
    TVideoSequence s;
    s.Guid = kGuidA;
    s.Start.ticks = 10;
    s.End.ticks = 20;
    s.Value = value;
    return s;
}

// Each record's Value in list order, so order and contents compare in one check.
std::vector<int32_t> Values(const TVideoSequenceList& list) {
    std::vector<int32_t> out;
    for (const auto& s : list.GetItems()) out.push_back(s->Value);
    return out;
}

}  // namespace

TEST(VideoSequence, DefaultSequenceStreamsAsTheGoldenVector) {
    TVideoSequence s;
    const Bytes written = Streamed(s, 0);
    EXPECT_EQ(written.size(), 44u);
    EXPECT_EQ(written, kDefaultSequence);
}

// The announced second GUID adds 17 bytes at the end: its tag byte and the GUID.
TEST(VideoSequence, SecondGuidTravelsOnlyWhenAnnounced) {
    TVideoSequence s = Sequence(3);
    s.HasSecondGuid = true;
    s.SecondGuid = kGuidB;
    const Bytes written = Streamed(s, 0);
    EXPECT_EQ(written.size(), 44u + 17u);
    EXPECT_EQ(Bytes(written.end() - 17, written.end()), Join({Hex("08"), GuidBytes(kGuidB)}));

    // SecondGuid starts as C, so the default bytes, which do not announce it, must leave C in
    // place.
    TVideoSequence read;
    read.SecondGuid = kGuidC;
    EXPECT_TRUE(ReadInto(read, kDefaultSequence));
    EXPECT_EQ(read.SecondGuid, kGuidC);
    EXPECT_TRUE(ReadInto(read, written));
    EXPECT_EQ(read.SecondGuid, kGuidB);
    EXPECT_EQ(read.Value, 3);
    EXPECT_EQ(read.End.ticks, 20);

    // Reset also clears HasSecondGuid, so the sequence writes the golden bytes again.
    read.Reset();
    EXPECT_EQ(Streamed(read, 0), kDefaultSequence);
}

// Only the header, the null GUID and a zero count are written: the second value comes first, then
// the first.
TEST(VideoSequenceList, EmptyListStreamsItsHeaderGuidAndCount) {
    TVideoSequenceList list(5, 6, GUID_NULL);
    EXPECT_EQ(Streamed(list, 0), Hex("03 06 00 00 00 03 05 00 00 00 "
                                     "08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 00 00 00 00"));
}

// The list goes out and back through the factory, so the registered class id must rebuild a
// TVideoSequenceList.
TEST(VideoSequenceList, RoundTripReplacesAndCopies) {
    RegisterEntityClasses();
    TVideoSequenceList list(5, 6, kGuidB);
    list.Append(std::make_unique<TVideoSequence>(Sequence(1)));
    list.Append(std::make_unique<TVideoSequence>(Sequence(2)));
    TMemoryStream bytes(512);
    TObjectFactory::WriteObject(list, bytes, 0);
    std::unique_ptr<TStreamable> object = TObjectFactory::ReadObject(bytes);
    auto* read = dynamic_cast<TVideoSequenceList*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Values(*read), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(read->GetFirstValue(), 5u);
    EXPECT_EQ(read->GetGuid(), kGuidB);

    // The record 9 already held must be gone after the read, leaving only 1 and 2.
    TVideoSequenceList into(0, 0, GUID_NULL);
    into.Append(std::make_unique<TVideoSequence>(Sequence(9)));
    EXPECT_TRUE(ReadInto(into, Streamed(list, 0)));
    EXPECT_EQ(Values(into), (std::vector<int32_t>{1, 2}));

    TVideoSequenceList assigned(7, 8, GUID_NULL);
    // Assign copies records only, so the header still shows 7; CopyFrom then brings the header
    // values and the GUID.
    assigned.Assign(list);
    EXPECT_EQ(assigned.GetFirstValue(), 7u);
    assigned.CopyFrom(list);
    EXPECT_EQ(assigned.GetSecondValue(), 6u);
    EXPECT_EQ(assigned.GetGuid(), kGuidB);
    TVideoSequenceList copy(list);
    EXPECT_EQ(Values(copy), (std::vector<int32_t>{1, 2}));
    // The copy holds its own records, not the source's objects.
    EXPECT_NE(&copy[0], &list[0]);
}

TEST(VideoSequenceList, Trim) {
    struct Case {
        std::vector<int32_t> values;
        uint32_t n;
        std::vector<int32_t> expected;
    };
    // Reverse first, then cap: n 0 empties the list and an n above the count keeps every record.
    const Case cases[] = {
        {{1, 2, 3}, 2, {3, 2}},
        {{1, 2, 3}, 0xFFFFFFFF, {3, 2, 1}},
        {{1}, 5, {1}},
        {{1}, 0, {}},
    };
    for (const Case& c : cases) {
        TVideoSequenceList list(0, 0, GUID_NULL);
        for (int32_t v : c.values) list.Append(std::make_unique<TVideoSequence>(Sequence(v)));
        list.Trim(c.n);
        EXPECT_EQ(Values(list), c.expected);
    }
}

TEST(VideoSequenceList, HostileCountAndEveryCutFailCleanly) {
    TVideoSequenceList list(5, 6, kGuidB);
    list.Append(std::make_unique<TVideoSequence>(Sequence(1)));
    const Bytes whole = Streamed(list, 0);
    Bytes hostile = whole;
    // Bytes 28 to 31 are the record count, which follows the two header values, the GUID and the
    // count's tag; here it becomes a count far beyond the stream.
    hostile[28] = 0xFF, hostile[29] = 0xFF, hostile[30] = 0xFF, hostile[31] = 0x7F;

    TVideoSequenceList read(0, 0, GUID_NULL);
    EXPECT_THROW(ReadInto(read, hostile), TVexaException);
    EXPECT_EQ(read.GetCount(), 0u);
    // Each pass first adds a record, so a count of 0 afterwards shows the failed read emptied the
    // list rather than finding it empty. Every cut short of the whole stream must throw.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        read.Append(std::make_unique<TVideoSequence>());
        EXPECT_THROW(ReadInto(read, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))),
                     TVexaException);
        EXPECT_EQ(read.GetCount(), 0u);
    }
}
