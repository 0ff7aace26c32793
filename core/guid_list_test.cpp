/*
 * Tests cover the list's stream bytes, read replacement, Add's deduplication against Append and
 * Remove, the entity-GUID helpers, and reads with hostile counts.
 */
#include "core/guid_list.h"

#include <gtest/gtest.h>

#include "core/entity.h"
#include "core/entity_list.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

TEST(GuidList, StreamsCountThenGuids) {
    TGuidList list;
    list.Add(kGuidA);
    // Tag 06 and the count 1 as four little-endian bytes, then tag 08 and the 16 GUID bytes.
    EXPECT_EQ(Streamed(list, 0), Join({Hex("06 01 00 00 00 08"), GuidBytes(kGuidA)}));

    TGuidList read;
    read.Add(kGuidC);
    // The list held kGuidC; after the read it holds exactly the two streamed copies of kGuidB.
    EXPECT_TRUE(
        ReadInto(read, Join({Hex("06 02 00 00 00 08"), GuidBytes(kGuidB), Hex("08"), GuidBytes(kGuidB)})));
    ASSERT_EQ(read.GetCount(), 2u);  // replaced, and a read keeps duplicates
    EXPECT_EQ(read[0], kGuidB);
    EXPECT_EQ(read[1], kGuidB);
}

TEST(GuidList, AddKeepsOneOfEachAndRemoveDropsEveryCopy) {
    TGuidList list;
    EXPECT_EQ(list.Add(kGuidA), kGuidA);
    list.Add(kGuidA);
    EXPECT_EQ(list.GetCount(), 1u);
    list.Add(kGuidB);
    // Appending the list to itself doubles A, B into A, B, A, B.
    list.Append(list);
    EXPECT_EQ(list.GetCount(), 4u);
    // Both copies of A go, leaving the two copies of B.
    EXPECT_TRUE(list.Remove(kGuidA));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_FALSE(list.Remove(kGuidA));
    EXPECT_FALSE(list.Contains(kGuidA));
    EXPECT_TRUE(list.Contains(kGuidB));

    // Self-assignment hits the guard and keeps both entries.
    list = list;
    EXPECT_EQ(list.GetCount(), 2u);
    TGuidList copy(list);
    EXPECT_EQ(copy.GetCount(), 2u);
}

TEST(GuidList, EntityGuidsAreAppendedWithDuplicates) {
    TEntityList entities;
    entities.Add(TEntity(kGuidA));
    entities.Add(TEntity(kGuidA));
    TGuidList list;
    list.Add(kGuidC);
    // AppendEntityGuids does not deduplicate, so C plus two A entries makes three.
    list.AppendEntityGuids(entities);
    EXPECT_EQ(list.GetCount(), 3u);
    list.AssignEntityGuids(entities);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0], kGuidA);
}

TEST(GuidList, HostileCountStopsAtTheFirstMissingGuidAndLeavesTheListEmpty) {
    TGuidList list;
    list.Add(kGuidC);
    // The count claims 0x7FFFFFFF GUIDs but only one follows; the read of the second throws, and
    // the catch leaves the list empty.
    const Bytes hostile = Join({Hex("06 FF FF FF 7F 08"), GuidBytes(kGuidA)});
    EXPECT_THROW(ReadInto(list, hostile), TVexaException);
    EXPECT_EQ(list.GetCount(), 0u);

    // The count 0x80000000 is negative as an int32, so no GUIDs are read and the read succeeds.
    EXPECT_TRUE(ReadInto(list, Hex("06 00 00 00 80")));  // negative: nothing
    EXPECT_EQ(list.GetCount(), 0u);
}
