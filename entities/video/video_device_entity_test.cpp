// The video device entities and the video encoder.
#include "entities/video/video_device_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "entities/video/video_encoder_entity.h"
#include "entities/video/video_entities_test_support.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class VideoDeviceEntity : public ::testing::Test {
protected:
    // Runs once before the first test of each suite that uses this fixture; the VideoEncoderEntity
    // suite below reuses the fixture, so it runs there too.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};
using VideoEncoderEntity = VideoDeviceEntity;

// The levels below Lower, written with the entity's own mask.
template <class Lower>
Bytes LowerLevels(const TEntity& entity, uint32_t flags) {
    // Streams only the levels below the entity's own, by copying the entity into a Lower object
    // with the same GUID. The mask is then overwritten with the entity's, so the lower stream
    // shows exactly the groups the full entity carries, whatever CopyFrom set.
    Lower lower(entity.GetGuid());
    lower.CopyFrom(entity, false);
    lower.GetFieldMask() = entity.GetFieldMask();
    return Streamed(lower, flags);
}

template <class Record>
Bytes StreamedRecord(const Record& record) {
    // Writes the record alone, outside any entity, so its bytes can be compared with a golden run.
    // Stream is not const even when writing, hence the const_cast; true selects writing, with
    // flags 0.
    TMemoryStream bytes(256);
    TTypedStream stream(bytes);
    const_cast<Record&>(record).Stream(stream, true, 0);
    return PayloadOf(bytes);
}

// The bytes that FullMotion() streams to, shared by the motion-record test and the full
// video-device golden stream.
const Bytes kFullMotion =
    Hex("03 98 3A 00 00  06 2C 01 00 00  06 96 00 00 00  06 FB FF FF FF  06 64 00 00 00  01 03  01 02"
        "  06 04 00 00 00  06 02 00 00 00  0B 01 00 00 00 81");

// Collects the ids an entity reports, in the order it reports them: actions when actions is true,
// else events. The action enumeration must also return true; the event enumeration's result is not
// checked.
std::vector<uint32_t> Ids(const TEntity& entity, bool actions) {
    std::vector<uint32_t> ids;
    if (actions) {
        TSupportedActionList list;
        EXPECT_TRUE(entity.EnumSupportedActions(list));
        for (const TEventActionRecord& action : list) ids.push_back(action.GetId());
    } else {
        TEventList list;
        entity.EnumSupportedEvents(list);
        for (const TEventDescriptor& event : list) ids.push_back(event.GetEventId());
    }
    return ids;
}

}  // namespace

// A fresh device carries none of its own groups, so its stream is the network-device stream for
// the same GUID followed by only this level's two bytes.
TEST_F(VideoDeviceEntity, NewDeviceStreamsOnlyItsFlag) {
    const TVideoDeviceEntity device(kGuidA);
    EXPECT_EQ(device.GetClassId(), kClassVideoDeviceEntity);
    EXPECT_EQ(device.GetEntityType(), kEntityTypeNone);
    EXPECT_EQ(device.GetFieldMask().GetValue() >> 16, 0u);
    EXPECT_EQ(Streamed(device, 1), Join({Streamed(TNetworkDeviceEntity(kGuidA), 1), Hex("0C 01")}));
    // FullMotion sets each of these four to another value, so the golden streams show them changed
    // from their defaults.
    EXPECT_EQ(device.GetMotion().RecPrecision, 20000u);
    EXPECT_EQ(device.GetMotion().BeginRecord, 264);
    EXPECT_EQ(device.GetMotion().MotionMode, 1);
    EXPECT_EQ(device.GetMotion().MotionMask.GetBitCount(), 0u);
}

// Expected layout: the network-device levels, the motion record, the archiving scalars and
// records, the board bytes, then the flag and the three timestamps in Motion, Archiving, VidDevice
// order, which is Stamp(80) to Stamp(82).
TEST_F(VideoDeviceEntity, FullGoldenStream) {
    const TVideoDeviceEntity device = Full<TVideoDeviceEntity, FillVideoDevice>();
    const TArchivingSettings& archiving = device.GetArchiving();
    const Bytes expected =
        Join({LowerLevels<TNetworkDeviceEntity>(device, 1), kFullMotion,
              // File length, free space, lifetime (not the declaration order), buffers, flags.
              Hex("03 58 02 00 00  03 E8 03 00 00  03 07 00 00 00  03 D0 07 00 00  03 88 13 00 00"
                  "  0C 00  0C 00  0C 01  0C 01  0C 01"),
              Streamed(archiving.ScheduleList, 0), Streamed(archiving.ManualCompressionConfig, 0),
              Streamed(archiving.MotionCompressionConfig, 0),
              Hex("06 02 00 00 00  01 04  01 01  0E 21 02  0F 0E 00 00 00"
                  "  63 00 61 00 6D 00 2E 00 61 00 76 00 69 00"),
              Hex("0C 01  07"), Ticks(Stamp(80)), Hex("07"), Ticks(Stamp(81)), Hex("07"), Ticks(Stamp(82))});
    EXPECT_EQ(Streamed(device, 1), expected);
    ExpectTravelsWhole(device);
}

TEST_F(VideoDeviceEntity, MotionModeTravelsBeforeTheMask) {
    const TMotionDetection motion = FullMotion();
    EXPECT_EQ(StreamedRecord(motion), kFullMotion);
    // A writer that follows the declaration order puts the mask where the mode is read.
    const Bytes declarationOrder = Join({Bytes(kFullMotion.begin(), kFullMotion.begin() + 27),
                                         Bytes(kFullMotion.begin() + 29, kFullMotion.end()), Hex("01 02")});
    // The rearranged bytes move the two bytes at offsets 27 and 28 to the end; reading them must
    // throw TVexaException rather than give a record with shifted fields.
    TMotionDetection read;
    auto bytes = StreamOf(declarationOrder);
    TTypedStream stream(*bytes);
    EXPECT_THROW(read.Stream(stream, false, 0), TVexaException);
}

// One row per class gives its entity type, whether it replicates, and the exact set of class ids
// its CastTo accepts; type16 is the only row that does not replicate.
TEST_F(VideoDeviceEntity, ClassesCastsEventsAndReplication) {
    TVideoDeviceEntity video(kGuidA);
    TPlainVideoDeviceEntity plain(kGuidA, 6);
    TVideoDeviceType0Entity type0(kGuidA);
    TVideoDeviceType16Entity type16(kGuidA);
    TVideoEncoderEntity encoder(kGuidA);
    struct Case {
        TEntity* entity;
        uint32_t entityType;
        std::vector<uint32_t> casts;
        bool replicated;
    };
    const Case cases[] = {
        {&video, kEntityTypeNone, {6, 5, 24, 2}, true}, {&plain, 6, {8, 6, 5, 24, 2}, true},
        {&type0, 0, {23, 8, 6, 5, 24, 2}, true},        {&type16, 16, {22, 8, 6, 5, 24, 2}, false},
        {&encoder, 1, {7, 6, 5, 24, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity->GetClassId());
        EXPECT_EQ(c.entity->GetEntityType(), c.entityType);
        EXPECT_EQ(c.entity->IsReplicated(), c.replicated);
        // Every id from 0 to 36 is tried, so a cast accepted outside the row's list fails the test
        // as surely as a missing one does.
        for (uint32_t id = 0; id <= 36; ++id) {
            void* out = nullptr;
            const bool expected = std::find(c.casts.begin(), c.casts.end(), id) != c.casts.end();
            EXPECT_EQ(c.entity->CastTo(id, &out), expected) << id;
            // A successful cast gives the entity's own address, compared through its TEntity
            // pointer; a refused cast must leave out null.
            EXPECT_EQ(out, expected ? c.entity : nullptr);
        }
        // The type-0 device and the encoder report events, so they are checked elsewhere; every
        // other row must report none and refuse 0x4000012D.
        if (c.entity != &type0 && c.entity != &encoder) {
            EXPECT_TRUE(Ids(*c.entity, false).empty());
            EXPECT_FALSE(c.entity->IsEventSupported(0x4000012D));
        }
        if (c.entity != &encoder) {
            EXPECT_FALSE(c.entity->IsActionSupported(7));
        }
    }
    EXPECT_TRUE(type0.IsEventSupported(0x4000012D));
    EXPECT_FALSE(type0.IsEventSupported(0x4000012C));
    EXPECT_FALSE(type0.IsEventSupported(0x4000012E));
    EXPECT_EQ(Ids(type0, false), (std::vector<uint32_t>{0x4000012D}));

    TVideoDeviceType0Entity full(kDeviceGuid);
    FillVideoDevice(full);
    ExpectTravelsWhole(full);
}

// Each audio-device setter keeps one attached entry of its own type. Setting type 4 twice replaces
// the first entry, so the list holds two: the type-3 entry and the latest type-4 entry.
TEST_F(VideoDeviceEntity, AudioDevicesReplaceTheirType) {
    TVideoDeviceEntity device(kGuidA);
    EXPECT_EQ(device.GetAudioDeviceType4(), GUID_NULL);
    device.SetAudioDeviceType3(kGuidC);
    device.SetAudioDeviceType4(kGuidA);
    device.SetAudioDeviceType4(kGuidB);
    EXPECT_TRUE(device.GetFieldMask().HasAttachEntityListField());
    EXPECT_EQ(device.GetAttachEntityList().GetCount(), 2u);
    EXPECT_EQ(device.GetAudioDeviceType4(), kGuidB);
    EXPECT_EQ(device.GetAudioDeviceType3(), kGuidC);

    TVideoDeviceEntity cleared(kGuidA);
    cleared.SetAudioDeviceType4(kGuidB);
    // The mask flag is cleared by hand, so the next line shows that even removing an entry with
    // the null GUID marks the attached-entity list present again.
    cleared.GetFieldMask().SetAttachEntityListField(false);
    cleared.SetAudioDeviceType4(GUID_NULL);
    EXPECT_EQ(cleared.GetAttachEntityList().GetCount(), 0u);
    EXPECT_EQ(cleared.GetAudioDeviceType4(), GUID_NULL);
    EXPECT_TRUE(cleared.GetFieldMask().HasAttachEntityListField());
}

// Each row names a group and its mask bit, writes a value for n, checks it, and sets and reads the
// group's timestamp; ExpectMergeTable drives the merges from these rows.
TEST_F(VideoDeviceEntity, MergeTable) {
    using E = TVideoDeviceEntity;
    static const TGroupCase<E> groups[] = {
        {"Motion", TFieldMask::kMotionField,
         [](E& e, int n) {
             TMotionDetection motion;
             // A 2 x 1 grid has only cells 0 and 1, so n picks one of them. The checker requires
             // exactly one set cell, so a merge that combined both sides' masks would fail.
             motion.MotionMask.SetGridSize(2, 1);
             motion.MotionMask.SetBit(static_cast<uint32_t>(n), 1);
             motion.StopAlert = n;
             e.SetMotion(motion);
         },
         [](const E& e, int n) {
             return e.GetMotion().StopAlert == n &&
                    e.GetMotion().MotionMask.IsCellSet(static_cast<uint32_t>(n), 0) &&
                    e.GetMotion().MotionMask.GetSetCellCount() == 1;
         },
         [](E& e, TDateTime t) { e.SetMotionTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetMotionTimestamp(); }},
        {"Archiving", TFieldMask::kArchivingField,
         [](E& e, int n) {
             TArchivingSettings archiving;
             archiving.KeepFileFor = static_cast<uint32_t>(n);
             // The item GUID follows n, and the checker wants a single item, so a merge that
             // appended the other side's list instead of replacing it would fail.
             archiving.ScheduleList.AddItem(FullItem(n ? kGuidB : kGuidA));
             e.SetArchiving(archiving);
         },
         [](const E& e, int n) {
             const TScheduleList& list = e.GetArchiving().ScheduleList;
             return e.GetArchiving().KeepFileFor == uint32_t(n) && list.GetCount() == 1 &&
                    list[0].Guid == (n ? kGuidB : kGuidA);
         },
         [](E& e, TDateTime t) { e.SetArchivingTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetArchivingTimestamp(); }},
        {"VidDevice", TFieldMask::kVidDeviceField,
         [](E& e, int n) {
             TBoardType board;
             board.SetBoardNb(uint32_t(n));
             board.SetFileName(n ? u"b" : u"a");
             e.SetVidDevice(board);
         },
         [](const E& e, int n) {
             return e.GetVidDevice().GetBoardNb() == n &&
                    e.GetVidDevice().GetFileName().Equals(n ? u"b" : u"a");
         },
         [](E& e, TDateTime t) { e.SetVidDeviceTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetVidDeviceTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

// The stream order is VidCompression, VidAttribut, DualEncoder, as in FieldGroups. So the
// timestamps run Stamp(91), Stamp(90), Stamp(92), even though FillVideoEncoder gives 90 to the
// attributes.
TEST_F(VideoEncoderEntity, FullGoldenStreamAndDualEncoderAlone) {
    const TVideoEncoderEntity encoder = Full<TVideoEncoderEntity, FillVideoEncoder>();
    EXPECT_EQ(Streamed(encoder, 1),
              Join({LowerLevels<TVideoDeviceEntity>(encoder, 1), Streamed(FullCompression(), 0),
                    Streamed(FullAttributes(), 0), Hex("0C 01  0C 01  07"), Ticks(Stamp(91)), Hex("07"),
                    Ticks(Stamp(90)), Hex("07"), Ticks(Stamp(92))}));
    ExpectTravelsWhole(encoder);

    // A fresh encoder with only DualEncoder set: with flags 0, the expected stream has just two
    // bytes after the lower levels and no timestamps.
    TVideoEncoderEntity dual(kGuidA);
    EXPECT_EQ(dual.GetEntityType(), 1u);
    dual.SetDualEncoder(true);
    EXPECT_EQ(Streamed(dual, 0), Join({LowerLevels<TVideoDeviceEntity>(dual, 0), Hex("0C 01  0C 00")}));
}

TEST_F(VideoEncoderEntity, ActionsEventsAndPtzMotor) {
    TVideoEncoderEntity encoder(kGuidA);
    // The refused ids sit right beside supported ones (5 and 6 next to 4, 0x501 and 0x504 around
    // 0x502 and 0x503), so a range test in place of the list would fail here.
    for (uint32_t action : {4u, 7u, 8u, 13u, 14u, 0x502u, 0x503u, 0x601u, 0x602u})
        EXPECT_TRUE(encoder.IsActionSupported(action)) << action;
    for (uint32_t action : {0u, 5u, 6u, 9u, 12u, 0x501u, 0x504u, 0x600u, 0x603u})
        EXPECT_FALSE(encoder.IsActionSupported(action)) << action;
    // Enumeration follows kActions, with 4 after 14, not ascending order.
    EXPECT_EQ(Ids(encoder, true), (std::vector<uint32_t>{7, 8, 13, 14, 4, 0x502, 0x503, 0x601, 0x602}));
    std::vector<uint32_t> events;
    // Events 0x40000008 to 0x40000010 inclusive: nine ids, with both ends checked below against
    // their outer neighbours.
    for (uint32_t id = 0x40000008; id <= 0x40000010; ++id) events.push_back(id);
    EXPECT_EQ(Ids(encoder, false), events);
    EXPECT_FALSE(encoder.IsEventSupported(0x40000007));
    EXPECT_TRUE(encoder.IsEventSupported(0x40000010));
    EXPECT_FALSE(encoder.IsEventSupported(0x40000011));

    EXPECT_EQ(encoder.GetPtzMotor(), GUID_NULL);
    // The second motor replaces the first: one attached entry of type 5 (kPtzMotorType) remains,
    // and the mask marks the list present.
    encoder.SetPtzMotor(kGuidA);
    encoder.SetPtzMotor(kGuidB);
    EXPECT_EQ(encoder.GetPtzMotor(), kGuidB);
    EXPECT_EQ(encoder.GetAttachEntityList().GetCount(), 1u);
    EXPECT_EQ(encoder.GetAttachEntityList()[0].Type, 5u);
    EXPECT_TRUE(encoder.GetFieldMask().HasAttachEntityListField());
}

TEST_F(VideoEncoderEntity, MergeTable) {
    using E = TVideoEncoderEntity;
    static const TGroupCase<E> groups[] = {
        {"VidCompression", TFieldMask::kVidCompressionField,
         [](E& e, int n) {
             TVideoCompression compression;
             compression.SetFormat(static_cast<uint8_t>(n));
             e.SetVidCompression(compression);
         },
         [](const E& e, int n) { return e.GetVidCompression().GetFormat() == n; },
         [](E& e, TDateTime t) { e.SetVidCompressionTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetVidCompressionTimestamp(); }},
        {"VidAttribut", TFieldMask::kVidAttributField,
         [](E& e, int n) {
             TVideoAttributes attributes;
             attributes.Saturation = n;  // copied although Equals ignores it
             e.SetVidAttribut(attributes);
         },
         [](const E& e, int n) { return e.GetVidAttribut().Saturation == n; },
         [](E& e, TDateTime t) { e.SetVidAttributTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetVidAttributTimestamp(); }},
        {"DualEncoder", TFieldMask::kDualEncoderField, [](E& e, int n) { e.SetDualEncoder(n != 0); },
         [](const E& e, int n) { return e.GetDualEncoder() == (n != 0); },
         [](E& e, TDateTime t) { e.SetDualEncoderTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetDualEncoderTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
