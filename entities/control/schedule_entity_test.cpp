/*
 * Checks the schedule entity in three parts. A table of CoversTime cases covers each type,
 * wrapping past midnight, rounding below the second and the weekday bits. The stream form is
 * checked with and without the coverage group, which carries the level's flag. The merge behaviour
 * of the info and coverage groups runs through the shared merge-table check.
 */
#include "entities/control/schedule_entity.h"

#include <gtest/gtest.h>

#include "entities/applications/application_entities_test_support.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace control_test;
using application_test::LevelsBelow;

namespace {

using E = TScheduleEntity;

class ScheduleEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Fixes the year and month so each case gives only a day and a time. Day 3 is a Sunday, 5 a
// Tuesday and 9 a Saturday. For every type but 3, only the times of day of start and end matter,
// so their day is arbitrary.
TDateTime T(int day, int hour, int minute, int second = 0, int millisecond = 0) {
    return TDateTime(2024, 3, day, hour, minute, second, millisecond);
}

}  // namespace

// 2024-03-04 is a Monday; day bits run from Sunday (0x01) to Saturday (0x40).
TEST_F(ScheduleEntity, CoverageTable) {
    struct Case {
        const char* name;
        uint32_t type;
        uint8_t days;
        TDateTime start, end, at;
        bool covered;
    };
    // Worked cases. At 10:00:00.999 the time rounds down to 10:00:00, which equals both bounds and
    // is included under type 3. A start at 08:00:00.900 rounds to 08:00:00, so 08:00:00.000 is
    // covered. An end at 09:00:00.100 rounds to 09:00:00, so 09:00:00.050 hits the excluded end.
    // With only Monday's bit (0x02), Tuesday at 05:00 is not covered even though the night began
    // on Monday.
    const Case cases[] = {
        {"type 0 always", 0, 0, T(4, 9, 0), T(4, 9, 0), T(20, 3, 0), true},
        {"type 2 without days never", 2, 0, T(4, 0, 0), T(4, 23, 59), T(4, 12, 0), false},
        {"over midnight: late", 1, 0, T(4, 22, 0), T(4, 6, 0), T(9, 23, 0), true},
        {"over midnight: just before the end", 1, 0, T(4, 22, 0), T(4, 6, 0), T(9, 5, 59, 59), true},
        {"over midnight: the end excluded", 1, 0, T(4, 22, 0), T(4, 6, 0), T(9, 6, 0), false},
        {"over midnight: noon", 1, 0, T(4, 22, 0), T(4, 6, 0), T(9, 12, 0), false},
        {"over midnight: the start included", 1, 0, T(4, 22, 0), T(4, 6, 0), T(9, 22, 0), true},
        {"start equal to end: nothing", 1, 0, T(4, 10, 0), T(4, 10, 0), T(4, 10, 0), false},
        {"one date, start equal to end: that second", 3, 0, T(4, 10, 0), T(4, 10, 0), T(4, 10, 0, 0, 999),
         true},
        {"one date: the next second", 3, 0, T(4, 10, 0), T(4, 10, 0), T(4, 10, 0, 1), false},
        {"one date: the end included", 3, 0, T(4, 8, 0), T(4, 17, 0), T(4, 17, 0), true},
        {"one date: another day", 3, 0, T(4, 8, 0), T(4, 17, 0), T(5, 12, 0), false},
        {"below the second: start rounds down", 1, 0, T(4, 8, 0, 0, 900), T(4, 9, 0, 0, 100),
         T(7, 8, 0, 0, 0), true},
        {"below the second: end rounds down", 1, 0, T(4, 8, 0, 0, 900), T(4, 9, 0, 0, 100), T(7, 9, 0, 0, 50),
         false},
        {"weekdays: Monday", 2, 0x3E, T(1, 8, 0), T(1, 17, 0), T(4, 12, 0), true},
        {"weekdays: Sunday", 2, 0x3E, T(1, 8, 0), T(1, 17, 0), T(3, 12, 0), false},
        {"weekdays: Saturday", 2, 0x3E, T(1, 8, 0), T(1, 17, 0), T(9, 12, 0), false},
        {"Sunday's bit", 2, 0x01, T(1, 8, 0), T(1, 17, 0), T(3, 12, 0), true},
        {"weekday over midnight: the day of the moment decides", 2, 0x02, T(1, 22, 0), T(1, 6, 0), T(5, 5, 0),
         false},
        {"weekday over midnight: its own night", 2, 0x02, T(1, 22, 0), T(1, 6, 0), T(4, 23, 0), true},
    };
    // Each case starts from a fresh entity and sets all four coverage members, so the
    // constructor's start and end never leak into a result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E schedule(kDeviceGuid);
        schedule.SetScheduleType(c.type);
        schedule.SetScheduleDayIndex(c.days);
        schedule.SetScheduleStart(c.start);
        schedule.SetScheduleEnd(c.end);
        EXPECT_EQ(schedule.CoversTime(c.at), c.covered);
    }

    const E fresh(kDeviceGuid);
    EXPECT_EQ(fresh.GetScheduleType(), 2u);
    EXPECT_EQ(fresh.GetScheduleDayIndex(), 0);
    // Type 2 with no weekday bits rejects any moment, so this holds whatever the clock reads.
    EXPECT_FALSE(fresh.CoversTime(TDateTime::NowUtc()));
    EXPECT_EQ(fresh.GetFieldMask().GetValue() >> 16, 0u);
}

TEST_F(ScheduleEntity, TheFlagTravelsWithTheCoverageGroupOnly) {
    const E full = Full<E, FillSchedule>();
    // Coverage bytes: ScheduleType 2 under tag 6, the day bits 0x3E under tag 1, then a start of
    // 22:00 and an end of 06:30 on day 4, each as ticks behind 07.
    const Bytes coverage = Join(
        {Hex("06 02 00 00 00  01 3E  07"), Ticks(T(4, 22, 0).ticks), Hex("07"), Ticks(T(4, 6, 30).ticks)});
    // The camera slot holds kEncoderA and the tile is 4.
    const Bytes info = Join({Hex("08"), GuidBytes(kScript), Hex("08"), GuidBytes(kMonitorA), Hex("08"),
                             GuidBytes(kEncoderA), Hex("08"), GuidBytes(kUser), Hex("03 04 00 00 00")});
    // Under flags 1: flag 01, coverage, its timestamp (331), then info and its timestamp (330).
    EXPECT_EQ(Streamed(full, 1), Join({LevelsBelow<TEntity>(full, 1), Hex("0C 01"), coverage, Hex("07"),
                                       Ticks(Stamp(331)), info, Hex("07"), Ticks(Stamp(330))}));
    // Under flags 0 the flag byte is still written, as 00, because coverage is present; no
    // timestamps follow.
    EXPECT_EQ(Streamed(full, 0), Join({LevelsBelow<TEntity>(full, 0), Hex("0C 00"), coverage, info}));
    ExpectTravelsWhole(full);

    // Without the coverage group no flag travels: the writer's flags decide on the info group's timestamp,
    // and a reader goes by the base entity's flag.
    E infoOnly = full;
    // Clears only the presence bit; the coverage values stay in the copy but are no longer
    // written.
    infoOnly.GetFieldMask().SetScheduleCoverageField(false);
    const Bytes withStamp = Join({LevelsBelow<TEntity>(infoOnly, 1), info, Hex("07"), Ticks(Stamp(330))});
    EXPECT_EQ(Streamed(infoOnly, 1), withStamp);
    EXPECT_EQ(Streamed(infoOnly, 0), Join({LevelsBelow<TEntity>(infoOnly, 0), info}));
    E read(GUID_NULL);
    EXPECT_TRUE(ReadWithFlags(read, withStamp, 1));
    EXPECT_EQ(read.GetScheduleInfoTimestamp().ticks, Stamp(330));
    EXPECT_EQ(read.GetScheduleTile(), 4u);
    E readWithout(GUID_NULL);
    // Handed flags 0, the reader still takes timestamp 330, because the base entity's flag in the
    // stream decides.
    EXPECT_TRUE(ReadWithFlags(readWithout, withStamp, 0));
    EXPECT_EQ(readWithout.GetScheduleInfoTimestamp().ticks, Stamp(330));
    ExpectTravelsWhole(infoOnly);
}

TEST_F(ScheduleEntity, MergeTable) {
    // The coverage row changes all four members together: type 1 against 3, dates a day apart, and
    // different day bits. A partial copy of the struct would therefore fail the check.
    static const TGroupCase<E> groups[] = {
        {"info", TFieldMask::kScheduleInfoField,
         [](E& e, int n) {
             e.SetScheduleScriptGuid(n ? kGuidB : kGuidA);
             e.SetScheduleTile(n);
         },
         [](const E& e, int n) {
             return e.GetScheduleScriptGuid() == (n ? kGuidB : kGuidA) && e.GetScheduleTile() == uint32_t(n);
         },
         [](E& e, TDateTime t) { e.SetScheduleInfoTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetScheduleInfoTimestamp(); }},
        {"coverage", TFieldMask::kScheduleCoverageField,
         [](E& e, int n) {
             e.SetScheduleType(n ? 3 : 1);
             e.SetScheduleStart(T(4 + n, 1, 0));
             e.SetScheduleEnd(T(4 + n, 2, 0));
             e.SetScheduleDayIndex(n);
         },
         [](const E& e, int n) {
             return e.GetScheduleType() == (n ? 3u : 1u) && e.GetScheduleStart() == T(4 + n, 1, 0) &&
                    e.GetScheduleEnd() == T(4 + n, 2, 0) && e.GetScheduleDayIndex() == n;
         },
         [](E& e, TDateTime t) { e.SetScheduleCoverageTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetScheduleCoverageTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
