// The application's status values and the archiver's disk statistics: stream forms, equality, hostile
// counts and the space figures.
#include <gtest/gtest.h>

#include <limits>

#include "core/vexa_exception.h"
#include "entities/applications/application_entities_test_support.h"

using namespace streamable_test;
using namespace application_test;

namespace {

// The count element of a list of n records.
Bytes Count(int32_t n) {
    // Puts the one-byte count tag before the four bytes of n as they lie in memory, so a message
    // can declare any count, whatever number of records actually follows.
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    return Join({Hex("06"), Bytes(p, p + 4)});
}

}  // namespace

// Each case streams a default-built value, or one with a few chosen fields, and compares it with a
// fixed byte form. Any change of field order, tag or default therefore shows up here.
TEST(ApplicationStatus, DefaultGoldenBytes) {
    struct Case {
        const char* name;
        Bytes streamed;
        Bytes expected;
    };
    const Case cases[] = {
        // Occurence 1, Days 1, LogType 0, VerifyData, Restrict, Type 1, ArchivePlayer, one hour, no encoders.
        {"backup schedule", ValueBytes(TBackupSchedule()),
         Hex("06 01 00 00 00  06 01 00 00 00  06 00 00 00 00  0C 00  0C 00  06 01 00 00 00  0C 00"
             "  07 00 68 C4 61 08 00 00 00  06 00 00 00 00")},
        {"backup status", ValueBytes(TBackupStatus()),
         Join({Hex("10 00 00 00 00 00 00 00 00  03 00 00 00 00  06 FF FF FF FF  0C 00"),
               Hex("07 00 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00 00"
                   "  07 00 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00 00")})},
        {"monitor screen pattern", ValueBytes(TMonitorScreenPattern()),
         Join({Hex("08"), GuidBytes(GUID_NULL), Hex("08"), GuidBytes(GUID_NULL),
               Hex("03 00 00 00 00  03 00 00 00 00  03 00 00 00 00")})},
        {"network", ValueBytes(TAppNetwork{0x0100007F, 0x1389}), Hex("03 7F 00 00 01  02 89 13")},
        {"script and keyboard status", ValueBytes(TVMStats()),
         Hex("07 00 00 00 00 00 00 00 00  06 00 00 00 00  06 00 00 00 00")},
        {"archiver statistics", ValueBytes(TArchiverStats()),
         Hex("06 00 00 00 00  06 00 00 00 00  06 00 00 00 00  06 00 00 00 00  03 00 00 00 00"
             "  07 00 00 00 00 00 00 00 00  06 00 00 00 00  07 00 00 00 00 00 00 00 00"
             "  07 00 00 00 00 00 00 00 00  07 00 00 00 00 00 00 00 00")},
        // Name, used, free, minimum, Writable, Local (true by default), Current.
        {"disk", ValueBytes(Disk(u"D", 1, 2, 3, true)),
         Hex("0F 02 00 00 00 44 00  10 01 00 00 00 00 00 00 00  10 02 00 00 00 00 00 00 00"
             "  10 03 00 00 00 00 00 00 00  0C 01  0C 01  0C 00")},
    };
    // SCOPED_TRACE attaches the case name to a failure, so the report says whose bytes differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.streamed, c.expected);
    }
}

// Each value is filled in every field, written, and read back into a default-built object.
// Equality then shows that every field survives the round trip.
TEST(ApplicationStatus, FullValuesReadBackEqual) {
    TBackupSchedule schedule;
    EXPECT_TRUE(ReadValue(schedule, ValueBytes(FullSchedule())));
    EXPECT_EQ(schedule, FullSchedule());
    TBackupStatus status;
    EXPECT_TRUE(ReadValue(status, ValueBytes(FullBackupStatus())));
    EXPECT_EQ(status, FullBackupStatus());
    TArchiverStats stats;
    EXPECT_TRUE(ReadValue(stats, ValueBytes(FullArchiverStats())));
    EXPECT_EQ(stats, FullArchiverStats());
    TVMStats vm;
    EXPECT_TRUE(ReadValue(vm, ValueBytes(FullVMStats())));
    EXPECT_EQ(vm, FullVMStats());
    TMonitorScreenPattern pattern;
    EXPECT_TRUE(ReadValue(pattern, ValueBytes(FullPattern())));
    EXPECT_EQ(pattern, FullPattern());
}

// Every field takes part in equality; a date-time differs by its status as well as by its ticks.
TEST(ApplicationStatus, EqualityLooksAtEveryField) {
    // The lambda takes its date-time by value and changes only the status. The altered copy keeps
    // the same ticks and differs by status alone.
    const auto invalid = [](TDateTime t) {
        t.status = TTimeStatus::Invalid;
        return t;
    };
    TBackupStatus status = FullBackupStatus();
    // A one-tick shift in a single date is enough to make the values unequal.
    status.CurrentBackupStart.ticks += 1;
    EXPECT_NE(status, FullBackupStatus());
    status = FullBackupStatus();
    status.NextBackupDate = invalid(status.NextBackupDate);
    EXPECT_NE(status, FullBackupStatus());
    TBackupSchedule schedule = FullSchedule();
    schedule.Time = invalid(schedule.Time);
    EXPECT_NE(schedule, FullSchedule());
    schedule = FullSchedule();
    // Appending one encoder GUID to the schedule's list makes the two schedules unequal.
    schedule.EncoderList.Add(kDeviceGuid);
    EXPECT_NE(schedule, FullSchedule());

    // Separately built disk lists with equal disks are equal; a null and an empty name are the same.
    TArchiverStats a = FullArchiverStats();
    // a and b are built separately, so equality has to compare the disk entries by value.
    TArchiverStats b = FullArchiverStats();
    EXPECT_EQ(a, b);
    a.DiskStatsList[0].Name = u"";
    b.DiskStatsList[0].Name.Empty();
    EXPECT_EQ(a, b);
    // This relies on FullArchiverStats holding at least two disks. Flipping only the second disk's
    // Current flag makes the stats unequal.
    b.DiskStatsList[1].Current = false;
    EXPECT_NE(a, b);
    // After copy-assigning, a and b are equal again, so the next inequality comes from
    // TotalDuration's status alone.
    b = a;
    b.TotalDuration.status = TTimeStatus::Invalid;
    EXPECT_NE(a, b);
}

// A read replaces the records: reading the same stream twice does not duplicate them.
TEST(ApplicationStatus, ScriptAndKeyboardReadReplacesTheRecords) {
    // The value starts with other records. After the read it equals FullVMStats(2), so the old
    // records are gone.
    TVMStats stats = FullVMStats(1);
    EXPECT_TRUE(ReadValue(stats, ValueBytes(FullVMStats(2))));
    EXPECT_EQ(stats, FullVMStats(2));
    // Reading the same stream a second time leaves two script records, not four.
    EXPECT_TRUE(ReadValue(stats, ValueBytes(FullVMStats(2))));
    EXPECT_EQ(stats.GetScriptStatus().size(), 2u);
    // A default TVMStats streams empty lists, and reading it empties both the script and keyboard
    // records.
    EXPECT_TRUE(ReadValue(stats, ValueBytes(TVMStats())));
    EXPECT_TRUE(stats.GetScriptStatus().empty());
    EXPECT_TRUE(stats.GetKeyboardStatus().empty());
}

// Each message declares 0x7FFFFFFF records but carries at most two, so every read must throw
// TVexaException rather than produce a value.
TEST(ApplicationStatus, HostileCountsAreRefused) {
    const Bytes date = Hex("07 00 00 00 00 00 00 00 00");
    // oneScript is the form of a single script record, placed twice after the huge count.
    const Bytes oneScript = Hex("03 01 00 00 00  03 02 00 00 00  07 00 00 00 00 00 00 00 00  03 03 00 00 00");
    // archiverHead is the four counts and the bandwidth estimate, the fields that come before
    // LastUpdate and the disk list in the archiver's stream order.
    const Bytes archiverHead =
        Hex("06 00 00 00 00  06 00 00 00 00  06 00 00 00 00  06 00 00 00 00  03 00 00 00 00");
    struct Case {
        const char* name;
        std::function<bool(const Bytes&)> read;
        Bytes message;
    };
    // The messages follow each type's stream order: date then the script count; an empty script
    // list then the huge keyboard count; the head, LastUpdate, then the disk count; and
    // RestoreSize, RestoreStart and RestoreEnd before the archive count.
    const Case cases[] = {
        {"scripts 0x7FFFFFFF",
         [](const Bytes& b) {
             TVMStats s = FullVMStats();
             return ReadValue(s, b);
         },
         Join({date, Count(0x7FFFFFFF), oneScript, oneScript})},
        {"keyboards 0x7FFFFFFF",
         [](const Bytes& b) {
             TVMStats s = FullVMStats();
             return ReadValue(s, b);
         },
         Join({date, Count(0), Count(0x7FFFFFFF)})},
        {"disks 0x7FFFFFFF",
         [](const Bytes& b) {
             TArchiverStats s = FullArchiverStats();
             return ReadValue(s, b);
         },
         Join({archiverHead, date, Count(0x7FFFFFFF), ValueBytes(Disk(u"D", 1, 2, 3, true))})},
        {"archives 0x7FFFFFFF",
         [](const Bytes& b) {
             TRestoreInfo r = FullRestoreInfo();
             return ReadValue(r, b);
         },
         Join({Hex("10 00 00 00 00 00 00 00 00"), date, date, Count(0x7FFFFFFF),
               ValueBytes(Archive(kEncoderGuid, u"C", 1, 2))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the throw is checked, and a read that returns normally fails the test.
        EXPECT_THROW(c.read(c.message), TVexaException);
    }
    // A refused read leaves the script and keyboard status as they were.
    TVMStats stats = FullVMStats();
    // The first message is read again into a filled value to check that the refused read leaves it
    // unchanged.
    EXPECT_THROW(ReadValue(stats, cases[0].message), TVexaException);
    EXPECT_EQ(stats, FullVMStats());
}

// The expected values fit used / (used + free − minimum), with free − minimum floored at zero,
// taken as whole hundredths times a single-precision 0.01. For one third, 1 / (1 + 3 − 1) gives
// 3333 hundredths, that is 33.329999255.
TEST(ApplicationStatus, UsedPercentages) {
    struct Case {
        const char* name;
        std::vector<TDiskStats> disks;
        bool writableOnly;
        double percentage;
    };
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // Below the minimum, 100 used with 50 − 80 floored to 0 gives 10000 hundredths. With 0 used
    // and 5 − 5 free, the zero denominator yields 0. Counting the read-only disk gives 95 / 100.
    // The huge sizes would wrap 64-bit sums, yet the result stays at half.
    const Case cases[] = {
        {"none", {}, false, 0.0},
        // 10000 hundredths times 0.01 in single precision.
        {"free below the minimum", {Disk(u"A", 100, 50, 80, true)}, false, 99.99999776482582},
        {"one third", {Disk(u"A", 1, 3, 1, true)}, false, 33.329999255016446},
        {"nothing used or available", {Disk(u"A", 0, 5, 5, true)}, false, 0.0},
        {"half", {Disk(u"A", 5, 5, 0, true)}, false, 49.99999888241291},
        {"read-only disk left out",
         {Disk(u"A", 5, 5, 0, true), Disk(u"B", 90, 0, 0, false)},
         true,
         49.99999888241291},
        {"read-only disk counted",
         {Disk(u"A", 5, 5, 0, true), Disk(u"B", 90, 0, 0, false)},
         false,
         94.99999787658453},
        {"no writable disk", {Disk(u"B", 90, 0, 0, false)}, true, 0.0},
        // Sizes whose products and sums leave 64 bits.
        {"huge sizes",
         {Disk(u"A", max, max, 0, true), Disk(u"B", max, max, 0, true)},
         false,
         49.99999888241291},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDiskStatsList list;
        // The list takes ownership of a fresh copy of each disk.
        for (const TDiskStats& disk : c.disks) list.Append(std::make_unique<TDiskStats>(disk));
        EXPECT_DOUBLE_EQ(list.GetUsedPercentage(c.writableOnly), c.percentage);
        // With one disk and no writable filter, the disk's own figure must match the list's.
        if (c.disks.size() == 1 && !c.writableOnly) {
            EXPECT_DOUBLE_EQ(c.disks[0].GetUsedPercentage(), c.percentage);
        }
    }
}

// Disk A (10 used, 50 free, 20 minimum, writable) and disk B (1, 2, 3, read-only) give the sums
// below. Passing true counts only writable disks.
TEST(ApplicationStatus, SpaceSums) {
    TDiskStatsList list;
    EXPECT_FALSE(list.HasWritableDisk());
    EXPECT_EQ(list.GetTotalUsedDiskSpace(false), 0u);
    list.Append(std::make_unique<TDiskStats>(Disk(u"A", 10, 50, 20, true)));
    list.Append(std::make_unique<TDiskStats>(Disk(u"B", 1, 2, 3, false)));
    EXPECT_TRUE(list.HasWritableDisk());
    EXPECT_EQ(list.GetTotalUsedDiskSpace(false), 11u);
    EXPECT_EQ(list.GetTotalUsedDiskSpace(true), 10u);
    EXPECT_EQ(list.GetTotalFreeDiskSpace(false), 52u);
    EXPECT_EQ(list.GetTotalMinFreeDiskSpace(false), 23u);
    EXPECT_EQ(list.GetTotalMinFreeDiskSpace(true), 20u);
    // Each disk's free − minimum is floored at zero before summing. A gives 30 and B's 2 − 3 gives
    // 0, so the total is 30 rather than 52 − 23 = 29.
    EXPECT_EQ(list.GetAvailableDiskSpace(false), 30u);
    // A used size of max would push 10 + 1 + max past 64 bits, but the sum stops at the maximum
    // instead of wrapping.
    list.Append(std::make_unique<TDiskStats>(Disk(u"C", std::numeric_limits<uint64_t>::max(), 0, 0, false)));
    EXPECT_EQ(list.GetTotalUsedDiskSpace(false), std::numeric_limits<uint64_t>::max());
    // A default disk is local but neither writable nor current.
    EXPECT_TRUE(TDiskStats().Local);
    EXPECT_FALSE(TDiskStats().Writable);
    EXPECT_FALSE(TDiskStats().Current);
}

// The entries are first (kEncoderGuid, 100..200) and second and third (other, 300..400 and
// 500..600). Find returns second, the first entry of other.
TEST(ApplicationStatus, ArchiveListFindsAndOverlaps) {
    const GUID other = kDeviceGuid;
    TArchiveInfoList list;
    list.Append(std::make_unique<TArchiveInfo>(Archive(kEncoderGuid, u"first", 100, 200)));
    list.Append(std::make_unique<TArchiveInfo>(Archive(other, u"second", 300, 400)));
    list.Append(std::make_unique<TArchiveInfo>(Archive(other, u"third", 500, 600)));
    EXPECT_TRUE(list.Find(other)->EncoderName.Equals(u"second"));
    EXPECT_EQ(list.Find(kUserGuid), nullptr);
    EXPECT_EQ(list.GetEncoderGuids().GetCount(), 2u);

    struct Case {
        int64_t from, to;
        bool overlaps;
    };
    // Both ends are included.
    for (const Case& c :
         {Case{200, 250, true}, Case{201, 250, false}, Case{50, 99, false}, Case{50, 100, true},
          Case{150, 160, true}, Case{0, 1000, true}, Case{401, 499, false}}) {
        // The ranges probe the closed ends: 200..250 touches first's end and 50..100 its start.
        // 201..250, 50..99 and the gap 401..499 miss every entry.
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        EXPECT_EQ(list.Overlaps(At(c.from), At(c.to)), c.overlaps);
    }
    // An empty list overlaps nothing.
    EXPECT_FALSE(TArchiveInfoList().Overlaps(At(0), At(1000)));

    // Only the first entry of an encoder counts, and entries of unknown encoders are ignored.
    TArchiveInfoList asked;
    asked.Append(std::make_unique<TArchiveInfo>(Archive(kUserGuid, u"x", 100, 200)));
    // kUserGuid has no entry in list, so this asked entry is skipped.
    EXPECT_FALSE(list.Overlaps(asked));
    asked.Append(std::make_unique<TArchiveInfo>(Archive(other, u"y", 550, 560)));
    // 550..560 lies inside third, but only second (300..400), the first entry of other, is
    // compared, so there is still no overlap.
    EXPECT_FALSE(list.Overlaps(asked));
    asked.Append(std::make_unique<TArchiveInfo>(Archive(other, u"z", 400, 410)));
    // 400..410 shares tick 400 with second's end, and closed periods count that as an overlap.
    EXPECT_TRUE(list.Overlaps(asked));

    // The copy holds equal entries by value. Shifting the third entry's end by one tick makes the
    // lists unequal.
    TArchiveInfoList copy = list;
    EXPECT_EQ(copy, list);
    copy[2].EndDatetime.ticks += 1;
    EXPECT_NE(copy, list);
}
