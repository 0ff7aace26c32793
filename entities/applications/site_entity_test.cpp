/*
 * Tests the site level through shared support helpers. The checks cover the byte layout of its two
 * groups and their timestamps, the fixed running flag, the single event, and how each group merges
 * by timestamp.
 */
#include "entities/applications/site_entity.h"

#include <gtest/gtest.h>

#include "entities/applications/application_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace application_test;

namespace {

class SiteEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

TEST_F(SiteEntity, StreamsUsersThenAddressThenTheirTimestamps) {
    const TSiteEntity empty(kGuidA);
    EXPECT_EQ(empty.GetEntityType(), 7u);
    // A site with neither group present adds nothing to the base levels but its own
    // with-timestamps flag.
    EXPECT_EQ(Streamed(empty, 1), Join({LevelsBelow<TEntity>(empty, 1), Hex("0C 01")}));

    const TSiteEntity site = Full<TSiteEntity, FillSite>();
    // The length field 0x2A is a byte count: 21 characters of two bytes each, each written low
    // byte first.
    Bytes url = Hex("0F 2A 00 00 00");
    for (char c : std::string("https://site.invalid/")) url = Join({url, Bytes{uint8_t(c), 0}});
    // Values come before the flag, and the timestamps of User and SiteURL follow it in the same
    // order. With flags 0 the timestamps are left out and only the flag byte follows the values.
    EXPECT_EQ(Streamed(site, 1),
              Join({LevelsBelow<TEntity>(site, 1), Hex("06 01 00 00 00  08"), GuidBytes(kUserGuid), url,
                    Hex("0C 01  07"), Ticks(Stamp(120)), Hex("07"), Ticks(Stamp(121))}));
    EXPECT_EQ(Streamed(site, 0), Join({LevelsBelow<TEntity>(site, 0), Hex("06 01 00 00 00  08"),
                                       GuidBytes(kUserGuid), url, Hex("0C 00")}));
    ExpectTravelsWhole(site);
}

TEST_F(SiteEntity, UsersRunningAndEvents) {
    TSiteEntity site(kGuidA);
    site.SetIsRunning(0);
    EXPECT_EQ(site.GetIsRunning(), 1u);
    // Removing a user who was never added still succeeds and marks the group present.
    EXPECT_TRUE(site.RemoveUser(kGuidB));
    EXPECT_TRUE(site.GetFieldMask().HasUserField());
    site.AddUser(kGuidB);
    // The second AddUser of the same GUID leaves a single entry, which the count below checks.
    site.AddUser(kGuidB);
    EXPECT_EQ(site.GetUsers().GetCount(), 1u);
    EXPECT_TRUE(site.HasUser(kGuidB));
    EXPECT_TRUE(site.IsEventSupported(TSiteEntity::kEventId));
    // Only the exact id counts; the neighbouring ids on both sides are rejected.
    EXPECT_FALSE(site.IsEventSupported(TSiteEntity::kEventId - 1));
    EXPECT_FALSE(site.IsEventSupported(TSiteEntity::kEventId + 1));
    TEventList events;
    EXPECT_TRUE(site.EnumSupportedEvents(events));
    ASSERT_EQ(events.GetCount(), 1u);
    EXPECT_EQ(events[0].GetEventId(), TSiteEntity::kEventId);

    // Reconcile hands over the running flag as a site answers it (the reply here is a plain entity, which
    // answers its field).
    TSiteEntity other(kGuidA);
    other.SetIsRunning(0);
    other.SetIsRunningTimestamp(At(1));
    TSiteEntity mine(kGuidA);
    mine.SetIsRunning(0);
    mine.SetIsRunningTimestamp(At(2));
    TEntity reply(kGuidA);
    // Mine's running timestamp (2) is newer than other's (1), so mine replies. The reply gets 1
    // from the overridden GetIsRunning, not the 0 stored by SetIsRunning.
    EXPECT_EQ(mine.Reconcile(other, reply), kReconcileReply);
    EXPECT_EQ(reply.GetIsRunning(), 1u);
}

TEST_F(SiteEntity, MergeTable) {
    using E = TSiteEntity;
    // Each row gives a setter and checker for two variants, n 0 and 1, plus the group's timestamp
    // accessors. ExpectMergeTable uses them to check which variant survives a merge. Variant 0
    // holds two users and variant 1 one, so a merge element by element would not pass.
    static const TGroupCase<E> groups[] = {
        // A newer list replaces the whole older one, whatever it held.
        {"User", TFieldMask::kUserField,
         [](E& e, int n) {
             TGuidList users;
             users.Add(n ? kGuidB : kGuidA);
             if (!n) users.Add(kGuidC);
             e.SetUsers(users);
         },
         [](const E& e, int n) {
             return n ? e.GetUsers().GetCount() == 1 && e.HasUser(kGuidB)
                      : e.GetUsers().GetCount() == 2 && e.HasUser(kGuidA) && e.HasUser(kGuidC);
         },
         [](E& e, TDateTime t) { e.SetUserTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetUserTimestamp(); }},
        {"SiteURL", TFieldMask::kSiteURLField, [](E& e, int n) { e.SetSiteURL(n ? u"b" : u"a"); },
         [](const E& e, int n) { return e.GetSiteURL().Equals(n ? u"b" : u"a"); },
         [](E& e, TDateTime t) { e.SetSiteURLTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSiteURLTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
