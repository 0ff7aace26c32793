/*
 * Tests the custom entry list against a fixed byte vector: writing two events produces it, reading
 * it into an action list replaces the earlier entries, and a cut stream throws and empties the
 * list. Also checks Assign, a null Add, RemoveAll, and that Equals looks only at Id and exact
 * Description.
 */
#include "entities/control/custom_entry.h"

#include <gtest/gtest.h>

#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"
#include "entities/control/custom_entry_list.h"

using namespace streamable_test;

namespace {

// Count 2; {Id 0x800001, not deleted, "ab"}; {Id 0x80000001, deleted, ""}.
const Bytes kTwoEntries =
    Hex("06 02 00 00 00 "
        "03 01 00 80 00 0C 00 0F 04 00 00 00 61 00 62 00 "
        "03 01 00 00 80 0C 01 0F 00 00 00 00");

// Builds the two entries the vector holds; the second has a null description, which streams the
// same as the empty one in the vector.
TCustomEventList TwoEvents() {
    TCustomEventList list(0);
    list.Add(std::make_unique<TCustomEvent>(0x800001, u"ab"));
    auto deleted = std::make_unique<TCustomEvent>(0x80000001, nullptr);
    deleted->Deleted = 1;
    list.Add(std::move(deleted));
    return list;
}

}  // namespace

TEST(CustomEntryList, StreamsAsTheGoldenVectorAndReadsBack) {
    const TCustomEventList list = TwoEvents();
    EXPECT_EQ(list.GetClassId(), 0u);
    EXPECT_EQ(Streamed(list, 1), kTwoEntries);

    TCustomActionList back(0);
    // A prior entry that the read must replace rather than keep, so a count of 2 afterwards shows
    // replacement.
    back.Add(std::make_unique<TCustomAction>(7, u"replaced"));
    ASSERT_TRUE(ReadInto(back, kTwoEntries));
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_TRUE(back[0].Equals(list[0]));
    EXPECT_EQ(back[1].Id, 0x80000001u);
    EXPECT_EQ(back[1].Deleted, 1);
}

TEST(CustomEntryList, CutStreamLeavesTheListEmptyAndThrows) {
    // Dropping the last three bytes ends the stream before the list is complete.
    Bytes cut(kTwoEntries.begin(), kTwoEntries.end() - 3);
    TCustomEventList list = TwoEvents();
    EXPECT_THROW(ReadInto(list, cut), TVexaException);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(CustomEntryList, AssignCopiesEveryFieldAndRemoveAllEmpties) {
    TCustomEventList copy(0);
    copy.Assign(TwoEvents());
    ASSERT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy[1].Deleted, 1);
    EXPECT_TRUE(copy[0].Description.Equals(u"ab"));
    EXPECT_FALSE(copy.Add(nullptr));
    copy.RemoveAll();
    EXPECT_EQ(copy.GetCount(), 0u);
}

TEST(CustomEntry, EqualsComparesIdAndExactDescriptionOnly) {
    struct Case {
        uint32_t id;
        const WCHAR* description;
        uint8_t deleted;
        bool equal;
    } cases[] = {
        {5, u"Door", 1, true},
        {6, u"Door", 0, false},
        {5, u"door", 0, false},
        {5, u"Door ", 0, false},
    };
    const TCustomEntry base(5, u"Door");
    for (const Case& c : cases) {
        TCustomEntry other(c.id, c.description);
        other.Deleted = c.deleted;
        // The id goes into the failure message to name the failing case.
        EXPECT_EQ(base.Equals(other), c.equal) << c.id;
    }
    EXPECT_TRUE(TCustomEntry(1, nullptr).Equals(TCustomEntry(1, u"")));
}
