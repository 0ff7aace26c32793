// The archive schedule entity: its item always carries the entity's GUID, and whether it is running.
#include "entities/video/archive_schedule_entity.h"

#include <gtest/gtest.h>

#include "entities/entity_classes.h"
#include "entities/video/video_entities_test_support.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/time_test_support.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class ArchiveScheduleEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Splits the 64-bit ticks into the low and high 32-bit halves of a FILETIME for the fake clock.
FILETIME FileTimeOf(const TDateTime& t) {
    const auto ticks = static_cast<uint64_t>(t.ticks);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The expected bytes of the levels below this one: a plain TEntity holding the same data.
Bytes HeaderLevel(const TArchiveScheduleEntity& entity, uint32_t flags) {
    TEntity lower(entity.GetGuid());
    lower.CopyFrom(entity, false);
    // The mask is copied as well, so the base level writes the same presence bits as the schedule.
    lower.GetFieldMask() = entity.GetFieldMask();
    return Streamed(lower, flags);
}

}  // namespace

TEST_F(ArchiveScheduleEntity, NewScheduleFullGoldenStreamAndCasts) {
    TArchiveScheduleEntity fresh(kGuidA);
    EXPECT_EQ(fresh.GetClassId(), kClassArchiveScheduleEntity);
    EXPECT_EQ(fresh.GetEntityType(), 14u);
    EXPECT_EQ(fresh.GetScheduleList().Guid, kGuidA);
    EXPECT_EQ(fresh.GetScheduleList().PeriodType, TScheduleItem::kDaily);
    // No bits above the low 16 are set in the fresh mask, and the item defaults to daily.
    EXPECT_EQ(fresh.GetFieldMask().GetValue() >> 16, 0u);
    void* out = nullptr;
    EXPECT_TRUE(fresh.CastTo(kClassArchiveScheduleEntity, &out));
    EXPECT_TRUE(fresh.CastTo(kClassEntity, &out));
    // Only this class and the classes below it succeed; a device entity is not part of this chain.
    EXPECT_FALSE(fresh.CastTo(kClassDeviceEntity, &out));
    EXPECT_FALSE(fresh.IsEventSupported(0));
    EXPECT_FALSE(fresh.IsActionSupported(0));

    const TArchiveScheduleEntity schedule = Full<TArchiveScheduleEntity, FillArchiveSchedule>();
    EXPECT_EQ(schedule.GetScheduleList().Guid, kDeviceGuid);  // the setter gave it the entity's GUID
    // Expected: the base levels, the item written with flags 0, the encoder list as a count and
    // its two GUIDs, this level's with-timestamps flag, then both timestamps in the stream form's
    // order.
    EXPECT_EQ(Streamed(schedule, 1),
              Join({HeaderLevel(schedule, 1), Streamed(schedule.GetScheduleList(), 0),
                    Hex("06 02 00 00 00  08"), GuidBytes(kDecoderGuid), Hex("08"), GuidBytes(kEncoderGuid),
                    Hex("0C 01  07"), Ticks(Stamp(130)), Hex("07"), Ticks(Stamp(131))}));
    ExpectTravelsWhole(schedule);
}

TEST_F(ArchiveScheduleEntity, CopiedItemsTakeTheReceiversGuid) {
    TArchiveScheduleEntity source(kGuidA);
    source.SetScheduleList(FullItem(kGuidA));
    source.SetScheduleListTimestamp(At(5));
    TArchiveScheduleEntity copy(kGuidB);
    // The copy keeps the source item's contents (Weekly 0x3E) but carries its own GUID B.
    EXPECT_TRUE(copy.CopyFrom(source, false));
    EXPECT_EQ(copy.GetScheduleList().Guid, kGuidB);
    EXPECT_EQ(copy.GetScheduleList().Weekly, 0x3E);

    // Either direction of Reconcile.
    TArchiveScheduleEntity older(kGuidC);
    // Older, stamped at 1, takes the source's newer item through Reconcile but keeps its own GUID
    // C; nothing needs a reply.
    older.SetScheduleList(TScheduleItem());
    older.SetScheduleListTimestamp(At(1));
    TArchiveScheduleEntity reply(kGuidB);
    EXPECT_EQ(older.Reconcile(source, reply), kReconcileNothing);
    EXPECT_EQ(older.GetScheduleList().Guid, kGuidC);
    EXPECT_EQ(older.GetScheduleList().Weekly, 0x3E);
    // A fresh entity has none of this level's groups, so there is nothing to merge or answer.
    EXPECT_EQ(source.Reconcile(TArchiveScheduleEntity(kGuidC), reply), kReconcileNothing);
    TArchiveScheduleEntity stale(kGuidC);
    // Stale has the item present with a zero timestamp, so the source is newer. The reply receives
    // the source's item under the reply's GUID B, and the source itself keeps A.
    stale.SetScheduleList(TScheduleItem());
    EXPECT_EQ(source.Reconcile(stale, reply), kReconcileReply);
    EXPECT_EQ(reply.GetScheduleList().Guid, kGuidB);
    EXPECT_EQ(reply.GetScheduleList().Weekly, 0x3E);
    EXPECT_EQ(source.GetScheduleList().Guid, kGuidA);
}

TEST_F(ArchiveScheduleEntity, RunningUntilTheEndOfAOneDateSchedule) {
    struct Case {
        const char* name;
        const char* tz;
        uint8_t periodType;
        TDateTime now;  // UTC
        bool running;
    };
    // One date, 2024-06-01, 08:00 to 18:30 as stored.
    const Case cases[] = {
        {"daily", "UTC0", TScheduleItem::kDaily, TDateTime(2030, 1, 1), true},
        {"weekly", "UTC0", TScheduleItem::kWeekly, TDateTime(2030, 1, 1), true},
        {"always", "UTC0", TScheduleItem::kAlways, TDateTime(2030, 1, 1), true},
        {"before its day", "UTC0", TScheduleItem::kOneDate, TDateTime(2024, 5, 1), true},
        {"at its end", "UTC0", TScheduleItem::kOneDate, TDateTime(2024, 6, 1, 18, 30, 59), true},
        {"a minute after", "UTC0", TScheduleItem::kOneDate, TDateTime(2024, 6, 1, 18, 31), false},
        {"years after", "UTC0", TScheduleItem::kOneDate, TDateTime(2030, 1, 1), false},
        // Stored in winter time, judged in summer: the end moves an hour earlier.
        {"summer, before the moved end", kCentralEurope, TScheduleItem::kOneDate,
         TDateTime(2024, 6, 1, 17, 30), true},
        {"summer, after the moved end", kCentralEurope, TScheduleItem::kOneDate,
         TDateTime(2024, 6, 1, 17, 31), false},
    };
    // Each case sets the time zone and fixes the clock, so NowUtc returns the case's moment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone zone(c.tz);
        test_clock::FakeSystemTime clock(FileTimeOf(c.now));
        TArchiveScheduleEntity schedule(kGuidA);
        TScheduleItem item;
        // Only kOneDate can stop running; the other period types report 1 even years after the
        // date.
        item.PeriodType = c.periodType;
        item.PonctualDate = TDateTime(2024, 6, 1);
        item.StopTime = TimeOfDay(18, 30);
        schedule.SetScheduleList(item);
        EXPECT_EQ(schedule.GetIsRunning(), c.running ? 1u : 0u);
    }
}

TEST_F(ArchiveScheduleEntity, MergeTable) {
    using E = TArchiveScheduleEntity;
    // Each row gives the group's mask bit, a setter and a check keyed by a number, and the
    // timestamp's setter and getter for ExpectMergeTable.
    static const TGroupCase<E> groups[] = {
        {"ScheduleList", TFieldMask::kScheduleListField,
         [](E& e, int n) {
             TScheduleItem item;
             item.ArchiveMode = uint8_t(n);
             e.SetScheduleList(item);
         },
         [](const E& e, int n) {
             // The GUID check demands kDeviceGuid, so every item merged into an entity must have
             // taken that entity's GUID.
             return e.GetScheduleList().ArchiveMode == n && e.GetScheduleList().Guid == kDeviceGuid;
         },
         [](E& e, TDateTime t) { e.SetScheduleListTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetScheduleListTimestamp(); }},
        {"EncoderList", TFieldMask::kEncoderListField,
         [](E& e, int n) {
             TGuidList encoders;
             // n chooses between two GUIDs, so the check can tell which side's list won.
             encoders.Add(n ? kGuidB : kGuidA);
             e.SetEncoderList(encoders);
         },
         [](const E& e, int n) {
             return e.GetEncoderList().GetCount() == 1 && e.GetEncoderList()[0] == (n ? kGuidB : kGuidA);
         },
         [](E& e, TDateTime t) { e.SetEncoderListTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetEncoderListTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
