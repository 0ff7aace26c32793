/*
 * Tests TEntityMap's replacement by GUID, key ordering, self-assignment, independent copies and
 * removal.
 */
#include "core/entity_map.h"

#include <gtest/gtest.h>

#include "core/entity.h"
#include "core/streamable_test_support.h"

using namespace streamable_test;

TEST(EntityMap, AddReplacesTheEntityStoredUnderTheSameGuid) {
    TEntityMap map;
    TEntity first(kGuidA);
    first.SetName(u"first");
    TEntity second(kGuidA);
    second.SetName(u"second");
    map.Add(first);
    TEntity* stored = map.Add(second);
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.Find(kGuidA), stored);
    EXPECT_TRUE(stored->GetName().Equals(u"second"));
    EXPECT_EQ(map.Find(kGuidB), nullptr);
}

TEST(EntityMap, KeyOrderCopiesAndRemoval) {
    TEntityMap map;
    map.Add(TEntity(kGuidB));
    map.Add(TEntity(kGuidA));
    map.Add(TEntity(kGuidC));
    std::vector<GUID> order;
    for (const auto& [guid, entity] : map) order.push_back(entity->GetGuid());
    // The order C, A, B is TGuid's key order for these constants, not the order of insertion.
    EXPECT_EQ(order, (std::vector<GUID>{kGuidC, kGuidA, kGuidB}));

    map = map;
    EXPECT_EQ(map.GetCount(), 3u);
    TEntityMap copy(map);
    // Each map holds its own clone, so the pointers differ.
    EXPECT_NE(copy.Find(kGuidA), map.Find(kGuidA));
    EXPECT_TRUE(map.Remove(kGuidA));
    EXPECT_FALSE(map.Remove(kGuidA));
    EXPECT_NE(copy.Find(kGuidA), nullptr);
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0u);
}
