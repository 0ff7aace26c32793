/*
 * Tests TApplicationEntity against hand-built golden streams, its opaque Interface handling, a
 * per-group merge table, the type-keyed action and event tables, casting, assignment and CopyFrom
 * with stamping. The fixture registers the entity classes once, before the factory calls that
 * create, read and clone. Expected streams join LevelsBelow<TDeviceEntity> with this level's
 * bytes, built from the application_test helpers. A failing golden check therefore points either
 * at the device levels or at this level's part.
 */
#include "entities/applications/application_entity.h"

#include <gtest/gtest.h>

#include "core/entity_factory.h"
#include "core/vexa_exception.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/entity_classes.h"
#include "platform/kernel/system_time.h"

using namespace streamable_test;
using namespace application_test;

namespace {

class ApplicationEntity : public ::testing::Test {
protected:
    // This runs once before the suite, so CreateEntity, ReadEntity and CloneEntity can find the
    // classes.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

TApplicationEntity OfType(uint8_t type) {
    // A uint8_t argument selects the templated constructor, which marks ApplicationType present.
    return TApplicationEntity(kGuidA, type);
}

}  // namespace

TEST_F(ApplicationEntity, NewApplicationStreamsOnlyItsFlagOrItsType) {
    const TApplicationEntity plain(kGuidA);
    EXPECT_EQ(plain.GetClassId(), kClassApplicationEntity);
    EXPECT_EQ(plain.GetEntityType(), 9u);
    EXPECT_TRUE(plain.GetFieldMask().HasEntityType());
    // Shifting the mask right by 16 keeps this level's bits, so 0 means none of its groups is
    // present.
    EXPECT_EQ(plain.GetFieldMask().GetValue() >> 16, 0u);
    EXPECT_EQ(Streamed(plain, 0), Join({LevelsBelow<TDeviceEntity>(plain, 0), Hex("0C 00")}));

    const TApplicationEntity typed = OfType(13);
    // Bit 2 is ApplicationType, the third of this level's groups.
    EXPECT_EQ(typed.GetFieldMask().GetValue() >> 16, 1u << 2);
    // With flags 1, the typed entity also writes its one present timestamp, which is zero because
    // OfType sets none.
    EXPECT_EQ(Streamed(typed, 1),
              Join({LevelsBelow<TDeviceEntity>(typed, 1), Hex("01 0D  0C 01  07"), Ticks(0)}));

    // The factories build a plain one, never one of a type.
    EXPECT_EQ(StateOf(*TEntityFactory::CreateEntity(kClassApplicationEntity, kGuidA)), StateOf(plain));
    EXPECT_EQ(StateOf(*TEntityFactory::CreateEntityByType(9, kGuidA)), StateOf(plain));
}

TEST_F(ApplicationEntity, FullGoldenStreamAndReadBack) {
    const TApplicationEntity app = Full<TApplicationEntity, FillApplication>();
    // The values in bit order, the flag, then nine timestamps: the monitor screen pattern's does not travel.
    Bytes expected =
        Join({LevelsBelow<TDeviceEntity>(app, 1), Hex("0B 03 00 00 00 C0 FF EE  01 05  01 08"),
              ValueBytes(FullSchedule()), ValueBytes(FullCapabilities()), ValueBytes(FullArchiverStats()),
              ValueBytes(FullBackupStatus()), Hex("03 7F 00 00 01  02 8D 13"), ValueBytes(FullVMStats()),
              ValueBytes(FullPattern()), Hex("0C 01")});
    // Each of the nine travelling timestamps, Stamp(100) to Stamp(108), is preceded by 07, in the
    // same order FillApplication set them.
    for (int n = 100; n <= 108; ++n) expected = Join({expected, Hex("07"), Ticks(Stamp(n))});
    EXPECT_EQ(Streamed(app, 1), expected);

    TApplicationEntity read(GUID_NULL);
    // Setting 77 before the read shows that the reader keeps its own value for the timestamp that
    // is not in the stream.
    read.SetMonitorTileTimeStamp(At(77));
    EXPECT_TRUE(ReadInto(read, expected));
    EXPECT_EQ(StateOf(read), expected);
    EXPECT_EQ(read.GetMonitorTileTimeStamp().ticks, 77);
    EXPECT_EQ(read.GetArchiverStats(), FullArchiverStats());
    EXPECT_EQ(read.GetVMStats(), FullVMStats());
    ExpectTravelsWhole(app);
}

TEST_F(ApplicationEntity, InterfaceIsOpaqueBytes) {
    TApplicationEntity app(kGuidA);
    // A null pointer with a length, and a pointer with length 0, both leave the group absent.
    app.SetInterface(nullptr, 4);
    EXPECT_FALSE(app.GetFieldMask().HasInterfaceField());
    const uint8_t byte = 0x42;
    app.SetInterface(&byte, 0);
    EXPECT_FALSE(app.GetFieldMask().HasInterfaceField());
    app.SetInterface(&byte, 1);
    EXPECT_TRUE(app.GetFieldMask().HasInterfaceField());
    EXPECT_EQ(app.GetInterface(), std::vector<uint8_t>{0x42});
    app.ClearInterface();
    EXPECT_TRUE(app.GetInterface().empty());
    // ClearInterface keeps the group present, so the empty value still streams.
    EXPECT_TRUE(app.GetFieldMask().HasInterfaceField());
    // Present and empty, it travels as length 0.
    const Bytes streamed = Streamed(app, 0);
    // The last seven bytes are the group's tag, a four-byte zero length, and the flag pair.
    EXPECT_EQ(Bytes(streamed.end() - 7, streamed.end()), Hex("0B 00 00 00 00  0C 00"));

    // A length past the end of the message is refused; the factory reader answers null.
    TApplicationEntity sender(kGuidA);
    const uint8_t bytes[] = {1, 2, 3, 4};
    sender.SetInterface(bytes, sizeof bytes);
    Bytes marshalled = Marshalled(sender, 0);
    const Bytes tail = Hex("04 00 00 00 01 02 03 04  0C 00");
    // The tail starts with the four-byte length 4, so marshalled.size() - 10 is its low byte.
    ASSERT_EQ(Bytes(marshalled.end() - 10, marshalled.end()), tail);
    marshalled[marshalled.size() - 10] = 0x0A;  // ten bytes announced, six follow
    EXPECT_EQ(TEntityFactory::ReadEntity(*StreamOf(marshalled)), nullptr);
    // The second case sets the length's high byte as well, giving a length that fits the message
    // even less. The factory still answers null.
    marshalled[marshalled.size() - 10] = 0xFF;
    marshalled[marshalled.size() - 7] = 0xFF;  // 0xFF0000FF
    EXPECT_EQ(TEntityFactory::ReadEntity(*StreamOf(marshalled)), nullptr);
}

// An empty Interface from the other copy empties this one and marks it present, by CopyFrom as by
// Reconcile (the other newer), so that a clone carries the emptying on.
TEST_F(ApplicationEntity, EmptyInterfaceFromTheOtherCopy) {
    const uint8_t byte = 0x42;
    TApplicationEntity empty(kGuidA);
    // The source has only the presence bit and timestamp 5, with no bytes.
    empty.GetFieldMask().SetInterfaceField(true);
    empty.SetInterfaceTimestamp(At(5));
    // Both prior presence states of the target are tried, and each must end present and empty.
    for (bool presentHere : {false, true}) {
        SCOPED_TRACE(presentHere);
        TApplicationEntity copy(kGuidA);
        copy.SetInterface(&byte, 1);
        copy.GetFieldMask().SetInterfaceField(presentHere);
        EXPECT_TRUE(copy.CopyFrom(empty, false));
        EXPECT_TRUE(copy.GetInterface().empty());
        EXPECT_TRUE(copy.GetFieldMask().HasInterfaceField());
        EXPECT_EQ(copy.GetInterfaceTimestamp().ticks, 5);

        TApplicationEntity older(kGuidA);
        older.SetInterface(&byte, 1);
        older.GetFieldMask().SetInterfaceField(presentHere);
        TApplicationEntity reply(kGuidA);
        // The empty source's timestamp 5 is newer than the target's zero, so the target takes the
        // emptying and the reply is expected to carry nothing back.
        EXPECT_EQ(older.Reconcile(empty, reply), kReconcileNothing);
        EXPECT_TRUE(older.GetInterface().empty());
        EXPECT_TRUE(older.GetFieldMask().HasInterfaceField());
    }
    // The clone goes through the factory's copy and must keep the presence of an empty Interface.
    const std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(empty);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->GetFieldMask().HasInterfaceField());
}

TEST_F(ApplicationEntity, MergeTableOfTheTenGroups) {
    using E = TApplicationEntity;
    // Each row names a group, its mask bit, a setter varied by n, a check, and the timestamp
    // accessors. ExpectMergeTable drives all ten rows. The Interface row, for instance, stores one
    // byte for n=0 and two for n=1.
    static const TGroupCase<E> groups[] = {
        {"Interface", TFieldMask::kInterfaceField,
         [](E& e, int n) {
             const uint8_t bytes[] = {1, 2};
             e.SetInterface(bytes, static_cast<uint32_t>(1 + n));
         },
         [](const E& e, int n) { return e.GetInterface().size() == size_t(1 + n); },
         [](E& e, TDateTime t) { e.SetInterfaceTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetInterfaceTimestamp(); }},
        {"AppInterface", TFieldMask::kAppInterfaceField,
         [](E& e, int n) { e.SetAppInterface(uint8_t(0x10 + n)); },
         [](const E& e, int n) { return e.GetAppInterface() == 0x10 + n; },
         [](E& e, TDateTime t) { e.SetAppInterfaceTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAppInterfaceTimestamp(); }},
        {"ApplicationType", TFieldMask::kApplicationTypeField,
         [](E& e, int n) { e.SetApplicationType(uint8_t(8 + n)); },
         [](const E& e, int n) { return e.GetApplicationType() == 8 + n; },
         [](E& e, TDateTime t) { e.SetApplicationTypeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetApplicationTypeTimestamp(); }},
        {"Backup", TFieldMask::kBackupField,
         [](E& e, int n) {
             // The rest of FullSchedule is kept, so the check also sees the encoder list survive,
             // with count 1.
             TBackupSchedule schedule = FullSchedule();
             schedule.Days = n;
             e.SetBackup(schedule);
         },
         [](const E& e, int n) {
             return e.GetBackup().Days == n && e.GetBackup().EncoderList.GetCount() == 1;
         },
         [](E& e, TDateTime t) { e.SetBackupTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetBackupTimestamp(); }},
        {"Capabilities", TFieldMask::kCapabilitiesField,
         [](E& e, int n) {
             TCapabilities capabilities(false);
             capabilities.SetWord(5, uint32_t(0x50 + n));
             e.SetCapabilities(capabilities);
         },
         [](const E& e, int n) { return e.GetCapabilities().GetWord(5) == uint32_t(0x50 + n); },
         [](E& e, TDateTime t) { e.SetCapabilitiesTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetCapabilitiesTimestamp(); }},
        {"ArchiverStats", TFieldMask::kArchiverStatsField,
         [](E& e, int n) {
             TArchiverStats stats = FullArchiverStats();
             // Only the second disk's free space changes, so a merge must carry a nested list
             // element.
             stats.DiskStatsList[1].FreeDiskSpace = uint64_t(n);
             e.SetArchiverStats(stats);
         },
         [](const E& e, int n) { return e.GetArchiverStats().DiskStatsList[1].FreeDiskSpace == uint64_t(n); },
         [](E& e, TDateTime t) { e.SetArchiverStatsTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetArchiverStatsTimestamp(); }},
        {"BackupStatus", TFieldMask::kBackupStatusField,
         [](E& e, int n) {
             TBackupStatus status;
             status.LastBackupEventValue = n;
             e.SetBackupStatus(status);
         },
         [](const E& e, int n) { return e.GetBackupStatus().LastBackupEventValue == n; },
         [](E& e, TDateTime t) { e.SetBackupStatusTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetBackupStatusTimestamp(); }},
        {"AppNetwork", TFieldMask::kAppNetworkField,
         [](E& e, int n) {
             e.SetAppNetwork({7, uint16_t(80 + n)});
         },
         [](const E& e, int n) {
             return e.GetAppNetwork() == TAppNetwork{7, uint16_t(80 + n)};
         },
         [](E& e, TDateTime t) { e.SetAppNetworkTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAppNetworkTimestamp(); }},
        {"VMStats", TFieldMask::kVMStatsField,
         [](E& e, int n) { e.SetVMStats(FullVMStats(uint32_t(1 + n))); },
         [](const E& e, int n) { return e.GetVMStats() == FullVMStats(uint32_t(1 + n)); },
         [](E& e, TDateTime t) { e.SetVMStatsTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetVMStatsTimestamp(); }},
        {"MonitorScreenPattern", TFieldMask::kMonitorScreenPatternField,
         [](E& e, int n) {
             TMonitorScreenPattern pattern = FullPattern();
             pattern.MonitorCurrentPattern[1] = uint32_t(n);
             e.SetMonitorScreenPattern(pattern);
         },
         [](const E& e, int n) {
             return e.GetMonitorScreenPattern().MonitorCurrentPattern[1] == uint32_t(n);
         },
         [](E& e, TDateTime t) { e.SetMonitorTileTimeStamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetMonitorTileTimeStamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(ApplicationEntity, SupportedActionsAndEventsByType) {
    // Same order as the capability actions are appended after the type's row.
    const std::vector<uint32_t> capabilityActions = {0x157, 0x158, 0x151};
    struct Case {
        uint8_t type;
        std::vector<uint32_t> actions;  // without the capability actions
        bool raisesEvent;
        bool replicated;
    };
    // Types 0 and 13 have no row, so only 0x101 is listed for them. Type 3 is the only one raising
    // the event.
    const Case cases[] = {
        {0, {0x101}, false, false},
        {3, {0x101}, true, true},
        {8,
         {0x101, 0x152, 5, 10, 11, 12, 0x154, 0x155, 0x156, 0x501, 0x504, 0x505, 0x502, 0x503},
         false,
         true},
        {9, {0x101, 0x156}, false, true},
        {10, {0x101, 5, 10, 11, 12, 0x154, 0x155, 0x156}, false, true},
        {13, {0x101}, false, false},
    };
    for (const Case& c : cases) {
        for (int capabilities : {0, 1, 2}) {  // absent (bit 0 set), present without bit 0, present with it
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", capabilities " << capabilities);
            TApplicationEntity app = OfType(c.type);
            TCapabilities set(false);
            // Case 1 sets every bit except bit 0 (0xFFFFFFFE), so the capability actions stay off.
            // Cases 0 and 2 set bit 0, and case 0 then drops the group.
            set.SetWord(0, capabilities == 1 ? 0xFFFFFFFE : 1);
            app.SetCapabilities(set);
            if (capabilities == 0) app.GetFieldMask().SetCapabilitiesField(false);
            std::vector<uint32_t> expected = c.actions;
            if (capabilities == 2)
                expected.insert(expected.end(), capabilityActions.begin(), capabilityActions.end());

            TSupportedActionList actions;
            EXPECT_TRUE(app.EnumSupportedActions(actions));
            std::vector<uint32_t> ids;
            for (const TEventActionRecord& action : actions) ids.push_back(action.GetId());
            EXPECT_EQ(ids, expected);
            // The probes include ids no table holds, such as 0x102, 0x153, 0x506 and 13.
            // IsActionSupported must agree with the enumeration both ways.
            for (uint32_t id : {0x101u, 0x102u, 0x151u, 0x152u, 0x153u, 0x154u, 0x156u, 0x157u, 0x158u,
                                0x501u, 0x503u, 0x505u, 0x506u, 5u, 10u, 12u, 13u})
                EXPECT_EQ(app.IsActionSupported(id), std::find(ids.begin(), ids.end(), id) != ids.end())
                    << id;

            TEventList events;
            EXPECT_TRUE(app.EnumSupportedEvents(events));
            EXPECT_EQ(events.GetCount(), c.raisesEvent ? 1u : 0u);
            EXPECT_EQ(app.IsEventSupported(TApplicationEntity::kType3EventId), c.raisesEvent);
            EXPECT_FALSE(app.IsEventSupported(TApplicationEntity::kType3EventId + 1));
            EXPECT_EQ(app.IsReplicated(), c.replicated);
        }
    }
    // Types 7, 11 and 12 are replicated but have no action row, so they are checked outside the
    // case table.
    for (uint8_t type : {7, 11, 12}) EXPECT_TRUE(OfType(type).IsReplicated()) << int(type);
    for (uint8_t type : {1, 2, 4, 5, 6, 14, 255}) EXPECT_FALSE(OfType(type).IsReplicated()) << int(type);
}

TEST_F(ApplicationEntity, FlagsCastsAndCopies) {
    TApplicationEntity app(kGuidA);
    app.AddAppInterfaceFlags(0x05);
    app.RemoveAppInterfaceFlags(0x01);
    // Adding 0x05 and then removing 0x01 leaves 0x04.
    EXPECT_EQ(app.GetAppInterface(), 0x04);
    EXPECT_TRUE(app.GetFieldMask().HasAppInterfaceField());
    void* out = nullptr;
    EXPECT_TRUE(app.CastTo(kClassDeviceEntity, &out));
    EXPECT_TRUE(app.CastTo(kClassEntity, &out));
    EXPECT_FALSE(app.CastTo(kClassNetworkDeviceEntity, &out));

    // A copy is the whole entity, the timestamp that does not travel included.
    const TApplicationEntity full = Full<TApplicationEntity, FillApplication>();
    const TApplicationEntity copy = full;
    EXPECT_EQ(StateOf(copy), StateOf(full));
    EXPECT_EQ(copy.GetMonitorTileTimeStamp().ticks, Stamp(109));
    TApplicationEntity assigned(kGuidB);
    assigned = full;
    EXPECT_EQ(StateOf(assigned), StateOf(full));
    TApplicationEntity& self = assigned;
    // Self-assignment through a reference must return early and keep the Interface bytes.
    assigned = self;
    EXPECT_EQ(assigned.GetInterface(), full.GetInterface());
    EXPECT_EQ(StateOf(assigned), StateOf(full));

    // Without their groups, the values are still assigned, except the script and keyboard status.
    TApplicationEntity absent = full;
    // Backup is still copied, with its presence off, while an absent VMStats leaves the target's
    // default.
    absent.GetFieldMask().SetBackupField(false);
    absent.GetFieldMask().SetVMStatsField(false);
    TApplicationEntity target(kGuidB);
    target = absent;
    EXPECT_EQ(target.GetBackup(), FullSchedule());
    EXPECT_FALSE(target.GetFieldMask().HasBackupField());
    EXPECT_EQ(target.GetVMStats(), TVMStats());

    // The target's own bytes go first: assigned from an application without any, it keeps none.
    for (const bool presentThere : {false, true}) {
        SCOPED_TRACE(presentThere);
        TApplicationEntity bare(kGuidB);
        bare.GetFieldMask().SetInterfaceField(presentThere);
        TApplicationEntity held(kGuidA);
        const uint8_t bytes[] = {1, 2, 3};
        held.SetInterface(bytes, sizeof bytes);
        held = bare;
        EXPECT_TRUE(held.GetInterface().empty());
        EXPECT_EQ(held.GetGuid(), kGuidB);
        EXPECT_TRUE(held.GetFieldMask().HasInterfaceField()) << "presence is not the bytes'";
    }

    // From a device only the device's groups are copied.
    TApplicationEntity fromDevice(kGuidA);
    // FillDevice's UniqueID 42 arrives, and no bit of this level is set because a plain device has
    // none.
    EXPECT_TRUE(fromDevice.CopyFrom(Full<TDeviceEntity, FillDevice>(), false));
    EXPECT_EQ(fromDevice.GetUniqueID(), 42);
    EXPECT_EQ(fromDevice.GetFieldMask().GetValue() >> 16, 0u);
}

// CopyFrom stamping now stamps the copy's groups and never writes into its source: a source handed in as
// const (a directory's answer, a stored copy) must not change under its holder.
TEST_F(ApplicationEntity, CopyFromStampingNowLeavesTheSourceAlone) {
    const int64_t nowTicks = 130604389499160000;  // a whole millisecond
    // FakeSystemTime takes the ticks split into low and high 32-bit halves.
    test_clock::FakeSystemTime clock({static_cast<DWORD>(nowTicks), static_cast<DWORD>(nowTicks >> 32)});
    const TApplicationEntity source = Full<TApplicationEntity, FillApplication>();
    const TApplicationEntity before = source;
    TApplicationEntity copy(kGuidB);
    // With stamping, copied groups carry the clock's ticks. The source is compared to a copy taken
    // beforehand to show it did not change.
    EXPECT_TRUE(copy.CopyFrom(source, true));
    EXPECT_EQ(copy.GetInterfaceTimestamp().ticks, nowTicks);
    EXPECT_EQ(copy.GetVMStatsTimestamp().ticks, nowTicks);
    EXPECT_EQ(StateOf(source), StateOf(before));
}
