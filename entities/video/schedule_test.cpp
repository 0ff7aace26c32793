// Schedule items and lists, and the compression the archiving settings choose by them.
#include <gtest/gtest.h>

#include <climits>

#include "core/vexa_exception.h"
#include "entities/video/archiving_settings.h"
#include "entities/video/schedule_list.h"
#include "entities/video/video_entities_test_support.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/time_test_support.h"

using namespace streamable_test;
using namespace device_test;

namespace {

// Splits the 64-bit tick count into a FILETIME, low 32 bits first, then high.
FILETIME FileTimeOf(const TDateTime& t) {
    const auto ticks = static_cast<uint64_t>(t.ticks);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The calendar clock held at now (UTC) in the zone tz.
class FrozenClock {
public:
    // The zone is set before the clock is faked, since members are built in declaration order.
    // Both are undone when the object leaves scope. IsActiveAt reads the current local date, so
    // every activity test needs one.
    FrozenClock(const char* tz, const TDateTime& now) : zone(tz), clock(FileTimeOf(now)) {}

private:
    ScopedTimeZone zone;
    test_clock::FakeSystemTime clock;
};

// Only the GUID, type and times are set. Weekly stays 0 and PonctualDate, archive mode and
// compression keep their defaults.
TScheduleItem Item(uint8_t periodType, TDateTime start, TDateTime stop, const GUID& guid = kItemGuid) {
    TScheduleItem item;
    item.Guid = guid;
    item.PeriodType = periodType;
    item.StartTime = start;
    item.StopTime = stop;
    return item;
}

// A second GUID, so that Overlaps does not refuse two items merely for sharing kItemGuid.
constexpr GUID kOtherGuid = {0x17E30000, 0x0077, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x78}};

}  // namespace

TEST(ScheduleItem, DefaultsAndGoldenStream) {
    const TScheduleItem item;
    EXPECT_EQ(item.GetClassId(), 77u);
    EXPECT_EQ(item.Guid, GUID_NULL);
    EXPECT_EQ(item.PeriodType, TScheduleItem::kDaily);
    EXPECT_EQ(item.ArchiveMode, 2);
    EXPECT_TRUE(item.Compression.Equals(CompressionPreset(5)));
    // This TimeOfDay yields a date-time with ticks, unlike the int helper inside
    // schedule_item.cpp. The bytes follow the field order of TScheduleItem::Stream.
    const Bytes golden = Join({Hex("08"), GuidBytes(GUID_NULL), Hex("07"), Ticks(TimeOfDay(8, 0).ticks),
                               Hex("07"), Ticks(TimeOfDay(16, 0).ticks), Hex("01 01  01 00  07"), Ticks(0),
                               Hex("01 02"), Streamed(CompressionPreset(5), 0)});
    EXPECT_EQ(Streamed(item, 0), golden);

    const TScheduleItem full = FullItem();
    TScheduleItem read;
    // StartTime is marked invalid first, to show that a read makes it valid again.
    read.StartTime.status = TTimeStatus::Invalid;
    ASSERT_TRUE(ReadInto(read, Streamed(full, 0)));
    EXPECT_EQ(read.StartTime.status, TTimeStatus::Valid);
    EXPECT_EQ(Streamed(read, 0), Streamed(full, 0));
}

TEST(ScheduleItem, LocalTimesOfDay) {
    ScopedTimeZone zone(kCentralEurope);
    TScheduleItem item;
    item.SetStartTimeLocal(TDateTime(2024, 7, 15, 8, 30, 15));
    item.SetStopTimeLocal(TDateTime(2024, 7, 15, 0, 10));
    // Converted on 2000-01-01, in winter time.
    EXPECT_EQ(item.StartTime, TDateTime(2000, 1, 1, 7, 30, 15));
    EXPECT_EQ(item.StopTime, TDateTime(1999, 12, 31, 23, 10));
    // Converting back uses the 2000-01-01 offset too, so each stored time returns to its local
    // hour and minute on that date.
    EXPECT_EQ(item.GetStartTimeLocal(), TDateTime(2000, 1, 1, 8, 30, 15));
    EXPECT_EQ(item.GetStopTimeLocal(), TDateTime(2000, 1, 1, 0, 10));
    item.PeriodType = TScheduleItem::kAlways;
    EXPECT_EQ(item.GetStartTimeLocal(), TDateTime(1601, 1, 1, 0, 0));
    EXPECT_EQ(item.GetStopTimeLocal(), TDateTime(1601, 1, 1, 23, 59));
}

TEST(ScheduleItem, IsActiveAtInUtc) {
    // In UTC0, stored times equal local times and no daylight shift applies, so each case reads
    // its bounds unchanged.
    FrozenClock clock("UTC0", TDateTime(2024, 6, 3, 12, 0));
    const TScheduleItem daily;  // 08:00 to 16:00
    TScheduleItem pastMidnight = Item(TScheduleItem::kDaily, TimeOfDay(22, 0), TimeOfDay(2, 0));
    TScheduleItem monday = daily;
    monday.PeriodType = TScheduleItem::kWeekly;
    monday.Weekly = 0x02;  // bit 1: weekday 2, Monday
    TScheduleItem oneDate = daily;
    oneDate.PeriodType = TScheduleItem::kOneDate;
    // Only the day of year of PonctualDate matters; its 13:00 has no effect.
    oneDate.PonctualDate = TDateTime(2024, 6, 1, 13, 0);
    TScheduleItem oneNight = pastMidnight;
    oneNight.PeriodType = TScheduleItem::kOneDate;
    oneNight.PonctualDate = TDateTime(2024, 6, 1);
    TScheduleItem always = daily;
    always.PeriodType = TScheduleItem::kAlways;
    TScheduleItem unknown = daily;
    // 4 is beyond kOneDate, so the item is never active.
    unknown.PeriodType = 4;

    struct Case {
        const char* name;
        const TScheduleItem* item;
        TDateTime t;
        bool active;
    };
    const Case cases[] = {
        {"daily at noon", &daily, TDateTime(2024, 6, 3, 12, 0), true},
        {"daily at its start", &daily, TDateTime(2024, 6, 3, 8, 0), true},
        {"daily a minute before", &daily, TDateTime(2024, 6, 3, 7, 59), false},
        {"daily at its stop", &daily, TDateTime(2024, 6, 3, 16, 0, 59), true},
        {"daily a minute after", &daily, TDateTime(2024, 6, 3, 16, 1), false},
        {"past midnight, late", &pastMidnight, TDateTime(2024, 6, 3, 23, 0), true},
        {"past midnight, early", &pastMidnight, TDateTime(2024, 6, 3, 2, 0), true},
        {"past midnight, after", &pastMidnight, TDateTime(2024, 6, 3, 2, 1), false},
        {"past midnight, before", &pastMidnight, TDateTime(2024, 6, 3, 21, 59), false},
        {"weekly on Monday", &monday, TDateTime(2024, 6, 3, 12, 0), true},
        {"weekly on Monday, out of hours", &monday, TDateTime(2024, 6, 3, 17, 0), false},
        {"weekly on Tuesday", &monday, TDateTime(2024, 6, 4, 12, 0), false},
        {"one date, on it", &oneDate, TDateTime(2024, 6, 1, 12, 0), true},
        {"one date, out of hours", &oneDate, TDateTime(2024, 6, 1, 17, 0), false},
        {"one date, the day after", &oneDate, TDateTime(2024, 6, 2, 12, 0), false},
        // Its end falls on the same UTC day: both ends of that one day count.
        {"one night, late", &oneNight, TDateTime(2024, 6, 1, 23, 0), true},
        {"one night, early", &oneNight, TDateTime(2024, 6, 1, 1, 0), true},
        {"one night, the day after", &oneNight, TDateTime(2024, 6, 2, 1, 0), false},
        {"always", &always, TDateTime(2024, 6, 3, 3, 0), true},
        {"period type 4", &unknown, TDateTime(2024, 6, 3, 12, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->IsActiveAt(c.t), c.active);
    }
}

TEST(ScheduleItem, OneDateEndingOnTheNextUtcDay) {
    // 18:00 to 20:00 local, five hours behind UTC: 23:00 to 01:00 UTC, ending the day after.
    FrozenClock clock("EST5", TDateTime(2024, 6, 1, 12, 0));
    TScheduleItem item;
    item.PeriodType = TScheduleItem::kOneDate;
    item.PonctualDate = TDateTime(2024, 6, 1);
    item.SetStartTimeLocal(TDateTime(2024, 6, 1, 18, 0));
    item.SetStopTimeLocal(TDateTime(2024, 6, 1, 20, 0));
    // The stop, 01:00 UTC on 2000-01-02, falls on a later day than local midnight (05:00 UTC on
    // 2000-01-01), so the item ends on June 2.
    EXPECT_EQ(item.GetEndDate(), TDateTime(2024, 6, 2));
    EXPECT_TRUE(item.IsActiveAt(TDateTime(2024, 6, 1, 23, 30)));
    EXPECT_TRUE(item.IsActiveAt(TDateTime(2024, 6, 2, 0, 30)));
    // June 1 00:30 lies in the early part of the range, which counts only on the end day.
    EXPECT_FALSE(item.IsActiveAt(TDateTime(2024, 6, 1, 0, 30)));
    EXPECT_FALSE(item.IsActiveAt(TDateTime(2024, 6, 2, 23, 30)));
    EXPECT_FALSE(item.IsActiveAt(TDateTime(2024, 6, 3, 0, 30)));
}

// Times of day kept in UTC of a winter date are moved by the daylight bias while today's local date is in
// summer time, and back; the wrap at midnight is judged on the hour as stored.
TEST(ScheduleItem, IsActiveAtAcrossBothDaylightSavingChanges) {
    struct Case {
        const char* name;
        TDateTime today;  // UTC
        TDateTime start, stop;
        TDateTime t;
        bool active;
    };
    // 08:00 to 16:00 local, stored in winter (07:00 to 15:00 UTC) and in summer (06:00 to 14:00 UTC).
    const TDateTime winterStart(2000, 1, 1, 7, 0), winterStop(2000, 1, 1, 15, 0);
    const TDateTime summerStart(2000, 7, 1, 6, 0), summerStop(2000, 7, 1, 14, 0);
    // On 2024-03-31 at 12:00 UTC, the local date is already in summer time, so winter-stored
    // 07:00–15:00 reads as 06:00–14:00. By 2024-10-27 at 12:00 UTC it is winter again.
    const Case cases[] = {
        {"winter, start", TDateTime(2024, 3, 30, 12, 0), winterStart, winterStop,
         TDateTime(2024, 3, 30, 7, 0), true},
        {"winter, before", TDateTime(2024, 3, 30, 12, 0), winterStart, winterStop,
         TDateTime(2024, 3, 30, 6, 59), false},
        {"winter, stop", TDateTime(2024, 3, 30, 12, 0), winterStart, winterStop,
         TDateTime(2024, 3, 30, 15, 0), true},
        {"spring change, start", TDateTime(2024, 3, 31, 12, 0), winterStart, winterStop,
         TDateTime(2024, 3, 31, 6, 0), true},
        {"spring change, stop", TDateTime(2024, 3, 31, 12, 0), winterStart, winterStop,
         TDateTime(2024, 3, 31, 14, 0), true},
        {"spring change, after", TDateTime(2024, 3, 31, 12, 0), winterStart, winterStop,
         TDateTime(2024, 3, 31, 14, 1), false},
        {"summer, before", TDateTime(2024, 10, 26, 12, 0), winterStart, winterStop,
         TDateTime(2024, 10, 26, 5, 59), false},
        {"summer, start", TDateTime(2024, 10, 26, 12, 0), winterStart, winterStop,
         TDateTime(2024, 10, 26, 6, 0), true},
        {"autumn change, start", TDateTime(2024, 10, 27, 12, 0), winterStart, winterStop,
         TDateTime(2024, 10, 27, 7, 0), true},
        {"autumn change, before", TDateTime(2024, 10, 27, 12, 0), winterStart, winterStop,
         TDateTime(2024, 10, 27, 6, 59), false},
        // Stored in summer, read in winter: moved the other way.
        {"summer times in winter, start", TDateTime(2024, 1, 15, 12, 0), summerStart, summerStop,
         TDateTime(2024, 1, 15, 7, 0), true},
        {"summer times in winter, before", TDateTime(2024, 1, 15, 12, 0), summerStart, summerStop,
         TDateTime(2024, 1, 15, 6, 30), false},
        {"summer times in summer", TDateTime(2024, 7, 15, 12, 0), summerStart, summerStop,
         TDateTime(2024, 7, 15, 6, 0), true},
        // 23:xx stored in summer becomes 00:xx in winter; 00:xx stored in winter becomes 23:xx in summer.
        {"wrap to midnight", TDateTime(2024, 1, 15, 12, 0), TDateTime(2000, 7, 1, 23, 30),
         TDateTime(2000, 7, 1, 23, 45), TDateTime(2024, 1, 15, 0, 40), true},
        {"wrap to 23", TDateTime(2024, 7, 15, 12, 0), TDateTime(2000, 1, 1, 0, 10),
         TDateTime(2000, 1, 1, 0, 20), TDateTime(2024, 7, 15, 23, 15), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock per case fixes that case's today; it is undone at the end of each pass.
        FrozenClock clock(kCentralEurope, c.today);
        const TScheduleItem item = Item(TScheduleItem::kDaily, c.start, c.stop);
        EXPECT_EQ(item.IsActiveAt(c.t), c.active);
    }
}

TEST(ScheduleItem, OverlapTable) {
    struct Range {
        int a1, a2, b1, b2;
        bool overlap;
    };
    const Range ranges[] = {
        {800, 1200, 1200, 1600, false},  // touching only
        {800, 1200, 1159, 1600, true},  {800, 1600, 1000, 1100, true}, {1000, 1100, 800, 1600, true},
        {2200, 200, 100, 300, true},    {100, 300, 2200, 200, true},   {2200, 200, 800, 1200, false},
        {800, 1200, 2200, 200, false},  {2300, 100, 2200, 200, true},  {2200, 200, 2330, 2345, true},
    };
    // For example, 2200–200 and 2330–2345: 2330 < 200 fails, but 2345 > 2200 holds, so they
    // overlap.
    for (const Range& r : ranges) {
        EXPECT_EQ(TScheduleItem::RangesOverlap(r.a1, r.a2, r.b1, r.b2), r.overlap)
            << r.a1 << "-" << r.a2 << " and " << r.b1 << "-" << r.b2;
    }

    const auto daily = [](int h1, int h2, const GUID& guid) {
        return Item(TScheduleItem::kDaily, TimeOfDay(h1, 0), TimeOfDay(h2, 0), guid);
    };
    // Copies item, applies change and returns the copy. The lambdas passed in capture nothing, so
    // they convert to the function pointer.
    const auto with = [](TScheduleItem item, void (*change)(TScheduleItem&)) {
        change(item);
        return item;
    };
    struct Case {
        const char* name;
        TScheduleItem a, b;
        bool overlap;
    };
    const Case cases[] = {
        {"past midnight", daily(22, 2, kItemGuid), daily(1, 3, kOtherGuid), true},
        {"touching", daily(8, 12, kItemGuid), daily(12, 16, kOtherGuid), false},
        {"one GUID", daily(8, 12, kItemGuid), daily(8, 12, kItemGuid), false},
        {"other period types", daily(8, 12, kItemGuid),
         with(daily(8, 12, kOtherGuid), [](TScheduleItem& i) { i.PeriodType = TScheduleItem::kWeekly; }),
         false},
        {"two always-items", with(daily(8, 9, kItemGuid), [](TScheduleItem& i) { i.PeriodType = 0; }),
         with(daily(12, 13, kOtherGuid), [](TScheduleItem& i) { i.PeriodType = 0; }), true},
        {"weekly, no common day",
         with(daily(8, 12, kItemGuid),
              [](TScheduleItem& i) {
                  // Weekdays 0x03 and 0x0C share no bit; 0x03 and 0x06 below share bit 1.
                  i.PeriodType = 2;
                  i.Weekly = 0x03;
              }),
         with(daily(8, 12, kOtherGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 2;
                  i.Weekly = 0x0C;
              }),
         false},
        {"weekly, a common day",
         with(daily(8, 12, kItemGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 2;
                  i.Weekly = 0x03;
              }),
         with(daily(10, 14, kOtherGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 2;
                  i.Weekly = 0x06;
              }),
         true},
        {"one date, other days",
         with(daily(8, 12, kItemGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 3;
                  i.PonctualDate = TDateTime(2024, 6, 1);
              }),
         with(daily(8, 12, kOtherGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 3;
                  i.PonctualDate = TDateTime(2024, 6, 2);
              }),
         false},
        {"one date, same day",
         with(daily(8, 12, kItemGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 3;
                  i.PonctualDate = TDateTime(2024, 6, 1);
              }),
         with(daily(11, 14, kOtherGuid),
              [](TScheduleItem& i) {
                  i.PeriodType = 3;
                  // Same day of year as the first item; the 09:00 on PonctualDate plays no part.
                  i.PonctualDate = TDateTime(2024, 6, 1, 9, 0);
              }),
         true},
        {"period type 4", with(daily(8, 12, kItemGuid), [](TScheduleItem& i) { i.PeriodType = 4; }),
         with(daily(8, 12, kOtherGuid), [](TScheduleItem& i) { i.PeriodType = 4; }), false},
    };
    // Each case is checked in both directions. It is also checked through a list holding only c.a,
    // where FindConflict must agree with Overlaps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.Overlaps(c.b), c.overlap);
        EXPECT_EQ(c.b.Overlaps(c.a), c.overlap);
        TScheduleList list;
        list.AddItem(c.a);
        EXPECT_EQ(list.FindConflict(c.b), c.overlap);
    }
}

TEST(ScheduleList, ActiveItemPriorityAndTies) {
    // Monday 2024-06-03 in UTC0: weekly items with bit 1 set apply, and times need no shift.
    FrozenClock clock("UTC0", TDateTime(2024, 6, 3, 12, 0));
    const TDateTime mondayNoon(2024, 6, 3, 12, 0);
    const TScheduleItem daily = Item(TScheduleItem::kDaily, TimeOfDay(8, 0), TimeOfDay(16, 0), kItemGuid);
    TScheduleItem weekly = Item(TScheduleItem::kWeekly, TimeOfDay(9, 0), TimeOfDay(13, 0), kOtherGuid);
    weekly.Weekly = 0x02;
    TScheduleItem secondWeekly = weekly;
    secondWeekly.Guid = kEncoderGuid;
    TScheduleItem otherDay = Item(TScheduleItem::kOneDate, TimeOfDay(0, 0), TimeOfDay(23, 59), kDeviceGuid);
    otherDay.PonctualDate = TDateTime(2024, 6, 4);

    TScheduleList list;
    EXPECT_EQ(list.FindActiveItem(mondayNoon), nullptr);
    list.AddItem(daily);
    // otherDay is on June 4, so on Monday it is inactive despite its greater type.
    list.AddItem(otherDay);  // inactive, though its period type is the greatest
    EXPECT_EQ(list.FindActiveItem(mondayNoon)->Guid, kItemGuid);
    list.AddItem(weekly);
    list.AddItem(secondWeekly);
    EXPECT_EQ(list.FindActiveItem(mondayNoon)->Guid, kOtherGuid);  // weekly over daily; the first of two
    // 14:00 is past the weekly stop of 13:00, so only the daily item is active.
    EXPECT_EQ(list.FindActiveItem(TDateTime(2024, 6, 3, 14, 0))->Guid, kItemGuid);
    // On Tuesday the weekly items' bit is not set. The one-date item, active all day, outranks the
    // daily item.
    EXPECT_EQ(list.FindActiveItem(TDateTime(2024, 6, 4, 12, 0))->Guid, kDeviceGuid);
    EXPECT_EQ(list.FindActiveItem(TDateTime(2024, 6, 3, 20, 0)), nullptr);

    EXPECT_EQ(list.FindItem(kOtherGuid)->PeriodType, TScheduleItem::kWeekly);
    EXPECT_EQ(list.FindItem(kGuidA), nullptr);
    EXPECT_FALSE(list.RemoveItem(kGuidA));
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_TRUE(list.RemoveItem(kOtherGuid));
    EXPECT_EQ(list.GetCount(), 3u);
    // With the first weekly item gone, the second one, which shares its type and times, governs
    // noon.
    EXPECT_EQ(list.FindActiveItem(mondayNoon)->Guid, kEncoderGuid);
}

TEST(ScheduleList, StreamCopiesAndHostileCounts) {
    TScheduleList list;
    EXPECT_EQ(list.GetClassId(), 83u);
    list.AddItem(FullItem());
    list.AddItem(TScheduleItem());
    const Bytes written = Streamed(list, 0);
    // The first five bytes hold the count, two.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 5), Hex("06 02 00 00 00"));
    TScheduleList read;
    read.AddItem(TScheduleItem());
    // The read replaces the list's own default item rather than appending to it.
    ASSERT_TRUE(ReadInto(read, written));
    EXPECT_EQ(Streamed(read, 0), written);
    const TScheduleList copy = list;
    EXPECT_EQ(Streamed(copy, 0), written);

    for (const Bytes& hostile :
         {Hex("06 FF FF FF 7F"), Join({Hex("06 FF FF FF 7F"), Streamed(FullItem(), 0)}),
          Bytes(written.begin(), written.end() - 1)}) {
        TScheduleList victim = list;
        // Unlike the PTZ maps, which keep their table, a list whose read fails ends up empty.
        EXPECT_THROW(ReadInto(victim, hostile), TVexaException);
        EXPECT_EQ(victim.GetCount(), 0u);
    }
}

TEST(ArchivingSettings, CompressionByScheduleAndConfiguration) {
    FrozenClock clock("UTC0", TDateTime(2024, 6, 3, 12, 0));
    const TDateTime noon(2024, 6, 3, 12, 0);
    TArchivingSettings settings;
    EXPECT_EQ(settings.GetClassId(), 68u);
    EXPECT_EQ(settings.VideoFileLen, 300u);
    EXPECT_EQ(settings.KeepFileFor, 5u);
    EXPECT_EQ(settings.MinFreeSpace, 500u);
    EXPECT_EQ(settings.BeginArchiveBuffer, 4000u);
    EXPECT_EQ(settings.EndArchiveBuffer, 10000u);
    EXPECT_TRUE(settings.EnableLifeTime && settings.SameAsViewing);
    EXPECT_TRUE(settings.MotionCompressionConfig.Equals(CompressionPreset(5)));
    // With no schedule items, no kind gets a compression, whatever useConfigured says.
    for (uint32_t kind : {0u, 1u, 2u, 3u}) EXPECT_FALSE(settings.GetCompressionAt(kind, noon, true)) << kind;

    TScheduleItem item;  // 08:00 to 16:00 every day
    item.Guid = kItemGuid;
    item.Compression = CompressionPreset(2);
    item.Compression.SetFormat(3);
    settings.ScheduleList.AddItem(item);
    settings.MotionCompressionConfig = FullCompression();
    settings.ManualCompressionConfig = CompressionPreset(8);
    settings.MotionCompression = true;
    const TArchivingSettings before = settings;

    struct Case {
        const char* name;
        uint32_t kind;
        bool manual, useConfigured;
        TVideoCompression expected;
    };
    TVideoCompression motionFormat3 = FullCompression();
    motionFormat3.SetFormat(3);
    TVideoCompression manualFormat3 = CompressionPreset(8);
    manualFormat3.SetFormat(3);
    // The cases show how the compression is chosen. Kind 2 takes the motion configuration while
    // MotionCompression is set. Kind 1 takes the manual configuration when ManualCompression or
    // useConfigured is true. Kinds 0 and 3 take the item's compression. Each configuration comes
    // back with the item's format 3.
    const Case cases[] = {
        {"motion, configured", 2, false, false, motionFormat3},
        {"manual, not configured", 1, false, false, item.Compression},
        {"manual, configured", 1, true, false, manualFormat3},
        {"manual, use configured", 1, false, true, manualFormat3},
        {"other kind", 3, true, true, item.Compression},
        {"kind 0", 0, true, true, item.Compression},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.ManualCompression = c.manual;
        const auto chosen = settings.GetCompressionAt(c.kind, noon, c.useConfigured);
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(chosen->Equals(c.expected));
    }
    settings.MotionCompression = false;
    // With MotionCompression off, kind 2 gets the item's compression unless useConfigured asks for
    // the motion configuration.
    EXPECT_TRUE(settings.GetCompressionAt(2, noon, false)->Equals(item.Compression));
    EXPECT_TRUE(settings.GetCompressionAt(2, noon, true)->Equals(motionFormat3));
    // At 20:00 no item is active, so nothing is chosen even with useConfigured.
    EXPECT_FALSE(settings.GetCompressionAt(2, TDateTime(2024, 6, 3, 20, 0), true));
    // The configured compressions keep their own format.
    EXPECT_TRUE(settings.MotionCompressionConfig.Equals(before.MotionCompressionConfig));
    EXPECT_TRUE(settings.ManualCompressionConfig.Equals(before.ManualCompressionConfig));
}
