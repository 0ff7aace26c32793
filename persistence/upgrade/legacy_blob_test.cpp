#include "persistence/upgrade/legacy_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entities/devices/event2action_list.h"
#include "persistence/upgrade/legacy_lists.h"
#include "persistence/upgrade/legacy_name_table.h"
#include "persistence/upgrade/upgrade_test_support.h"
#include "platform/kernel/time_test_support.h"

using namespace upgrade_test;

namespace {

constexpr GUID kEntity = {0x1E6AC100, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kHandler = {0x4A4D1E00, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The body a memory stream holds past its 8-byte header.
std::vector<uint8_t> Body(TMemoryStream& message) {
    return std::vector<uint8_t>(message.GetPayload(), message.GetPayload() + message.GetPayloadSize());
}

// One store, kept open for the test, into which blobs are put and from which LoadLegacyBlob reads.
class LegacyBlobTest : public ::testing::Test {
protected:
    LegacyBlobTest() : database(factory.Make()), store(database->OpenEntityStore(kEntity)) {}
    ~LegacyBlobTest() override { database->ReleaseStoreFailed(store); }

    void Put(const std::vector<uint8_t>& bytes) {
        static const uint8_t kNone = 0;  // a null pointer would delete the value
        EXPECT_TRUE(store->SetBinary(nullptr, u"Blob", bytes.empty() ? &kNone : bytes.data(),
                                     static_cast<uint32_t>(bytes.size())));
    }
    bool Load(TStreamable& object) { return LoadLegacyBlob(*store, nullptr, u"Blob", object); }

    RegistryProvider factory;
    std::unique_ptr<TConfigDatabase> database;
    TConfigStore* store;
};

TEST_F(LegacyBlobTest, AnsiTextOfLengthZeroIsNullAndAPayloadWithoutZeroIsWhole) {
    // Two items: Id 10 with a length-0 Description, Id 11 with "abc" and no terminating zero.
    Put(
        Hex("2C 00 00 00 00 00 00 00"  // header: 44 bytes
            "4F 01 02 00"              // version word
            "06 02 00 00 00"           // two items
            "03 0A 00 00 00 0C 00 09 00 00 00 00"
            "03 0B 00 00 00 0C 01 09 03 00 00 00 61 62 63"));
    TLegacyCustomEventList list;
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0].Id, 10u);
    EXPECT_EQ(static_cast<const WCHAR*>(list[0].Description), nullptr);
    EXPECT_EQ(list[1].Id, 11u);
    EXPECT_EQ(Utf8(list[1].Description), "abc");
    EXPECT_TRUE(list[1].Flag);

    // Written back, each text carries its terminator, and the null one is again of length 0.
    TMemoryStream message(0x40);
    TTypedStream stream(message);
    ASSERT_TRUE(list.Stream(stream, true, 0));
    EXPECT_EQ(Body(message), Hex("06 02 00 00 00"
                                 "03 0A 00 00 00 0C 00 09 00 00 00 00"
                                 "03 0B 00 00 00 0C 01 09 04 00 00 00 61 62 63 00"));
}

TEST_F(LegacyBlobTest, AnsiTextGoesThroughTheAnsiCodePage) {
    Put(Blob(CustomListBody({{1, "caf\xE9 \x80"}}), 0));
    TLegacyCustomActionList list;
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(std::u16string(list[0].Description), u"caf\u00e9 \u20ac");
}

TEST_F(LegacyBlobTest, NameTableWritesSlotsInOrderWithWideNames) {
    TLegacyPresetNames table;
    ASSERT_TRUE(table.SetName(99, u"z"));
    ASSERT_TRUE(table.SetName(0, u"abc"));
    ASSERT_TRUE(table.SetName(7, u"x"));
    // An empty name leaves its slot empty and uncounted, so the count matches the pairs written.
    ASSERT_TRUE(table.SetName(8, u""));
    EXPECT_FALSE(table.SetName(100, u"past the slots"));
    TMemoryStream message(0x40);
    TTypedStream stream(message);
    ASSERT_TRUE(table.Stream(stream, true, 0));
    EXPECT_EQ(Body(message), Hex("06 03 00 00 00"
                                 "01 00 0F 06 00 00 00 61 00 62 00 63 00"
                                 "01 07 0F 02 00 00 00 78 00"
                                 "01 63 0F 02 00 00 00 7A 00"));
    // That is the form the current preset map reads.
    TMemoryStream again(message);
    TTypedStream readBack(again);
    TPtzPresetMap current;
    ASSERT_TRUE(current.Stream(readBack, false, 0));
    EXPECT_EQ(current.GetCount(), 3u);
    EXPECT_EQ(std::u16string(current.GetName(99)), u"z");
}

TEST_F(LegacyBlobTest, NameTableReadsAnsiNames) {
    struct Case {
        const char* what;
        uint32_t slots;
        std::vector<NamedSlot> pairs;
        bool wide;
        bool parses;
        uint32_t count;
    };
    const Case cases[] = {
        {"slots 0, 7 and 99", 100, {{0, "Home"}, {7, "Gate"}, {99, "Roof"}}, false, true, 3},
        // Index 5 is past a 5-slot table: read and dropped, not counted.
        {"an index past the slots", 5, {{5, "Far"}, {4, "Last"}}, false, true, 1},
        // An empty name leaves the slot empty; the same slot twice keeps the later name, counted once.
        {"empty and repeated names", 10, {{1, ""}, {2, "One"}, {2, "Two"}}, false, true, 1},
        // The current form's wide names fail at the first one.
        {"wide names", 100, {{0, "Home"}}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> blob = Blob(NameTableBody(c.pairs, c.wide));
        TLegacyNameTable table(c.slots);
        EXPECT_EQ(ParsePlainBlob(blob.data(), static_cast<uint32_t>(blob.size()), table), c.parses);
        EXPECT_EQ(table.GetCount(), c.count);
    }
    TLegacyPresetNames table;
    const std::vector<uint8_t> blob = Blob(NameTableBody({{0, "Home"}, {7, "Gate"}, {99, "Roof"}}));
    ASSERT_TRUE(ParsePlainBlob(blob.data(), static_cast<uint32_t>(blob.size()), table));
    EXPECT_EQ(std::u16string(table.GetName(7)), u"Gate");
    EXPECT_EQ(std::u16string(table.GetName(99)), u"Roof");
}

TEST_F(LegacyBlobTest, ObjectBlobsOfAnyVersionWordReadAlike) {
    for (uint32_t version : {0u, 0x0002014Fu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        Put(Blob(CustomListBody({{10, "Door"}, {11, "Glass"}}), version));
        TLegacyCustomEventList list;
        ASSERT_TRUE(Load(list));
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(Utf8(list[1].Description), "Glass");
    }
}

TEST_F(LegacyBlobTest, EventActionMapRecords) {
    Put(Blob(EventActionBody({{0x40000001, {{3, kHandler, -2, "one"}, {4, GUID_NULL, 7, nullptr}}, {}},
                              {0x40000002, {}, {{9, kHandler, 1, "kept apart"}}}}),
             0));
    TLegacyEventActionMap map;
    ASSERT_TRUE(Load(map));
    ASSERT_EQ(map.GetCount(), 2u);
    EXPECT_EQ(map[0].EventId, 0x40000001u);
    ASSERT_EQ(map[0].Actions.GetCount(), 2u);
    const TLegacyActionRecord& first = map[0].Actions[0];
    EXPECT_EQ(first.GetId(), 3u);
    EXPECT_EQ(first.GetGuid(), kHandler);
    EXPECT_EQ(first.GetValue(), -2);
    EXPECT_EQ(first.GetTime().ticks, 0x01D0000000000000);
    EXPECT_EQ(Utf8(first.GetNotes()), "one");
    EXPECT_EQ(map[0].Actions[1].GetNotes().GetLength(), 0u);
    EXPECT_EQ(map[0].Second.GetCount(), 0u);
    EXPECT_EQ(map[1].Actions.GetCount(), 0u);
    ASSERT_EQ(map[1].Second.GetCount(), 1u);
    EXPECT_EQ(map[1].Second[0].GetEventId(), 9u);
}

TEST_F(LegacyBlobTest, MissingValueDoesNotLoad) {
    TLegacyEventActionMap map;
    EXPECT_FALSE(Load(map));
}

// Values another program or a damaged store could hold: each is refused whole, before anything is
// allocated for what the bytes cannot hold, and leaves the list empty.
TEST_F(LegacyBlobTest, HostileBlobsFailCleanly) {
    const std::vector<uint8_t> good =
        Blob(EventActionBody(
                 {{0x40000001, {{3, kHandler, 1, "one"}, {4, kHandler, 2, "two"}}, {{5, kHandler, 3, "x"}}}}),
             0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"a header alone", Hex("08 00 00 00 00 00 00 00")},
        {"a header length past the stored bytes", good},
        {"a header length below the header", good},
        {"an ANSI length of 0xFFFFFFFF",
         Hex("1D 00 00 00 00 00 00 00 00 00 00 00 06 01 00 00 00 03 0A 00 00 00 0C 00 09 FF FF FF FF")},
        {"a count past the bytes present", Hex("11 00 00 00 00 00 00 00 00 00 00 00 06 FF FF FF 7F")},
        {"a wrong tag", Hex("11 00 00 00 00 00 00 00 00 00 00 00 03 01 00 00 00")},
    };
    cases[2].bytes[0] = static_cast<uint8_t>(good.size() + 1);
    cases[3].bytes[0] = 4;
    // Cut at every byte, with the header's length cut too (a body that ends early) and kept (a header
    // that promises more than is stored).
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        cases.push_back({"cut, header kept", cut});
        if (n >= 8) {
            cut[0] = static_cast<uint8_t>(n);
            cases.push_back({"cut, header cut", cut});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" ") + std::to_string(c.bytes.size()));
        Put(c.bytes);
        TLegacyEventActionMap map;
        EXPECT_FALSE(Load(map));
        EXPECT_EQ(map.GetCount(), 0u);
        TLegacyCustomEventList list;
        EXPECT_FALSE(Load(list));
        EXPECT_EQ(list.GetCount(), 0u);
    }
    Put(good);
    TLegacyEventActionMap map;
    EXPECT_TRUE(Load(map));
}

TEST(LegacyRecords, IdItemsCompareByIdAndDescription) {
    TLegacyIdItem item(7, u"Door");
    item.Flag = true;
    TLegacyIdItem copy;
    copy.Assign(item);
    EXPECT_EQ(copy.Id, 7u);
    EXPECT_TRUE(copy.Flag);
    EXPECT_TRUE(copy.Equals(item));
    copy.Flag = false;  // the flag is not compared
    EXPECT_TRUE(copy.Equals(item));
    copy.Description = u"door";
    EXPECT_FALSE(copy.Equals(item));
    EXPECT_FALSE(TLegacyIdItem(8, u"Door").Equals(item));
    EXPECT_TRUE(TLegacyIdItem(1, nullptr).Equals(TLegacyIdItem(1, u"")));
}

TEST(LegacyRecords, RecordFieldsTimesResetAndEquality) {
    const TLegacyEventRecord blank;
    EXPECT_EQ(blank.GetClassId(), 75u);
    EXPECT_EQ(blank.GetId(), 0u);
    EXPECT_EQ(blank.GetGuid(), GUID_NULL);
    EXPECT_EQ(blank.GetTime().ticks, 0);

    // Notes are ANSI text, taken through the code page.
    TLegacyEventRecord record(3, kHandler, -2, "caf\xE9");
    EXPECT_EQ(record.GetId(), 3u);
    EXPECT_EQ(record.GetGuid(), kHandler);
    EXPECT_EQ(record.GetValue(), -2);
    EXPECT_EQ(std::u16string(record.GetNotes()), u"caf\u00e9");
    EXPECT_EQ(record.GetTime().ticks, 0);

    // Winter in central Europe: local time is an hour ahead of the stored UTC.
    ScopedTimeZone zone(kCentralEurope);
    const TDateTime utc(2024, 1, 15, 12, 0, 0);
    record.SetTime(utc);
    EXPECT_EQ(record.GetLocalTime().ticks, TDateTime(2024, 1, 15, 13, 0, 0).ticks);
    record.SetLocalTime(TDateTime(2024, 1, 15, 9, 30, 0));
    EXPECT_EQ(record.GetTime().ticks, TDateTime(2024, 1, 15, 8, 30, 0).ticks);

    TLegacyEventRecord copy;
    copy.Assign(record);
    EXPECT_TRUE(copy.Equals(record));
    copy.SetTime(utc);
    EXPECT_FALSE(copy.Equals(record)) << "the time is compared";
    copy.Assign(record);
    copy.SetValue(5);
    EXPECT_FALSE(copy.Equals(record));

    // Reset keeps the time and nothing else.
    record.Reset();
    EXPECT_EQ(record.GetId(), 0u);
    EXPECT_EQ(record.GetGuid(), GUID_NULL);
    EXPECT_EQ(record.GetValue(), 0);
    EXPECT_EQ(record.GetNotes().GetLength(), 0u);
    EXPECT_EQ(record.GetTime().ticks, TDateTime(2024, 1, 15, 8, 30, 0).ticks);

    // A null and an empty note are equal.
    TLegacyEventRecord empty(1, kHandler, 0, "");
    EXPECT_TRUE(empty.Equals(TLegacyEventRecord(1, kHandler, 0, nullptr)));

    // The record lists' class names its notes and id after the event.
    TLegacyActionRecord action(9, kHandler, 1, "n");
    action.SetEventId(0x40000002);
    action.SetEventNotes("event");
    EXPECT_EQ(action.GetId(), 0x40000002u);
    EXPECT_EQ(action.GetEventId(), 0x40000002u);
    EXPECT_EQ(Utf8(action.GetEventNotes()), "event");
}

TEST(LegacyRecords, RecordListsAppendAndRemove) {
    TLegacyRecordList list;
    EXPECT_EQ(list.CreateItem()->GetId(), 0x40000000u);
    const TLegacyEventRecord one(3, kHandler, 1, "one");
    list.AddRecord(one).SetTime(TDateTime(2024, 1, 1));
    list.AddRecord(4, GUID_NULL, 2, nullptr);
    list.AddRecord(one);
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[1].GetValue(), 2);

    // Only the first equal record goes; the time counts, so the stamped copy is not "one".
    EXPECT_TRUE(list.RemoveRecord(one));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0].GetTime().ticks, TDateTime(2024, 1, 1).ticks);
    EXPECT_EQ(list[1].GetId(), 4u);
    EXPECT_FALSE(list.RemoveRecord(one));
    EXPECT_FALSE(list.RemoveRecord(TLegacyEventRecord(4, GUID_NULL, 3, nullptr)));
    EXPECT_TRUE(list.RemoveRecord(TLegacyEventRecord(4, GUID_NULL, 2, "")));
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(LegacyRecords, MapByEventId) {
    constexpr uint32_t kEvent = 0x40000001;
    constexpr auto kActions = TLegacyRecordListKind::Actions;
    constexpr auto kSecond = TLegacyRecordListKind::Second;
    const TLegacyEventRecord one(3, kHandler, 1, "one");
    const TLegacyEventRecord two(4, kHandler, 2, "two");
    TLegacyEventActionMap map;

    // Getters and removers find nothing and change nothing.
    TLegacyRecordList out;
    out.AddRecord(two);
    EXPECT_EQ(map.FindEntry(kEvent), nullptr);
    EXPECT_FALSE(map.GetRecords(kEvent, kActions, out));
    EXPECT_EQ(out.GetCount(), 1u);
    EXPECT_EQ(map.GetRecordList(kEvent, kSecond), nullptr);
    EXPECT_FALSE(map.RemoveRecord(kEvent, kActions, one));
    EXPECT_FALSE(map.RemoveEntry(kEvent));
    EXPECT_EQ(map.GetCount(), 0u);

    // Adders and setters make the entry once.
    map.AddRecord(kEvent, kActions, one);
    map.AddRecord(kEvent, kActions, two);
    map.SetRecords(kEvent, kSecond, out);
    map.SetRecords(0x40000002, kSecond, out);
    ASSERT_EQ(map.GetCount(), 2u);
    TLegacyEventActionEntry* entry = map.FindEntry(kEvent);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Actions.GetCount(), 2u);
    EXPECT_EQ(entry->Second.GetCount(), 1u);
    EXPECT_EQ(map.GetRecordList(kEvent, kActions), &entry->Actions);

    // Copies out, not shares.
    ASSERT_TRUE(map.GetRecords(kEvent, kActions, out));
    ASSERT_EQ(out.GetCount(), 2u);
    out.AddRecord(one);
    EXPECT_EQ(entry->Actions.GetCount(), 2u);
    map.SetRecords(kEvent, kActions, out);
    EXPECT_EQ(entry->Actions.GetCount(), 3u);

    EXPECT_TRUE(map.RemoveRecord(kEvent, kActions, one));
    EXPECT_FALSE(map.RemoveRecord(kEvent, kSecond, one));
    ASSERT_EQ(entry->Actions.GetCount(), 2u);
    EXPECT_TRUE(entry->Actions[0].Equals(two));

    // What the helpers build streams as the stored form reads it back.
    TMemoryStream message(0x40);
    TTypedStream writer(message);
    ASSERT_TRUE(map.Stream(writer, true, 0));
    TMemoryStream again(message);
    TTypedStream reader(again);
    TLegacyEventActionMap read;
    ASSERT_TRUE(read.Stream(reader, false, 0));
    ASSERT_EQ(read.GetCount(), 2u);
    EXPECT_TRUE(read[0].Actions[1].Equals(one));
    EXPECT_EQ(read[1].EventId, 0x40000002u);

    EXPECT_TRUE(map.RemoveEntry(kEvent));
    EXPECT_EQ(map.FindEntry(kEvent), nullptr);
    EXPECT_EQ(map.GetCount(), 1u);
}

}  // namespace
