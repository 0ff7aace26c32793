// The stored layouts of the script, the custom event and action entity, the sequence, the schedule, the
// keyboard and the monitor group.
#include <gtest/gtest.h>

#include "entities/control/control_entities_test_support.h"
#include "persistence/layouts/device_layout_test_support.h"

using namespace device_layout_test;
using namespace control_test;
using streamable_test::Hex;
using streamable_test::Ticks;

namespace {

using ControlLayoutTest = DeviceLayoutFixture;

// The version value as Dump prints it; layouts that list their root values by hand add it
// themselves.
constexpr const char* kVersion = "Version = DWORD 0x0002014F";

// The stream message of a step list, as the dump shows it.
std::string ScriptILLine(TScriptSteps steps) {
    // The expected bytes come from StreamScriptSteps itself, called with true as its third
    // argument, so the full case checks where the message goes while the small case pins exact
    // bytes.
    TMemoryStream message(0x200);
    TTypedStream stream(message);
    StreamScriptSteps(stream, steps, true);
    // Only the GetSize bytes starting at GetData go into the dump line, whatever room the stream
    // set aside.
    return Binary("ScriptIL", Bytes(message.GetData(), message.GetData() + message.GetSize()));
}

template <class E>
std::function<void(E&)> Absent(uint32_t bit) {
    // The expected state for a value whose absence only clears one presence bit of the mask and
    // keeps the field's saved contents.
    return [bit](E& e) { e.GetFieldMask().SetField(bit, false); };
}

}  // namespace

TEST_F(ControlLayoutTest, ScriptGoldenLayoutAndRoundTrip) {
    // A small one, byte for byte: the header {40, tag 0}, one step {9, VT_I4 5, three empty}.
    TScriptEntity small(kDeviceGuid);
    small.SetScriptIL({Step(9, {I4(5)})});
    ASSERT_TRUE(serializer.Save(small));
    // Only ScriptIL was set, so the dump shows no ScriptCode, while the ScriptIL timestamp is
    // still written, as zero ticks.
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({{"ScriptIL = BINARY 28 00 00 00 00 00 00 00 06 01 00 00 00 03 09 00 00 00 06 04 00 00 00 "
                 "02 03 00 06 05 00 00 00 02 00 00 02 00 00 02 00 00",
                 Binary("ScriptILTimestamp", Ticks(0)), TypeValue(21), kVersion}}));

    (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
    // The root was cleared first, so the second dump shows only what the full save writes.
    const TScriptEntity full = Full<TScriptEntity, FillScript>();
    ASSERT_TRUE(serializer.Save(full));
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({kDeviceValues,
                kNetworkValues,
                {"ScriptCode = SZ \"<component/>\"", Binary("ScriptCodeTimestamp", Ticks(Stamp(300))),
                 ScriptILLine(FullSteps()), Binary("ScriptILTimestamp", Ticks(Stamp(301))), TypeValue(21)}},
               {kDeviceFolders, kNetworkFolders}));
    TScriptEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));
    // The stored record must come back as a script entity when it is created from its GUID alone.
    EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), kClassScriptEntity);

    using E = TScriptEntity;
    // Each case deletes one value, at the root when the folder is nullptr, and expects the load to
    // equal full as changed by the case's function; a missing ScriptIL timestamp resets only the
    // timestamp.
    ExpectEachValueMissing(
        full,
        std::vector<TMissingCase<E>>{
            {"ScriptCode", nullptr, u"ScriptCode", Absent<E>(TFieldMask::kScriptCodeField)},
            {"ScriptIL", nullptr, u"ScriptIL", Absent<E>(TFieldMask::kScriptILField)},
            {"ScriptILTimestamp", nullptr, u"ScriptILTimestamp", [](E& e) { e.SetScriptILTimestamp({}); }},
        });
}

// A "ScriptIL" that cannot be read is left out; the rest of the script loads.
TEST_F(ControlLayoutTest, HostileScriptILIsRefusedAndTheLoadGoesOn) {
    struct Case {
        const char* name;
        Bytes value;
    };
    // Each value replaces only "ScriptIL" after a good save, so every other value of the script is
    // still valid when it loads.
    const Case cases[] = {
        {"step count 0x7FFFFFFF", Hex("0D 00 00 00 00 00 00 00  06 FF FF FF 7F")},
        {"argument count 0x7FFFFFFF",
         Hex("17 00 00 00 00 00 00 00  06 01 00 00 00 03 00 00 00 00 06 FF FF FF 7F")},
        {"a cut message", Hex("28 00 00 00 00 00 00 00  06 01 00 00 00 03 09 00")},
        {"a text longer than the message", Hex("1F 00 00 00 00 00 00 00  06 01 00 00 00 03 00 00 00 00 06 01 "
                                               "00 00 00 02 08 00 0F FF FF FF 7F")},
        {"no header", Hex("06 01")},
    };
    const TScriptEntity full = Full<TScriptEntity, FillScript>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entity is saved again each round so that the previous case's bytes are gone before
        // the next ones are written.
        ASSERT_TRUE(serializer.Save(full));
        // The bytes are written straight through the registry, so the serializer's own save cannot
        // reject them.
        ASSERT_TRUE(registry.WriteBinary(kRootCode, KeyOf(kDeviceGuid), u"ScriptIL", c.value.data(),
                                         static_cast<DWORD>(c.value.size())));
        TScriptEntity loaded(kDeviceGuid);
        // The load as a whole still succeeds despite the bad message.
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_FALSE(loaded.GetFieldMask().HasScriptILField());
        // The step list is left empty, not half filled from the bad message.
        EXPECT_TRUE(loaded.GetScriptIL().empty());
        EXPECT_TRUE(loaded.GetScriptCode().Equals(u"<component/>"));
        // The IL timestamp is its own value and still loads as saved, with stamp 301.
        EXPECT_EQ(loaded.GetScriptILTimestamp().ticks, Stamp(301));
    }
}

TEST_F(ControlLayoutTest, CustomEventActionGoldenLayoutAndCases) {
    using E = TCustomEventActionEntity;
    const E full = Full<E, FillCustomEventAction>();
    ASSERT_TRUE(serializer.Save(full));
    // The dump holds "Old" under 0x00800002 as an ordinary entry, with nothing marking it deleted.
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({{Binary("ActionTimestamp", Ticks(Stamp(311))), Binary("EventTimestamp", Ticks(Stamp(310))),
                 "Name = SZ \"Custom\"", Binary("NameTimestamp", Ticks(Stamp(1))),
                 "NextAction = DWORD 0x80000001", "NextEvent = DWORD 0x00800002", TypeValue(15), kVersion}},
               {{"[CustomActionList]\n"
                 "  [Id 0x80000001]\n"
                 "    Description = SZ \"Siren\"\n"
                 "    Id = DWORD 0x80000001\n",
                 "[CustomEventList]\n"
                 "  [Id 0x00800001]\n"
                 "    Description = SZ \"Door\"\n"
                 "    Id = DWORD 0x00800001\n"
                 "  [Id 0x00800002]\n"
                 "    Description = SZ \"Old\"\n"
                 "    Id = DWORD 0x00800002\n"}}));

    // The deleted mark is not stored.
    E expected = full;
    // The expected state drops that entry and inserts it again under the same id and text, which
    // is how a load brings it back.
    EXPECT_TRUE(expected.RemoveCustomEvent(0x800002, true));
    EXPECT_TRUE(expected.InsertCustomEvent(u"Old", 0x800002));
    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(expected));

    const std::vector<TMissingCase<E>> cases = {
        // Without its next id a list is not read: the group is set empty with the current next id.
        {"NextEvent", nullptr, u"NextEvent",
         [](E& e) { e.SetCustomEventList(TCustomEventList(0), E::kFirstEventId); }},
        {"NextAction", nullptr, u"NextAction",
         [](E& e) { e.SetCustomActionList(TCustomActionList(0), E::kFirstActionId); }},
        {"an entry without its id", u"CustomEventList\\Id 0x00800001", u"Id",
         [](E& e) { EXPECT_TRUE(e.RemoveCustomEvent(0x800001, true)); }},
        {"an entry without its text", u"CustomActionList\\Id 0x80000001", u"Description",
         [](E& e) { EXPECT_TRUE(e.SetCustomActionDescription(0x80000001, u"")); }},
        {"EventTimestamp", nullptr, u"EventTimestamp", [](E& e) { e.SetEventTimestamp({}); }},
        {"ActionTimestamp", nullptr, u"ActionTimestamp", [](E& e) { e.SetActionTimestamp({}); }},
    };
    // The cases run against expected, not full, since no load can restore the deleted mark.
    ExpectEachValueMissing(expected, cases);

    // Two entries of one id write one folder: the later one's description stays, and a load gives one entry.
    E twice = full;
    TCustomActionList actions = twice.GetCustomActionList();
    // Adds a second action with the id 0x80000001, which is already used, and then passes that
    // same value as the next id.
    actions.Add(std::make_unique<TCustomAction>(0x80000001, u"twice"));
    twice.SetCustomActionList(actions, 0x80000001);
    // A changed name shows that the rest of the entity was still saved despite the duplicate.
    twice.SetName(u"Twice");
    ASSERT_TRUE(serializer.Save(twice));
    E loadedTwice(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loadedTwice));
    // The count matches full's, so the duplicate did not add an entry.
    EXPECT_EQ(loadedTwice.GetCustomActionList().GetCount(), full.GetCustomActionList().GetCount());
    uint32_t found = 0;
    for (const auto& entry : loadedTwice.GetCustomActionList().GetItems()) {
        if (entry->Id != 0x80000001) continue;
        ++found;
        EXPECT_TRUE(entry->Description.Equals(u"twice"));
    }
    // Exactly one entry carries the id, and its description is the later "twice".
    EXPECT_EQ(found, 1u);
    EXPECT_TRUE(loadedTwice.GetName().Equals(u"Twice"));
}

TEST_F(ControlLayoutTest, SequenceGoldenLayoutAndRoundTrip) {
    using E = TSequenceEntity;
    const E full = Full<E, FillSequence>();
    ASSERT_TRUE(serializer.Save(full));
    const auto step = [](const char* number, const char* encoder, uint32_t dwell, uint32_t type,
                         uint32_t value, uint32_t auxNumber, uint32_t auxState) {
        // Builds one step folder's dump lines, with the values in the order Dump prints them,
        // which runs by name.
        return std::string("  [") + number + "]\n    " + Dword("SeqAuxNumber", auxNumber) + "\n    " +
               Dword("SeqAuxState", auxState) + "\n    " + Dword("SeqCommandType", type) + "\n    " +
               Dword("SeqCommandValue", value) + "\n    " + Dword("SeqDwell", dwell) +
               "\n    SeqEnc = SZ \"" + encoder + "\"\n";
    };
    // The sequence steps live in folders "0" and "1" under "Sequence", one folder per step.
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({kDeviceValues,
                kNetworkValues,
                {GuidValue("SeqCurrentEncoder", kEncoderB),
                 Binary("SeqCurrentEncoderTimestamp", Ticks(Stamp(324))),
                 GuidValue("SeqDecoder", kDecoderGuid), Binary("SeqDecoderTimestamp", Ticks(Stamp(322))),
                 Binary("SeqIDTimestamp", Ticks(Stamp(323))), GuidValue("SeqParentOfClone", kScript),
                 Binary("SeqParentOfCloneTimestamp", Ticks(Stamp(325))), Dword("SeqStartStep", 1),
                 Binary("SeqStateTimestamp", Ticks(Stamp(321))), Binary("SeqTimestamp", Ticks(Stamp(320))),
                 Dword("SeqType", 0), Dword("State", 2), TypeValue(23)}},
               {kDeviceFolders,
                kNetworkFolders,
                {"[Sequence]\n" + step("0", "{E7C0DE00-00A1-4000-8000-0000000000A1}", 5000, 1, 2, 3, 1) +
                 step("1", "{E7C0DE00-00B2-4000-8000-0000000000B2}", 3000, 0, 0, 0xFFFFFFFF, 0)}}));
    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));

    // Twelve steps: the store lists "10" and "11" before "2"; they load in their numbers' order, and a
    // shorter list saved later leaves none of the old folders behind.
    E twelve(kDeviceGuid);
    TSequenceSteps steps;
    // Each step gets distinct values built from i, with -i and i - 1 putting negative numbers
    // through the round trip (-1 on step 0).
    for (int32_t i = 0; i < 12; ++i) steps.push_back({kEncoderA, 1000 + i, i, -i, i - 1, i % 2});
    twelve.SetSequence(steps);
    ASSERT_TRUE(serializer.Save(twelve));
    // Folder "11" exists, so all twelve steps were written as folders named by their numbers.
    EXPECT_NE(Dump(kDeviceGuid).find("  [11]\n"), std::string::npos);
    ASSERT_TRUE(serializer.Load(loaded));
    // The loaded list equals steps in order, even though "10" and "11" sort before "2" in the
    // store.
    EXPECT_EQ(loaded.GetSequence(), steps);
    twelve.SetSequence({steps[0]});
    ASSERT_TRUE(serializer.Save(twelve));
    // After the one-step save, folder "1" is gone: the old folders were removed, not just
    // overwritten.
    EXPECT_EQ(Dump(kDeviceGuid).find("  [1]\n"), std::string::npos);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetStepCount(), 1u);
}

TEST_F(ControlLayoutTest, SequenceLoadCases) {
    using E = TSequenceEntity;
    const E full = Full<E, FillSequence>();
    const std::vector<TMissingCase<E>> cases = {
        // Only SeqType marks the group: the steps load all the same.
        {"SeqType", nullptr, u"SeqType", [](E& e) { e.GetFieldMask().SetSequenceField(false); }},
        {"a step's encoder", u"Sequence\\1", u"SeqEnc",
         [](E& e) {
             TSequenceSteps steps = e.GetSequence();
             // A step without its encoder loads with GUID_NULL in its place.
             steps[1].SeqEnc = GUID_NULL;
             e.SetSequence(steps);
         }},
        {"a step's dwell", u"Sequence\\0", u"SeqDwell",
         [](E& e) {
             TSequenceSteps steps = e.GetSequence();
             // A step without its dwell loads with 3000, not step 0's saved 5000.
             steps[0].SeqDwell = 3000;
             e.SetSequence(steps);
         }},
        {"State", nullptr, u"State", Absent<E>(TFieldMask::kSeqStateField)},
        {"SeqDecoder", nullptr, u"SeqDecoder", Absent<E>(TFieldMask::kSeqDecoderField)},
        {"SeqStartStep", nullptr, u"SeqStartStep", Absent<E>(TFieldMask::kSeqStartStepField)},
        {"SeqIDTimestamp", nullptr, u"SeqIDTimestamp", [](E& e) { e.SetSeqIDTimestamp({}); }},
        {"SeqCurrentEncoder", nullptr, u"SeqCurrentEncoder", Absent<E>(TFieldMask::kSeqCurrentEncoderField)},
        {"SeqParentOfClone", nullptr, u"SeqParentOfClone", Absent<E>(TFieldMask::kSeqParentOfCloneField)},
    };
    ExpectEachValueMissing(full, cases);

    // A store whose header cannot be read answers the base load's failure.
    ASSERT_TRUE(serializer.Save(full));
    // Deleting "Type" removes a header value while the sequence values stay.
    ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), u"Type"));
    E loaded(kDeviceGuid);
    // With "Type" gone, the load answers false.
    EXPECT_FALSE(serializer.Load(loaded));

    (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
    ASSERT_TRUE(serializer.Save(full));
    E after = full;
    // after keeps only full's second step, so saving it over full both rewrites one step and drops
    // another.
    after.SetSequence(TSequenceSteps{full.GetSequence()[1]});
    ExpectEveryFailedWriteRollsBack(full, after);
}

TEST_F(ControlLayoutTest, ScheduleGoldenLayoutAndCases) {
    using E = TScheduleEntity;
    const E full = Full<E, FillSchedule>();
    ASSERT_TRUE(serializer.Save(full));
    EXPECT_EQ(
        Dump(kDeviceGuid),
        Layout({{"Name = SZ \"Schedule\"", Binary("NameTimestamp", Ticks(Stamp(1))),
                 GuidValue("ScheduleCameraGuid", kEncoderA),
                 Binary("ScheduleCoverageTimestamp", Ticks(Stamp(331))), Dword("ScheduleDayIndex", 0x3E),
                 Binary("ScheduleEnd", Ticks(TDateTime(2024, 3, 4, 6, 30).ticks)),
                 Binary("ScheduleInfoTimestamp", Ticks(Stamp(330))),
                 GuidValue("ScheduleMonitorGuid", kMonitorA), GuidValue("ScheduleScriptGuid", kScript),
                 Binary("ScheduleStart", Ticks(TDateTime(2024, 3, 4, 22, 0).ticks)), Dword("ScheduleTile", 4),
                 Dword("ScheduleType", 2), GuidValue("ScheduleUserGuid", kUser), TypeValue(24), kVersion}}));
    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));

    // Each value read sets its own: one read value marks its group.
    const std::vector<TMissingCase<E>> cases = {
        {"ScheduleType", nullptr, u"ScheduleType", [](E& e) { e.SetScheduleType(2); }},
        {"ScheduleTile", nullptr, u"ScheduleTile", [](E& e) { e.SetScheduleTile(0); }},
        {"ScheduleUserGuid", nullptr, u"ScheduleUserGuid", [](E& e) { e.SetScheduleUserGuid(GUID_NULL); }},
        {"ScheduleCoverageTimestamp", nullptr, u"ScheduleCoverageTimestamp",
         [](E& e) { e.SetScheduleCoverageTimestamp({}); }},
    };
    for (const TMissingCase<E>& c : cases) {
        SCOPED_TRACE(c.name);
        // This case loop is written out because each load starts from an entity that already holds
        // full's start and end, with the coverage bit cleared, rather than from a bare one.
        ASSERT_TRUE(serializer.Save(full));
        ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), c.value));
        E read(kDeviceGuid);
        read.SetScheduleStart(full.GetScheduleStart());
        read.SetScheduleEnd(full.GetScheduleEnd());
        // The coverage bit starts cleared, so whichever coverage values load must set it
        // themselves.
        read.GetFieldMask().SetScheduleCoverageField(false);
        ASSERT_TRUE(serializer.Load(read));
        E expected = full;
        // The expected state is full as changed by the case; a missing ScheduleType still expects
        // type 2, the value full holds.
        c.expect(expected);
        EXPECT_EQ(StateOf(read), StateOf(expected));
    }
}

TEST_F(ControlLayoutTest, KeyboardGoldenLayoutAndCases) {
    using E = TKeyboardEntity;
    const E full = Full<E, FillKeyboard>();
    ASSERT_TRUE(serializer.Save(full));
    // Five timestamps, each named with the suffix TStamp.
    EXPECT_EQ(Dump(kDeviceGuid),
              Layout({{Dword("KeyboardAddress", 0x12), Binary("KeyboardAddressTStamp", Ticks(Stamp(341))),
                       Binary("MonitorListTStamp", Ticks(Stamp(343))), "Name = SZ \"Keyboard\"",
                       Binary("NameTimestamp", Ticks(Stamp(1))), Dword("ProtocolId", 200),
                       Binary("ProtocolIdTStamp", Ticks(Stamp(340))), GuidValue("SerialPort", kPort),
                       Binary("SerialPortTStamp", Ticks(Stamp(344))), TypeValue(25), GuidValue("User", kUser),
                       Binary("UserTStamp", Ticks(Stamp(342))), kVersion}},
                     {{"[MonitorList]\n  [{4D0A1700-00A1-4000-8000-0000000000A1}]\n"
                       "  [{4D0A1700-00B2-4000-8000-0000000000B2}]\n"}}));
    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));

    const std::vector<TMissingCase<E>> cases = {
        {"ProtocolId", nullptr, u"ProtocolId",
         [](E& e) {
             // Without ProtocolId, the protocol reads back as 1 with its presence bit cleared.
             e.SetProtocolId(1);
             e.GetFieldMask().SetProtocolIdField(false);
         }},
        {"ProtocolIdTStamp", nullptr, u"ProtocolIdTStamp", [](E& e) { e.SetProtocolIdTStamp({}); }},
        {"User", nullptr, u"User", Absent<E>(TFieldMask::kKeyboardUserField)},
        {"SerialPort", nullptr, u"SerialPort", Absent<E>(TFieldMask::kKeyboardSerialPortField)},
        // The monitor list is always set: without its folder, empty.
        {"MonitorList", u"MonitorList", nullptr, [](E& e) { e.SetMonitorList(TGuidList()); }},
    };
    ExpectEachValueMissing(full, cases);

    // A stored protocol above 255 loads as its low byte.
    ASSERT_TRUE(serializer.Save(full));
    // 0x1C8 is above 255; only its low byte 0xC8, that is 200, survives the load.
    ASSERT_TRUE(registry.WriteDword(kRootCode, KeyOf(kDeviceGuid), u"ProtocolId", 0x1C8));
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetProtocolId(), 0xC8);
}

TEST_F(ControlLayoutTest, MonitorGroupGoldenLayoutAndCases) {
    using E = TMonitorGroupEntity;
    const E full = Full<E, FillMonitorGroup>();
    ASSERT_TRUE(serializer.Save(full));
    // The group's monitors are stored as empty subfolders, one named by each GUID.
    EXPECT_EQ(Dump(kDeviceGuid),
              Layout({{Dword("GroupDisplayMode", 3), Binary("GroupDisplayModeTimestamp", Ticks(Stamp(351))),
                       Binary("MonitorGroupTimestamp", Ticks(Stamp(350))), "Name = SZ \"Wall\"",
                       Binary("NameTimestamp", Ticks(Stamp(1))), TypeValue(26), kVersion}},
                     {{"[MonitorGroup]\n  [{4D0A1700-00A1-4000-8000-0000000000A1}]\n"
                       "  [{4D0A1700-00B2-4000-8000-0000000000B2}]\n"}}));

    // The monitors are read into the entity's list and leave its presence bit as it was.
    E loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    E expected = full;
    // A fresh entity has the bit cleared, so expected is full with that same bit cleared.
    expected.GetFieldMask().SetMonitorGroupField(false);
    EXPECT_EQ(StateOf(loaded), StateOf(expected));
    // The loaded list itself equals Monitors(), the two GUIDs in the dump's MonitorGroup folder.
    EXPECT_EQ(loaded.GetMonitorGroup(), Monitors());
    E marked(kDeviceGuid);
    // Setting an empty group first sets the bit; the load then fills the list, giving a state
    // equal to full.
    marked.SetMonitorGroup(TGuidList());
    ASSERT_TRUE(serializer.Load(marked));
    EXPECT_EQ(StateOf(marked), StateOf(full));

    // With the mode value deleted, its bit comes back cleared, while its separate timestamp still
    // loads as stamp 351.
    ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), u"GroupDisplayMode"));
    E withoutMode(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(withoutMode));
    EXPECT_FALSE(withoutMode.GetFieldMask().HasGroupDisplayModeField());
    EXPECT_EQ(withoutMode.GetGroupDisplayModeTimestamp().ticks, Stamp(351));
}
