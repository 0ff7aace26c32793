// The field-group mechanism driven by two class levels built the way the entity classes are: a device-like
// level whose flag stands between its values, and a level below it.
#include "core/field_group.h"

#include <gtest/gtest.h>

#include "core/entity_factory.h"
#include "core/guid_list.h"
#include "core/object_factory.h"
#include "core/streamable_test_support.h"
#include "platform/kernel/system_time.h"

using namespace streamable_test;

namespace {

// A device-like level on TEntity with three groups in merge order Label, List, Number. Its form
// writes Label's value, its own flag, Number before List, then the three timestamps in merge
// order. Each virtual operation forwards to the matching field_group.h helper with TEntity as
// base.
class TTestDevice : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassDeviceEntity;
    static constexpr uint32_t kNumberField = 12;
    static constexpr uint32_t kListField = 13;
    static constexpr uint32_t kLabelField = 10;

    // SetClassId stores the id that CastLevel compares against; TTestCamera's constructor runs
    // after this one and stores its own.
    explicit TTestDevice(const GUID& guid, uint32_t type = kEntityTypeNone) : TEntity(guid, type) {
        SetClassId(kClassId);
    }

    bool Stream(TTypedStream& s, bool bWrite, uint32_t flags) override {
        return StreamLevel<TTestDevice, TEntity>(*this, s, bWrite, flags, FieldGroups());
    }
    bool CastTo(uint32_t classId, void** out) override {
        return CastLevel<TTestDevice, TEntity>(*this, classId, out);
    }
    bool CopyFrom(const TEntity& src, bool bStampNow) override {
        return CopyLevel<TTestDevice, TEntity>(*this, src, bStampNow, FieldGroups());
    }
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override {
        return ReconcileLevel<TTestDevice, TEntity>(*this, other, reply, FieldGroups());
    }

    // Each setter raises the group's bit along with the value; without the bit, Stream, CopyFrom
    // and Reconcile all skip the group.
    void SetNumber(int32_t n) {
        Number = n;
        GetFieldMask().SetField(kNumberField, true);
    }
    void SetList(const TGuidList& list) {
        List = list;
        GetFieldMask().SetField(kListField, true);
    }
    void SetLabel(const WCHAR* text) {
        Label = text;
        GetFieldMask().SetField(kLabelField, true);
    }

    // -1 lets a test tell an untouched Number from a copied one.
    int32_t Number = -1;
    TGuidList List;
    TStringEx Label;
    TDateTime NumberTimestamp;
    TDateTime ListTimestamp;
    TDateTime LabelTimestamp;

private:
    // The tables are function-local statics, so the level's spans point at storage that is built
    // once on first call and lives for the whole program.
    static const TFieldGroupLevel<TTestDevice>& FieldGroups() {
        static const TFieldGroup<TTestDevice> groups[] = {
            FieldGroup<TTestDevice, &TTestDevice::Label, &TTestDevice::LabelTimestamp>(kLabelField),
            FieldGroup<TTestDevice, &TTestDevice::List, &TTestDevice::ListTimestamp>(kListField),
            FieldGroup<TTestDevice, &TTestDevice::Number, &TTestDevice::NumberTimestamp>(kNumberField),
        };
        // Merge order stays Label, List, Number for CopyFrom and Reconcile, while the stream
        // carries Number's value before List's; the first test's expected bytes follow this order.
        static const TFieldStep form[] = {ValueStep(0),     kFlagStep,        ValueStep(2),    ValueStep(1),
                                          TimestampStep(0), TimestampStep(1), TimestampStep(2)};
        static const TFieldGroupLevel<TTestDevice> level = {groups, form};
        return level;
    }
};

// A level below TTestDevice with one group and the standard form, so its Stream writes the TEntity
// part, the device part, then Zoom's value, its own flag and Zoom's timestamp.
class TTestCamera : public TTestDevice {
public:
    static constexpr uint32_t kClassId = kClassVideoDeviceEntity;
    static constexpr uint32_t kZoomField = 16;

    // Type 3 goes to the entity; the camera's class id replaces the device's one stored by
    // TTestDevice's constructor.
    explicit TTestCamera(const GUID& guid) : TTestDevice(guid, 3) { SetClassId(kClassId); }

    bool Stream(TTypedStream& s, bool bWrite, uint32_t flags) override {
        return StreamLevel<TTestCamera, TTestDevice>(*this, s, bWrite, flags, FieldGroups());
    }
    bool CastTo(uint32_t classId, void** out) override {
        return CastLevel<TTestCamera, TTestDevice>(*this, classId, out);
    }
    bool CopyFrom(const TEntity& src, bool bStampNow) override {
        return CopyLevel<TTestCamera, TTestDevice>(*this, src, bStampNow, FieldGroups());
    }
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override {
        return ReconcileLevel<TTestCamera, TTestDevice>(*this, other, reply, FieldGroups());
    }

    void SetZoom(uint8_t zoom) {
        Zoom = zoom;
        GetFieldMask().SetField(kZoomField, true);
    }

    uint8_t Zoom = 0;
    TDateTime ZoomTimestamp;

private:
    static const TFieldGroupLevel<TTestCamera>& FieldGroups() {
        static const TFieldGroup<TTestCamera> groups[] = {
            FieldGroup<TTestCamera, &TTestCamera::Zoom, &TTestCamera::ZoomTimestamp>(kZoomField),
        };
        static constexpr auto form = StandardStreamForm<1>();
        static const TFieldGroupLevel<TTestCamera> level = {groups, form};
        return level;
    }
};

// A level on the base entity whose flag belongs to one group (Range) and whose other group (Plan) streams
// in two places: its number before Range, its text after.
class TTestPlan : public TEntity {
public:
    // Only Stream is overridden, so casting, copying and reconciling stay TEntity's and the plan's
    // groups serve streaming alone.
    static constexpr uint32_t kClassId = kClassScheduleEntity;
    static constexpr uint32_t kPlanField = 16;
    static constexpr uint32_t kRangeField = 17;

    explicit TTestPlan(const GUID& guid) : TEntity(guid) { SetClassId(kClassId); }
    bool Stream(TTypedStream& s, bool bWrite, uint32_t flags) override {
        return StreamLevel<TTestPlan, TEntity>(*this, s, bWrite, flags, FieldGroups());
    }

    // Both parts share the one Plan bit, so they are present or absent together.
    void SetPlan(uint32_t number, const WCHAR* text) {
        Number = number;
        Text = text;
        GetFieldMask().SetField(kPlanField, true);
    }
    void SetRange(uint8_t range) {
        Range = range;
        GetFieldMask().SetField(kRangeField, true);
    }

    uint32_t Number = 0;
    TStringEx Text;
    uint8_t Range = 0;
    TDateTime PlanTimestamp;
    TDateTime RangeTimestamp;

private:
    static const TFieldGroupLevel<TTestPlan>& FieldGroups() {
        using E = TTestPlan;
        // Plan is declared on Number, and its stream is replaced by two lambdas: Number for its
        // ValueStep, Text for its SecondValueStep.
        static const TFieldGroup<E> groups[] = {
            FieldGroup<E, &E::Number, &E::PlanTimestamp>(kPlanField)
                .StreamedInTwoPartsBy(
                    [](E& e, TTypedStream& s, bool w, uint32_t f) { StreamField(s, e.Number, w, f); },
                    [](E& e, TTypedStream& s, bool w, uint32_t f) { StreamField(s, e.Text, w, f); }),
            FieldGroup<E, &E::Range, &E::RangeTimestamp>(kRangeField),
        };
        // Range's flag travels only while Range is present, and then decides whether Range's and
        // Plan's later timestamps follow; without Range, the low byte of the given flags decides.
        static const TFieldStep form[] = {ValueStep(0),     GroupFlagStep(1),   ValueStep(1),
                                          TimestampStep(1), SecondValueStep(0), TimestampStep(0)};
        static const TFieldGroupLevel<E> level = {groups, form};
        return level;
    }
};

// All four groups are present, with timestamps 1 to 4, so each timestamp's position in the bytes
// shows which group wrote it.
TTestCamera FullCamera() {
    TTestCamera c(kGuidA);
    c.SetLabel(u"L");
    TGuidList list;
    list.Add(kGuidB);
    c.SetList(list);
    c.SetNumber(5);
    c.SetZoom(9);
    c.LabelTimestamp = At(1);
    c.ListTimestamp = At(2);
    c.NumberTimestamp = At(3);
    c.ZoomTimestamp = At(4);
    return c;
}

}  // namespace

// The expected bytes are a plain TEntity's part written with the camera's type and mask, followed
// by the device level and the camera level in their declared forms.
TEST(FieldGroup, LevelsStreamInTheirDeclaredFormBaseFirst) {
    TTestCamera camera = FullCamera();
    TEntity header(kGuidA, 3);
    // The base part writes the mask, so the header must carry the camera's bits to match.
    header.GetFieldMask() = camera.GetFieldMask();
    const Bytes base = Streamed(header, 1);
    EXPECT_EQ(Streamed(camera, 1),
              Join({base, Hex("0F 02 00 00 00 4C 00 0C 01 06 05 00 00 00 06 01 00 00 00 08"),
                    GuidBytes(kGuidB), Hex("07"), Ticks(1), Hex("07"), Ticks(2), Hex("07"), Ticks(3),
                    Hex("01 09 0C 01 07"), Ticks(4)}));
    // Without timestamps each level still writes its own flag.
    EXPECT_EQ(Streamed(TTestCamera(kGuidA), 0), Join({Streamed(TTestDevice(kGuidA, 3), 0), Hex("0C 00")}));

    TTestCamera read(GUID_NULL);
    EXPECT_TRUE(ReadInto(read, Streamed(camera, 1)));
    EXPECT_EQ(read.Number, 5);
    EXPECT_EQ(read.List.GetCount(), 1u);
    EXPECT_TRUE(read.Label.Equals(u"L"));
    EXPECT_EQ(read.Zoom, 9);
    EXPECT_EQ(read.ZoomTimestamp.ticks, 4);
    EXPECT_EQ(read.ListTimestamp.ticks, 2);
}

// The camera's CastTo answers its own id and each id above it, always with the same object.
TEST(FieldGroup, CastsWalkUpTheLevels) {
    TTestCamera camera(kGuidA);
    for (uint32_t id : {kClassVideoDeviceEntity, kClassDeviceEntity, kClassEntity}) {
        void* out = nullptr;
        EXPECT_TRUE(camera.CastTo(id, &out));
        EXPECT_EQ(out, &camera);
    }
    // out starts non-null to show that a failed cast sets it to null.
    void* out = &camera;
    EXPECT_FALSE(camera.CastTo(kClassNetworkDeviceEntity, &out));
    EXPECT_EQ(out, nullptr);
    TTestDevice device(kGuidA);
    EXPECT_EQ(EntityCast<TTestCamera>(device), nullptr);
}

// Camera from camera copies every level. Device from camera copies the device level, because the
// camera casts up to TTestDevice. Camera from a plain TEntity copies only the base part, whose
// true result CopyLevel returns, so Number stays -1.
TEST(FieldGroup, CopyFromTakesTheLevelsBothShare) {
    const TTestCamera src = FullCamera();
    TTestCamera camera(kGuidB);
    EXPECT_TRUE(camera.CopyFrom(src, false));
    EXPECT_EQ(camera.Number, 5);
    EXPECT_EQ(camera.Zoom, 9);
    EXPECT_EQ(camera.ZoomTimestamp.ticks, 4);
    EXPECT_EQ(camera.GetFieldMask().GetValue(), src.GetFieldMask().GetValue());

    TTestDevice device(kGuidB);
    EXPECT_TRUE(device.CopyFrom(src, false));
    EXPECT_EQ(device.List.GetCount(), 1u);

    TEntity plain(kGuidC);
    plain.SetName(u"plain");
    TTestCamera fromPlain(kGuidB);
    EXPECT_TRUE(fromPlain.CopyFrom(plain, false));
    EXPECT_TRUE(fromPlain.GetName().Equals(u"plain"));
    EXPECT_EQ(fromPlain.Number, -1);
}

TEST(FieldGroup, CopyFromStampingNowLeavesTheSourceAlone) {
    const int64_t nowTicks = 130604389499160000;
    // The fake clock gets the ticks as a low and a high 32-bit half; the test expects NowUtc to
    // report those same ticks for every stamped group.
    test_clock::FakeSystemTime clock({static_cast<DWORD>(nowTicks), static_cast<DWORD>(nowTicks >> 32)});
    const TTestCamera src = FullCamera();
    TTestCamera camera(kGuidB);
    camera.CopyFrom(src, true);
    EXPECT_EQ(camera.ZoomTimestamp.ticks, nowTicks);
    EXPECT_EQ(camera.ListTimestamp.ticks, nowTicks);
    EXPECT_EQ(src.ZoomTimestamp.ticks, 4);
    EXPECT_EQ(src.ListTimestamp.ticks, 2);
}

// Each level compares its own groups' timestamps. In "camera level newer", zoom 3 beats 2, so mine
// keeps 10 and reply gets it, while number 1 loses to 2 and mine takes 50. A reply from any level
// makes the result kReconcileReply.
TEST(FieldGroup, ReconcileResultCoversEveryLevel) {
    struct Case {
        const char* name;
        int64_t myZoom, theirZoom, myNumber, theirNumber;
        uint32_t result;
        uint8_t zoom;
        int32_t number;
    };
    const Case cases[] = {
        {"both older", 1, 2, 1, 2, kReconcileNothing, 20, 50},
        {"camera level newer", 3, 2, 1, 2, kReconcileReply, 10, 50},
        {"device level newer", 1, 2, 3, 2, kReconcileReply, 20, 40},
        {"equal", 2, 2, 2, 2, kReconcileNothing, 10, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestCamera mine(kGuidA);
        mine.SetZoom(10);
        mine.SetNumber(40);
        mine.ZoomTimestamp = At(c.myZoom);
        mine.NumberTimestamp = At(c.myNumber);
        TTestCamera theirs(kGuidA);
        theirs.SetZoom(20);
        theirs.SetNumber(50);
        theirs.ZoomTimestamp = At(c.theirZoom);
        theirs.NumberTimestamp = At(c.theirNumber);
        TTestCamera reply(kGuidA);
        EXPECT_EQ(mine.Reconcile(theirs, reply), c.result);
        EXPECT_EQ(mine.Zoom, c.zoom);
        EXPECT_EQ(mine.Number, c.number);
        // Reply gets a group only where mine's timestamp was newer; an equal pair changes nothing
        // on either side.
        EXPECT_EQ(reply.GetFieldMask().HasField(TTestCamera::kZoomField), c.myZoom > c.theirZoom);
        EXPECT_EQ(reply.GetFieldMask().HasField(TTestDevice::kNumberField), c.myNumber > c.theirNumber);
    }

    // A reply of a class without the levels receives nothing from them.
    TTestCamera mine(kGuidA);
    mine.SetZoom(10);
    mine.ZoomTimestamp = At(9);
    TTestCamera theirs(kGuidA);
    theirs.SetZoom(20);
    // A plain TEntity reply fails EntityCast to the camera and device levels, so their Reconcile
    // gets a null reply and writes nothing.
    TEntity reply(kGuidA);
    EXPECT_EQ(mine.Reconcile(theirs, reply), kReconcileNothing);
    EXPECT_EQ(reply.GetFieldMask().GetValue(), 0u);
}

TEST(FieldGroup, RegisteredLevelsTravelThroughTheFactories) {
    // Registering the camera's creator under its class id lets the factory rebuild a camera when
    // cloning and reading. Writing with flags 1 makes the timestamps travel, so Number's ticks
    // come back as 3.
    ASSERT_TRUE(TEntityFactory::RegisterClass(kClassVideoDeviceEntity, &CreateEntityOf<TTestCamera>));
    const TTestCamera camera = FullCamera();
    std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(camera);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(EntityCast<TTestCamera>(*clone), nullptr);
    EXPECT_EQ(EntityCast<TTestCamera>(*clone)->Zoom, 9);

    TMemoryStream bytes(512);
    TEntityFactory::WriteEntity(camera, bytes, 1);
    std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(bytes);
    ASSERT_NE(read, nullptr);
    const TTestCamera* back = EntityCast<TTestCamera>(*read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Number, 5);
    EXPECT_EQ(back->NumberTimestamp.ticks, 3);
    EXPECT_EQ(TObjectFactory::CreateObject(kClassVideoDeviceEntity)->GetClassId(), kClassVideoDeviceEntity);
}

// Plan travels as a number and a text around Range's steps, and whether a flag is written depends
// on Range's presence.
TEST(FieldGroup, AFlagOfOneGroupAndAValueInTwoParts) {
    TTestPlan plan(kGuidA);
    plan.SetPlan(7, u"p");
    plan.PlanTimestamp = At(5);
    plan.RangeTimestamp = At(6);
    const Bytes base = Streamed(TEntity(kGuidA), 1);
    const Bytes planOnly = Hex("03 07 00 00 00  0F 02 00 00 00 70 00");

    // Without Range no flag travels: the caller's flags decide whether Plan's timestamp follows.
    Bytes header = base;
    header[7] = 0x01;  // the mask's byte of bits 16 to 23: Plan
    // Without Range, the two Plan parts stand next to each other, and flags 1 alone let Plan's
    // timestamp follow; with flags 0 it is left out.
    EXPECT_EQ(Streamed(plan, 1), Join({header, planOnly, Hex("07"), Ticks(5)}));
    Bytes bare = Streamed(TEntity(kGuidA), 0);
    bare[7] = 0x01;
    EXPECT_EQ(Streamed(plan, 0), Join({bare, planOnly}));
    // A reader goes by the flag the entity was written with, whatever flags it is given.
    TTestPlan planRead(GUID_NULL);
    // StreamLevel peeks at the base entity's flag, so Plan's timestamp is read even though this
    // level wrote no flag.
    EXPECT_TRUE(ReadInto(planRead, Streamed(plan, 1)));
    EXPECT_EQ(planRead.PlanTimestamp.ticks, 5);

    // With Range the flag stands before its value and decides for the rest of the level.
    plan.SetRange(3);
    header[7] = 0x03;
    // Order from the form: Plan's number, Range's flag, Range's value and timestamp, Plan's text,
    // Plan's timestamp.
    const Bytes withRange = Join({header, Hex("03 07 00 00 00  0C 01  01 03  07"), Ticks(6),
                                  Hex("0F 02 00 00 00 70 00  07"), Ticks(5)});
    EXPECT_EQ(Streamed(plan, 1), withRange);

    TTestPlan read(GUID_NULL);
    EXPECT_TRUE(ReadInto(read, withRange));
    EXPECT_EQ(read.Number, 7u);
    EXPECT_TRUE(read.Text.Equals(u"p"));
    EXPECT_EQ(read.Range, 3);
    EXPECT_EQ(read.PlanTimestamp.ticks, 5);
    EXPECT_EQ(read.RangeTimestamp.ticks, 6);
}
