/*
 * Tests the event/action record's default bytes, its round trip through the object factory,
 * equality and Reset, the descriptor and list helpers, and the three id sets. It also tests the
 * record list's header bytes, its replacement of records on read, Assign, and its failure on an
 * oversized count or on any truncation.
 */
#include "entities/values/event_action_record.h"

#include <gtest/gtest.h>

#include "core/object_factory.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "entities/values/event_action_record_list.h"

using namespace streamable_test;

namespace {

// Tag 08 with 16 zero GUID bytes, tag 07 with 8 zero time bytes, tag 03 with id 0, tag 06 with
// value 0, and tag 0F with four zero bytes for the missing note.
const Bytes kDefaultRecord =
    Hex("08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "07 00 00 00 00 00 00 00 00 "
        "03 00 00 00 00 06 00 00 00 00 0F 00 00 00 00");

TEventActionRecord Sample(uint32_t id) {
    TEventActionRecord record(id, kGuidA, -2, u"note");
    TDateTime t;
    t.ticks = 99;
    record.SetTime(t);
    return record;
}

}  // namespace

TEST(EventActionRecord, DefaultRecordStreamsAsTheGoldenVector) {
    TEventActionRecord record;
    // Flags 1 and flags 0 give the same bytes, and a descriptor streams exactly as a plain record.
    EXPECT_EQ(Streamed(record, 1), kDefaultRecord);
    TEventDescriptor descriptor;
    EXPECT_EQ(Streamed(descriptor, 0), kDefaultRecord);
}

TEST(EventActionRecord, RoundTripAsAMarshalledObject) {
    RegisterEntityClasses();
    // 0x400002BD is an event id: 0x40000000 plus 0x2BD.
    const TEventActionRecord record = Sample(0x400002BD);
    TMemoryStream bytes(512);
    TObjectFactory::WriteObject(record, bytes, 0);
    std::unique_ptr<TStreamable> read = TObjectFactory::ReadObject(bytes);
    ASSERT_NE(read, nullptr);
    auto* back = dynamic_cast<TEventActionRecord*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Equals(record));
    EXPECT_EQ(back->GetValue(), -2);
}

TEST(EventActionRecord, EqualityResetAndDescriptors) {
    TEventActionRecord a(5, kGuidA, 0, nullptr);
    TEventActionRecord b(5, kGuidA, 0, u"");
    EXPECT_TRUE(a.Equals(b));
    TDateTime invalid;
    invalid.status = TTimeStatus::Invalid;
    b.SetTime(invalid);
    // Only the time's status differs here, so Equals compares the status as well as the ticks.
    EXPECT_FALSE(a.Equals(b));

    TEventActionRecord sample = Sample(7);
    sample.Reset();
    EXPECT_TRUE(sample.Equals(TEventActionRecord()));

    TEventList events;
    events.Add(0x4000012D, 3, u"x");
    ASSERT_EQ(events.GetCount(), 1u);
    EXPECT_EQ(events[0].GetEventId(), 0x4000012Du);
    EXPECT_TRUE(events[0].GetEventNotes().Equals(u"x"));
    EXPECT_EQ(events[0].GetGuid(), GUID_NULL);
    TSupportedActionList actions;
    AddSupportedAction(actions, 0x501, 0, nullptr);
    EXPECT_TRUE(actions[0].Equals(TEventActionRecord(0x501, GUID_NULL, 0, nullptr)));
}

TEST(EventActionRecord, IdSets) {
    struct Case {
        uint32_t id;
        bool a, b, c;
    };
    // For example, 6 lies in set C (1 to 8) but not in B, 339 lies in C (337 to 344) but not in A
    // (which resumes at 340), and 0x40000000 lies only in B.
    const Case cases[] = {
        {1, false, false, true},          {4, false, true, true},        {5, true, true, true},
        {6, false, false, true},          {9, false, true, false},       {12, true, true, true},
        {337, true, true, true},          {339, false, true, true},      {344, true, true, true},
        {345, false, true, false},        {1285, false, true, true},     {4100, false, true, false},
        {0x7FFFFF, false, true, false},   {0x800000, false, true, true}, {0x3FFFFFFF, false, true, true},
        {0x40000000, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TEventActionRecord::IsIdInSetA(c.id), c.a);
        EXPECT_EQ(TEventActionRecord::IsIdInSetB(c.id), c.b);
        EXPECT_EQ(TEventActionRecord::IsIdInSetC(c.id), c.c);
    }
}

TEST(EventActionRecordList, EmptyListStreamsItsHeaderAndCount) {
    TEventActionRecordList list(1, 2);
    // Tag 03 with the second value 2, tag 03 with the first value 1, then tag 06 with count 0.
    EXPECT_EQ(Streamed(list, 0), Hex("03 02 00 00 00 03 01 00 00 00 06 00 00 00 00"));
}

TEST(EventActionRecordList, ReadingReplacesTheRecordsAndAssignCopies) {
    TEventActionRecordList list(1, 2);
    list.Append(std::make_unique<TEventActionRecord>(Sample(1)));
    list.Append(std::make_unique<TEventActionRecord>(Sample(2)));
    const Bytes written = Streamed(list, 0);
    EXPECT_EQ(written, Join({Hex("03 02 00 00 00 03 01 00 00 00 06 02 00 00 00"), Streamed(list[0], 0),
                             Streamed(list[1], 0)}));

    TEventActionRecordList read(0, 0);
    // This record must be gone after the read, since reading replaces the records.
    read.Append(std::make_unique<TEventActionRecord>(Sample(9)));
    EXPECT_TRUE(ReadInto(read, written));
    ASSERT_EQ(read.GetCount(), 2u);
    EXPECT_EQ(read.GetFirstValue(), 1u);
    EXPECT_EQ(read.GetSecondValue(), 2u);
    EXPECT_TRUE(read[1].Equals(Sample(2)));

    TEventActionRecordList copy(7, 8);
    copy.Assign(list);
    // Assigning a list to itself keeps its two records. The header stays 7 because Assign copies
    // only the records.
    copy.Assign(copy);
    ASSERT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy.GetFirstValue(), 7u);
    // The records are copies held at different addresses, but they compare equal.
    EXPECT_NE(&copy[0], &list[0]);
    EXPECT_TRUE(copy[0].Equals(list[0]));
}

TEST(EventActionRecordList, HostileCountAndEveryCutFailCleanly) {
    TEventActionRecordList list(1, 2);
    list.Append(std::make_unique<TEventActionRecord>(Sample(1)));
    list.Append(std::make_unique<TEventActionRecord>(Sample(2)));
    Bytes hostile = Streamed(list, 0);
    // Bytes 11 to 14 are the count that follows tag 06 at index 10; they are set to 0x7FFFFFFF.
    hostile[11] = 0xFF, hostile[12] = 0xFF, hostile[13] = 0xFF, hostile[14] = 0x7F;

    TEventActionRecordList read(0, 0);
    EXPECT_THROW(ReadInto(read, hostile), TVexaException);
    EXPECT_EQ(read.GetCount(), 0u);

    const Bytes whole = Streamed(list, 0);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // A record is added before each read so that the count check shows a failed read empties
        // the list.
        read.Append(std::make_unique<TEventActionRecord>());
        EXPECT_THROW(ReadInto(read, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))),
                     TVexaException);
        EXPECT_EQ(read.GetCount(), 0u);
    }
}
