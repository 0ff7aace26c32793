/*
 * Checks TDeviceEntity against fixed byte streams and against its merge, copy, cast and UniqueID
 * range rules. Most tests build a device, either empty or filled through Full<TDeviceEntity,
 * FillDevice>. They stream it with Streamed, or read bytes back with ReadInto. The results are
 * compared with golden bytes joined from a base TEntity header, the Event2Action part, this
 * level's flag, UniqueID, the attach part and three timestamps. The fixture registers the entity
 * classes once for the suite, before any test runs. Tests that depend on the clock install a
 * FakeSystemTime for their own scope.
 */
#include "entities/devices/device_entity.h"

#include <gtest/gtest.h>

#include "core/entity_factory.h"
#include "core/vexa_exception.h"
#include "entities/devices/device_entities_test_support.h"
#include "entities/entity_classes.h"
#include "platform/kernel/system_time.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class DeviceEntity : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so registration is not repeated for each test.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// The Event2Action list of the full device: event 0x40000385 with one action.
const Bytes kEvent2ActionPart =
    Join({Hex("06 01 00 00 00  03 85 03 00 40  06 01 00 00 00  08"), GuidBytes(kHandlerGuid),
          Hex("07 00 00 00 00 00 00 00 00  03 01 04 00 00  06 07 00 00 00"
              "  0F 04 00 00 00 67 00 6F 00")});
// Golden bytes of the full device's attached-entities list, ending in the bytes of kAttachedGuid.
const Bytes kAttachPart = Join({Hex("06 01 00 00 00  0D 05 00 00 00  08"), GuidBytes(kAttachedGuid)});

}  // namespace

TEST_F(DeviceEntity, NewDeviceStreamsOnlyItsFlag) {
    const TDeviceEntity device(kGuidA);
    EXPECT_EQ(device.GetClassId(), kClassDeviceEntity);
    EXPECT_EQ(device.GetEntityType(), kEntityTypeNone);
    EXPECT_EQ(device.GetUniqueID(), -1);
    // A new device has none of its own groups present, so each stream is the base entity's bytes
    // plus this level's flag alone, and only that flag differs between flags 0 and 1.
    EXPECT_EQ(Streamed(device, 0), Join({Streamed(TEntity(kGuidA), 0), Hex("0C 00")}));
    EXPECT_EQ(Streamed(device, 1), Join({Streamed(TEntity(kGuidA), 1), Hex("0C 01")}));
}

TEST_F(DeviceEntity, FullDeviceGoldenStreamAndReadBack) {
    const TDeviceEntity device = Full<TDeviceEntity, FillDevice>();
    TEntity header(kDeviceGuid);
    // The header takes the device's field mask, so the base entity streams the same presence bits
    // as the device.
    header.GetFieldMask() = device.GetFieldMask();
    header.SetName(u"Device");
    header.SetNameTimestamp(At(Stamp(1)));
    // The flag stands after the Event2Action list; UniqueID comes before the attached entities.
    const Bytes expected =
        Join({Streamed(header, 1), kEvent2ActionPart, Hex("0C 01  06 2A 00 00 00"), kAttachPart, Hex("07"),
              Ticks(Stamp(10)), Hex("07"), Ticks(Stamp(11)), Hex("07"), Ticks(Stamp(12))});
    // Any change to the order of the device's stream form breaks this comparison.
    EXPECT_EQ(Streamed(device, 1), expected);

    TDeviceEntity read(GUID_NULL);
    // Reading must succeed, and streaming the result again (StateOf) must give the same bytes, so
    // no field is lost on the round trip.
    EXPECT_TRUE(ReadInto(read, expected));
    EXPECT_EQ(StateOf(read), expected);
    // The action's notes come back with length 2, which shows that strings inside the nested
    // action list are read too.
    EXPECT_EQ(
        read.GetEvent2Action().FindEvent(TSerialPortEntity::kEventId)->Actions[0].GetNotes().GetLength(), 2u);

    // Without timestamps only the flag changes and the timestamps stay home.
    TDeviceEntity plain(GUID_NULL);
    EXPECT_TRUE(ReadInto(plain, Streamed(device, 0)));
    EXPECT_EQ(plain.GetUniqueID(), 42);
    // The flags-0 bytes set UniqueID to 42 but carry no timestamp, so the timestamp keeps a new
    // device's 0 ticks.
    EXPECT_EQ(plain.GetUniqueIDTimestamp().ticks, 0);
}

TEST_F(DeviceEntity, Event2ActionListGoldenStream) {
    // The list streamed alone equals the slice kEvent2ActionPart of the full device stream, and an
    // empty list streams as its count only.
    EXPECT_EQ(Streamed(Full<TDeviceEntity, FillDevice>().GetEvent2Action(), 1), kEvent2ActionPart);
    EXPECT_EQ(Streamed(TEvent2ActionList(), 1), Hex("06 00 00 00 00"));
}

TEST_F(DeviceEntity, MergeTable) {
    static const TGroupCase<TDeviceEntity> groups[] = {
        {"Event2Action", TFieldMask::kEvent2ActionField,
         [](TDeviceEntity& e, int n) {
             TEvent2ActionList list;
             // n shifts the event id, so fillers called with different n give lists that the
             // checker can tell apart.
             list.AddEventAction(0x40000001 + n, TEventActionRecord(1, kHandlerGuid, n, nullptr));
             e.SetEvent2Action(list);
         },
         [](const TDeviceEntity& e, int n) {
             // The checker requires exactly one entry and the event of that n, so a merge that
             // appends instead of replacing fails.
             return e.GetEvent2Action().GetCount() == 1 && e.GetEvent2Action().FindEvent(0x40000001 + n);
         },
         [](TDeviceEntity& e, TDateTime t) { e.SetEventActionTimestamp(t); },
         [](const TDeviceEntity& e) -> const TDateTime& { return e.GetEventActionTimestamp(); }},
        {"AttachEntityList", TFieldMask::kAttachEntityListField,
         [](TDeviceEntity& e, int n) {
             TAttachEntityList list;
             list.Add(5 + n, kAttachedGuid, false);
             e.SetAttachEntityList(list);
         },
         [](const TDeviceEntity& e, int n) {
             TGuid guid;
             return e.GetAttachEntityList().GetCount() == 1 &&
                    e.GetAttachEntityList().GetGuidOfType(5 + n, guid);
         },
         [](TDeviceEntity& e, TDateTime t) { e.SetAttachListTimestamp(t); },
         [](const TDeviceEntity& e) -> const TDateTime& { return e.GetAttachListTimestamp(); }},
        {"UniqueID", TFieldMask::kUniqueIDField,
         [](TDeviceEntity& e, int n) { e.SetUniqueID(10 + n, false); },
         [](const TDeviceEntity& e, int n) { return e.GetUniqueID() == 10 + n; },
         [](TDeviceEntity& e, TDateTime t) { e.SetUniqueIDTimestamp(t); },
         [](const TDeviceEntity& e) -> const TDateTime& { return e.GetUniqueIDTimestamp(); }},
    };
    // Each row gives the helper a group name, its mask bit, a filler and a checker keyed on n, and
    // that group's timestamp setter and getter, so the three device groups are exercised the same
    // way.
    ExpectMergeTable<TDeviceEntity>(groups);
}

TEST_F(DeviceEntity, UniqueIDRangeByEntityType) {
    struct Case {
        uint32_t type;
        int32_t id;
        bool valid;
    };
    // Bounds by type: type 9 accepts 33 and 10000 but not 32 or 10001; type 2 accepts 1 and 10000
    // but not 0 or 10001; type 0 takes 33 but not 1; types 5, 10 and 254 refuse every id tried;
    // negative ids fail for every type tried.
    const Case cases[] = {
        {9, -1, false},    {9, 32, false}, {9, 33, true},          {9, 10000, true},  {9, 10001, false},
        {0, 33, true},     {0, 1, false},  {2, 1, true},           {2, 0, false},     {2, 10000, true},
        {2, 10001, false}, {1, 1, true},   {12, 500, true},        {13, 10000, true}, {21, 1, true},
        {23, 1, true},     {31, 1, true},  {5, 1, false},          {5, 33, false},    {10, 1, false},
        {254, 1, false},   {2, -1, false}, {13, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", id " << c.id);
        EXPECT_EQ(TDeviceEntity::IsUniqueIDValid(c.id, c.type), c.valid);
        // The instance check uses the entity type given to the constructor, so it must agree with
        // the static check for the same pair.
        TDeviceEntity device(kGuidA, c.type);
        device.SetUniqueID(c.id, false);
        EXPECT_EQ(device.IsUniqueIDValid(), c.valid);
    }
}

TEST_F(DeviceEntity, CastsAnswerTheDeviceAndTheEntity) {
    TDeviceEntity device(kGuidA);
    for (uint32_t id : {kClassDeviceEntity, kClassEntity}) {
        void* out = nullptr;
        // For the device's own class and for the base entity class, CastTo answers the object's
        // own address.
        EXPECT_TRUE(device.CastTo(id, &out));
        EXPECT_EQ(out, &device);
    }
    // out starts non-null, to show that a refused cast sets it to null rather than leaving it
    // alone.
    void* out = &device;
    EXPECT_FALSE(device.CastTo(kClassNetworkDeviceEntity, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(DeviceEntity, SettersMarkPresenceAndCopyTheLists) {
    TDeviceEntity device(kGuidA);
    // The entity's own lists: only the presence changes.
    device.GetEvent2Action().AddEventAction(0x40000001, TEventActionRecord());
    // Passing the entity's own list back to its setter must not empty it: the count stays 1 while
    // the presence bit is set.
    device.SetEvent2Action(device.GetEvent2Action());
    device.SetAttachEntityList(device.GetAttachEntityList());
    EXPECT_TRUE(device.GetFieldMask().HasEvent2ActionField());
    EXPECT_TRUE(device.GetFieldMask().HasAttachEntityListField());
    EXPECT_EQ(device.GetEvent2Action().GetCount(), 1u);

    // Another list is copied: the source may go.
    {
        TAttachEntityList list;
        list.Add(3, kGuidB, false);
        device.SetAttachEntityList(list);
    }
    // The local list is already destroyed, yet kGuidB is found at index 0, so the setter keeps its
    // own copy.
    EXPECT_EQ(device.GetAttachEntityList().Find(kGuidB), 0u);

    const int64_t now = 132000000000000000;  // whole milliseconds: the clock has no finer steps
    // The 64-bit tick count is split into its low 32 bits, then its high 32 bits.
    test_clock::FakeSystemTime clock({static_cast<DWORD>(now), static_cast<DWORD>(now >> 32)});
    // SetUniqueID's second argument chooses stamping: false leaves 0 ticks, and true stamps the
    // fake clock's now.
    device.SetUniqueID(7, false);
    EXPECT_EQ(device.GetUniqueIDTimestamp().ticks, 0);
    device.SetUniqueID(8, true);
    EXPECT_EQ(device.GetUniqueIDTimestamp().ticks, now);
}

TEST_F(DeviceEntity, CopyFromStampingNowStampsOnlyTheCopy) {
    const int64_t now = 132000000000000000;  // whole milliseconds: the clock has no finer steps
    test_clock::FakeSystemTime clock({static_cast<DWORD>(now), static_cast<DWORD>(now >> 32)});
    const TDeviceEntity source = Full<TDeviceEntity, FillDevice>();
    TDeviceEntity copy(kGuidB);
    // With bStampNow true, every copied group's timestamp becomes now, whatever the source
    // carries.
    EXPECT_TRUE(copy.CopyFrom(source, true));
    for (const TDateTime* t :
         {&copy.GetEventActionTimestamp(), &copy.GetAttachListTimestamp(), &copy.GetUniqueIDTimestamp()})
        EXPECT_EQ(t->ticks, now);
    // The source keeps Stamp(12), so copying never writes back into it.
    EXPECT_EQ(source.GetUniqueIDTimestamp().ticks, Stamp(12));
    EXPECT_EQ(copy.GetUniqueID(), 42);
}

// Counts far beyond the bytes present fail at the first missing item: the list ends empty and the factory
// reader answers null without keeping anything.
TEST_F(DeviceEntity, HostileListCountsAreRefused) {
    TEntity withLists(kGuidA);
    withLists.GetFieldMask().SetEvent2ActionField(true);
    withLists.GetFieldMask().SetAttachEntityListField(true);
    const Bytes header = Streamed(withLists, 0);
    struct Case {
        const char* name;
        Bytes body;
        uint32_t attachedLeft;  // the attached list is read after Event2Action
    };
    const Case cases[] = {
        {"Event2Action entries", Join({header, Hex("06 FF FF FF 7F  03 01 00 00 40  06 00 00 00 00")}), 1},
        {"actions of an entry", Join({header, Hex("06 01 00 00 00  03 01 00 00 40  06 FF FF FF 7F")}), 1},
        {"attached entities", Join({header, Hex("06 00 00 00 00  0C 00  06 FF FF FF 7F  0D 05 00 00 00")}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDeviceEntity device = Full<TDeviceEntity, FillDevice>(kGuidA);
        auto bytes = StreamOf(c.body);
        TTypedStream stream(*bytes);
        // The read throws at the first item the bytes do not hold.
        EXPECT_THROW(device.Stream(stream, false, 0), TVexaException);
        // Event2Action ends empty in every case: either the failed read emptied it, or it was read
        // as zero entries.
        EXPECT_EQ(device.GetEvent2Action().GetCount(), 0u);
        // In the first two cases the throw comes before the attached list is reached, so
        // FillDevice's single entry stays; in the third the attached list is the one being read,
        // and it ends empty.
        EXPECT_EQ(device.GetAttachEntityList().GetCount(), c.attachedLeft);

        // The same body behind a marshalled-object header goes through the factory, which must
        // answer null instead of a part-read entity.
        auto marshalled = StreamOf(Join({Hex("4F 01 02 00 03 18 00 00 00"), c.body}));
        EXPECT_EQ(TEntityFactory::ReadEntity(*marshalled), nullptr);
    }
}
