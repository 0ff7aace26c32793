// The PTZ motor entity and its name tables.
#include "entities/video/ptz_motor_entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "entities/video/video_entities_test_support.h"

using namespace streamable_test;
using namespace device_test;

namespace {

// Entity classes are registered once, before the suite's first test, so every test below can
// stream, compare and cast entities by class id.
class PtzMotorEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Writes the whole map in write mode into a fresh memory stream and returns the bytes written.
// Stream is not a const method, so a const map has to be cast for the write.
Bytes StreamedMap(const TPtzMap& map) {
    TMemoryStream bytes(256);
    TTypedStream stream(bytes);
    const_cast<TPtzMap&>(map).Stream(stream, true, 0);
    return PayloadOf(bytes);
}

// Reads payload into map; throws as the stream does.
void ReadMap(TPtzMap& map, const Bytes& payload) {
    // Wraps payload in a stream and runs the same Stream method in read mode, so one method serves
    // both directions in every test.
    auto bytes = StreamOf(payload);
    TTypedStream stream(*bytes);
    map.Stream(stream, false, 0);
}

// GetName answers null for a slot with no name, and 100 is out of range in the tests below. The
// placeholder turns null into a string that EXPECT_EQ can compare and print.
std::u16string NameAt(const TPtzMap& map, uint32_t index) {
    const WCHAR* name = map.GetName(index);
    return name ? name : u"(none)";
}

// Door at 3, Gate at 97.
const Bytes kTwoPresets =
    Hex("06 02 00 00 00  01 03  0F 08 00 00 00 44 00 6F 00 6F 00 72 00"
        "  01 61  0F 08 00 00 00 47 00 61 00 74 00 65 00");

}  // namespace

TEST_F(PtzMotorEntity, MapStreamsItsNamedSlotsAndAReadReplacesIt) {
    TPtzPresetMap presets;
    EXPECT_EQ(presets.GetCapacity(), 100u);
    // An empty preset map writes only its count, zero. Setting names at 97 and then at 3 still
    // gives exactly the golden bytes.
    EXPECT_EQ(StreamedMap(presets), Hex("06 00 00 00 00"));
    presets.SetName(97, u"Gate");
    presets.SetName(3, u"Door");
    EXPECT_EQ(StreamedMap(presets), kTwoPresets);

    // Five slots: the name at 97 is read and dropped; the table's old name at 1 goes.
    TPtzPatternMap patterns;
    patterns.SetName(1, u"Old");
    ReadMap(patterns, kTwoPresets);
    EXPECT_EQ(patterns.GetCount(), 1u);
    EXPECT_EQ(NameAt(patterns, 3), u"Door");
    EXPECT_EQ(NameAt(patterns, 1), u"(none)");

    // A preset map has 100 slots, so both names fit, and writing the map again reproduces the
    // bytes it was read from.
    TPtzPresetMap read;
    ReadMap(read, kTwoPresets);
    EXPECT_EQ(StreamedMap(read), kTwoPresets);
}

TEST_F(PtzMotorEntity, MapReadThatFailsKeepsTheTable) {
    // Every payload here must make the read throw. They are headers whose counts the following
    // bytes do not back, a different leading byte, and, below, every strict prefix of kTwoPresets.
    std::vector<Bytes> hostile = {Hex("06 FF FF FF 7F"),
                                  Join({Hex("06 FF FF FF 7F"), Hex("01 03 0F 02 00 00 00 41 00")}),
                                  Hex("06 FF FF FF FF 01 03"), Hex("03 02 00 00 00")};
    // n runs from 0 to one byte short, so the empty payload is covered too, and so is each cut
    // inside a count, a slot or a name.
    for (size_t n = 0; n < kTwoPresets.size(); ++n)
        hostile.emplace_back(kTwoPresets.begin(), kTwoPresets.begin() + n);
    for (const Bytes& bytes : hostile) {
        // Each payload gets a fresh map holding one known name. A read that cleared or half-filled
        // the table before throwing would then show as a changed count or a lost name.
        TPtzAuxMap aux;
        aux.SetName(9, u"Wiper");
        EXPECT_THROW(ReadMap(aux, bytes), TVexaException);
        EXPECT_EQ(aux.GetCount(), 1u);
        EXPECT_EQ(NameAt(aux, 9), u"Wiper");
    }
}

TEST_F(PtzMotorEntity, SlotsAreTheIndexesLowByte) {
    TPtzPresetMap presets;
    // Only an index's low byte picks the slot. 356 is 256 + 100, so slot 100, past the preset
    // map's last slot 99. 355 is slot 99, and 265 is 256 + 9, slot 9.
    EXPECT_FALSE(presets.SetName(100, u"x"));
    EXPECT_FALSE(presets.SetName(356, u"x"));  // slot 100
    EXPECT_TRUE(presets.SetName(99, u"last"));
    EXPECT_EQ(NameAt(presets, 355), u"last");  // slot 99
    EXPECT_EQ(presets.GetName(100), nullptr);

    TPtzAuxMap aux;
    EXPECT_TRUE(aux.SetName(265, u"nine"));
    EXPECT_EQ(NameAt(aux, 9), u"nine");
    EXPECT_EQ(aux.GetCount(), 1u);
    EXPECT_TRUE(aux.SetName(9, u"other"));  // a replacement keeps the count
    EXPECT_EQ(aux.GetCount(), 1u);
    EXPECT_TRUE(aux.RemoveName(4));  // an empty slot
    EXPECT_EQ(aux.GetCount(), 1u);
    // Slot 4 held no name, yet RemoveName answered true, while 10 answers false. The result
    // therefore does not say whether a name was removed.
    EXPECT_FALSE(aux.RemoveName(10));
    EXPECT_TRUE(aux.SetName(2, u""));  // an empty name is an empty slot
    EXPECT_EQ(aux.GetCount(), 1u);
    EXPECT_TRUE(aux.RemoveName(9));
    EXPECT_EQ(aux.GetCount(), 0u);
    aux.SetName(1, u"a");
    // Clear drops every name: the count returns to zero and a slot that held a name reads null
    // again.
    aux.Clear();
    EXPECT_EQ(aux.GetCount(), 0u);
    EXPECT_EQ(aux.GetName(1), nullptr);

    TPtzPatternMap patterns;
    patterns.SetName(4, u"p");
    // Built with room for one slot only, this map could not hold slot 4. After the assignment it
    // can, because the pattern map's capacity of 5 came with the names.
    TPtzMap copy(1);
    copy = patterns;  // takes the capacity and the names
    EXPECT_EQ(copy.GetCapacity(), 5u);
    EXPECT_EQ(NameAt(copy, 4), u"p");
}

TEST_F(PtzMotorEntity, NewMotorFullGoldenStreamAndEvents) {
    // A default-built motor has entity type 5, no application lock and no field-mask bits above
    // the low 16.
    const TPtzMotorEntity fresh(kGuidA);
    EXPECT_EQ(fresh.GetClassId(), kClassPtzMotorEntity);
    EXPECT_EQ(fresh.GetEntityType(), 5u);
    EXPECT_EQ(fresh.GetAppLockGuid(), GUID_NULL);
    EXPECT_EQ(fresh.GetFieldMask().GetValue() >> 16, 0u);

    const TPtzMotorEntity motor = Full<TPtzMotorEntity, FillPtzMotor>();
    // A network device given the motor's shared part and field mask streams the motor's base-class
    // prefix. The expected bytes are that prefix followed by the motor's own fields in order.
    TNetworkDeviceEntity lower(kDeviceGuid);
    lower.CopyFrom(motor, false);
    lower.GetFieldMask() = motor.GetFieldMask();
    // Camera (tag 6), presets, patterns, auxiliaries, type, lock holder, flag, timestamps.
    EXPECT_EQ(Streamed(motor, 1),
              Join({Streamed(lower, 1),
                    Hex("06 07 00 00 00"),
                    kTwoPresets,
                    Hex("06 01 00 00 00  01 00  0F 08 00 00 00 54 00 6F 00 75 00 72 00"),
                    Hex("06 01 00 00 00  01 09  0F 0A 00 00 00 57 00 69 00 70 00 65 00 72 00"),
                    Hex("01 03  08"),
                    GuidBytes(kHandlerGuid),
                    Hex("0C 01"),
                    Hex("07"),
                    Ticks(Stamp(100)),
                    Hex("07"),
                    Ticks(Stamp(101)),
                    Hex("07"),
                    Ticks(Stamp(102)),
                    Hex("07"),
                    Ticks(Stamp(103)),
                    Hex("07"),
                    Ticks(Stamp(104)),
                    Hex("07"),
                    Ticks(Stamp(105))}));
    ExpectTravelsWhole(motor);

    // The loop probes one id past each end: 0x400001F4 and 0x400001F9 must be unsupported, while
    // 0x400001F5 through 0x400001F8 must be supported.
    for (uint32_t id = 0x400001F4; id <= 0x400001F9; ++id)
        EXPECT_EQ(motor.IsEventSupported(id), id >= 0x400001F5 && id <= 0x400001F8) << id;
    TEventList events;
    EXPECT_TRUE(motor.EnumSupportedEvents(events));
    ASSERT_EQ(events.GetCount(), 4u);
    EXPECT_EQ(events[0].GetEventId(), 0x400001F5u);
    EXPECT_EQ(events[3].GetEventId(), 0x400001F8u);
    EXPECT_FALSE(motor.IsActionSupported(0x501));
    void* out = nullptr;
    // The motor casts to its network device base, but the cast to the video device entity class
    // fails.
    EXPECT_TRUE(const_cast<TPtzMotorEntity&>(motor).CastTo(kClassNetworkDeviceEntity, &out));
    EXPECT_FALSE(const_cast<TPtzMotorEntity&>(motor).CastTo(kClassVideoDeviceEntity, &out));
}

TEST_F(PtzMotorEntity, MergeTable) {
    using E = TPtzMotorEntity;
    // Each row hands ExpectMergeTable one field group: its name, its mask bit, a setter and a
    // check driven by an int, and that field's timestamp setter and getter.
    static const TGroupCase<E> groups[] = {
        {"CameraNumber", TFieldMask::kCameraNumberField, [](E& e, int n) { e.SetCameraNumber(uint32_t(n)); },
         [](const E& e, int n) { return e.GetCameraNumber() == uint32_t(n); },
         [](E& e, TDateTime t) { e.SetCameraNumberTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetCameraNumberTimestamp(); }},
        {"PtzPresetMap", TFieldMask::kPtzPresetMapField,
         [](E& e, int n) {
             TPtzPresetMap map;
             map.SetName(uint32_t(n), u"p");
             e.SetPtzPresetMap(map);
         },
         [](const E& e, int n) {
             // The check also demands a count of 1. A map that received names on top of the old
             // ones, instead of replacing them, fails it.
             return e.GetPtzPresetMap().GetName(uint32_t(n)) && e.GetPtzPresetMap().GetCount() == 1;
         },
         [](E& e, TDateTime t) { e.SetPtzPresetMapTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPtzPresetMapTimestamp(); }},
        {"PtzPatternMap", TFieldMask::kPtzPatternMapField,
         [](E& e, int n) {
             TPtzPatternMap map;
             map.SetName(uint32_t(n), u"p");
             e.SetPtzPatternMap(map);
         },
         [](const E& e, int n) {
             return e.GetPtzPatternMap().GetName(uint32_t(n)) && e.GetPtzPatternMap().GetCount() == 1;
         },
         [](E& e, TDateTime t) { e.SetPtzPatternMapTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPtzPatternMapTimestamp(); }},
        {"PtzAuxMap", TFieldMask::kPtzAuxMapField,
         [](E& e, int n) {
             TPtzAuxMap map;
             map.SetName(uint32_t(n), u"a");
             e.SetPtzAuxMap(map);
         },
         [](const E& e, int n) {
             return e.GetPtzAuxMap().GetName(uint32_t(n)) && e.GetPtzAuxMap().GetCount() == 1;
         },
         [](E& e, TDateTime t) { e.SetPtzAuxMapTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPtzAuxMapTimestamp(); }},
        {"PtzType", TFieldMask::kPtzTypeField, [](E& e, int n) { e.SetPtzType(TPtzType(uint8_t(n))); },
         [](const E& e, int n) { return e.GetPtzType().PtzType == n; },
         [](E& e, TDateTime t) { e.SetPtzTypeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPtzTypeTimestamp(); }},
        {"AppLockGuid", TFieldMask::kAppLockGuidField,
         [](E& e, int n) { e.SetAppLockGuid(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetAppLockGuid() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetAppLockTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAppLockTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
