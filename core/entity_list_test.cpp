/*
 * Tests TEntityList against byte-exact golden streams, against read failures, and against its
 * clone-owning add, remove and copy rules, using the streamable_test helpers.
 */
#include "core/entity_list.h"

#include <gtest/gtest.h>

#include "core/entity.h"
#include "core/object_factory.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

TEST(EntityList, EmptyListWithFlagStreamsAsTheGoldenVector) {
    TEntityList list;
    // An empty list writes only the flag 1 and a zero count.
    EXPECT_EQ(Streamed(list, 1), Hex("0C 01 06 00 00 00 00"));
}

TEST(EntityList, StreamsMarshalledEntitiesAndReadsThemBack) {
    TEntity a(kGuidA, 6);
    a.SetName(u"a");
    TEntityList list;
    ASSERT_NE(list.Add(a), nullptr);
    list.Add(TEntity(kGuidB));
    const Bytes written = Streamed(list, 1);
    EXPECT_EQ(written, Join({Hex("0C 01 06 02 00 00 00"), Marshalled(a, 1), Marshalled(TEntity(kGuidB), 1)}));

    TEntityList read;
    // A pre-existing entry checks that reading replaces the list: the count is 2 afterwards, not
    // 3.
    read.Add(TEntity(kGuidC));
    EXPECT_TRUE(ReadInto(read, written));
    ASSERT_EQ(read.GetCount(), 2u);
    EXPECT_EQ(read.GetTimestampFlag(), 1);
    EXPECT_TRUE(read[0].HeaderEquals(a));
    EXPECT_EQ(read[1].GetGuid(), kGuidB);
}

TEST(EntityList, AnEntityThatCannotBeReadEndsTheReadAndReleasesWhatWasBuilt) {
    const Bytes good = Marshalled(TEntity(kGuidA), 0);
    // Each payload starts validly and then fails. Both the pre-added kGuidC entity and any
    // entities read before the failure must be gone afterwards.
    const Bytes cases[] = {
        Join({Hex("0C 00 06 FF FF FF 7F"), good}),                            // hostile count
        Join({Hex("0C 00 06 03 00 00 00"), good, Hex("4F 01 02 01"), good}),  // a wrong stamp in the middle
        Join({Hex("0C 00 06 02 00 00 00"), good, Hex("4F 01 02 00 03 25 00 00 00")}),  // an unknown class
    };
    for (const Bytes& payload : cases) {
        TEntityList list;
        list.Add(TEntity(kGuidC));
        // The failure reaches the caller as TVexaException, thrown through
        // TTypedStream::ThrowUnreadable or by the stream itself.
        EXPECT_THROW(ReadInto(list, payload), TVexaException);
        EXPECT_EQ(list.GetCount(), 0u);
    }
}

TEST(EntityList, AddClonesRemoveAndAssignment) {
    TEntity original(kGuidA);
    TEntityList list;
    TEntity* stored = list.Add(original);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &original);
    list.Add(TEntity(kGuidB));
    // Appending to itself clones the two entries once, giving 4.
    list.Append(list);
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.Remove(0), 3u);
    // Position 7 is out of range, so the count stays 3.
    EXPECT_EQ(list.Remove(7), 3u);
    EXPECT_EQ(list[0].GetGuid(), kGuidB);

    list = list;
    EXPECT_EQ(list.GetCount(), 3u);
    TEntityList copy(list);
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_NE(&copy[0], &list[0]);
    list.Clear();
    // The copy owns its own clones, so clearing the source leaves them intact.
    EXPECT_EQ(copy[2].GetGuid(), kGuidB);
}
