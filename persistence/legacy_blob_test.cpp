#include "persistence/legacy_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entities/event2action_list.h"
#include "persistence/legacy_lists.h"
#include "persistence/legacy_name_table.h"
#include "persistence/upgrade_test_support.h"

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
    const TLegacyEventRecord& first = map[0].Actions[0];
    EXPECT_EQ(first.Id, 3u);
    EXPECT_EQ(first.Guid, kHandler);
    EXPECT_EQ(first.Value, -2);
    EXPECT_EQ(first.Time.ticks, 0x01D0000000000000);
    EXPECT_EQ(Utf8(first.Notes), "one");
    EXPECT_EQ(map[0].Actions[1].Notes.GetLength(), 0u);
    EXPECT_EQ(map[0].Second.GetCount(), 0u);
    EXPECT_EQ(map[1].Actions.GetCount(), 0u);
    ASSERT_EQ(map[1].Second.GetCount(), 1u);
    EXPECT_EQ(map[1].Second[0].Id, 9u);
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

}  // namespace
