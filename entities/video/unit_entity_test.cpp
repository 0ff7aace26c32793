// The unit entity: its stream form with the radio link and the audio pair, the doubled network timestamp,
// the merge rules and the connection information it gives.
#include "entities/video/unit_entity.h"

#include <gtest/gtest.h>

#include "entities/entity_classes.h"
#include "entities/video/video_entities_test_support.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class UnitEntity : public ::testing::Test {
protected:
    // Registers the entity classes once for the whole suite, before any test builds or clones an
    // entity.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Expected bytes for the levels below the unit. The unit is copied into a plain TDeviceEntity, and
// its field mask is then forced to match the unit's, so presence bits line up exactly. Every unit
// stream must begin with these bytes.
Bytes DeviceLevels(const TUnitEntity& entity, uint32_t flags) {
    TDeviceEntity lower(entity.GetGuid());
    lower.CopyFrom(entity, false);
    lower.GetFieldMask() = entity.GetFieldMask();
    return Streamed(lower, flags);
}

// Expected stream bytes of FullRF() alone, without its flag. They are reused wherever the radio
// link is sent.
const Bytes kFullRF =
    Hex("03 06 00 00 00  03 0B 00 00 00"
        "  0F 10 00 00 00 76 00 65 00 78 00 61 00 2D 00 6E 00 65 00 74 00"
        "  0B 04 00 00 00 DE AD BE EF  0C 01");

}  // namespace

TEST_F(UnitEntity, DefaultsCastsAndActions) {
    const TUnitEntity unit(kGuidA);
    EXPECT_EQ(unit.GetClassId(), kClassUnitEntity);
    EXPECT_EQ(unit.GetEntityType(), 11u);
    EXPECT_EQ(unit.GetNetwork().NetworkSubnet, 0xFFFFFF00u);
    EXPECT_EQ(unit.GetRF().RFChannel, 1);
    EXPECT_EQ(unit.GetRF().RFBitRate, 1);
    EXPECT_FALSE(unit.GetIsUnitRF());
    // The upper half of the mask must be empty on a new unit.
    EXPECT_EQ(unit.GetFieldMask().GetValue() >> 16, 0u);
    // With no group present, only this level's flag step, false, follows the device levels.
    EXPECT_EQ(Streamed(unit, 0), Join({DeviceLevels(unit, 0), Hex("0C 00")}));

    // Probes one past each end, so both inclusive bounds are checked.
    for (uint32_t id = 0x500; id <= 0x506; ++id)
        EXPECT_EQ(unit.IsActionSupported(id), id >= 0x501 && id <= 0x505) << id;
    TSupportedActionList actions;
    EXPECT_TRUE(unit.EnumSupportedActions(actions));
    ASSERT_EQ(actions.GetCount(), 5u);
    EXPECT_EQ(actions[0].GetId(), 0x501u);
    EXPECT_EQ(actions[4].GetId(), 0x505u);
    TEventList events;
    // No events: enumeration returns false and leaves the list empty.
    EXPECT_FALSE(unit.EnumSupportedEvents(events));
    EXPECT_EQ(events.GetCount(), 0u);
    EXPECT_FALSE(unit.IsEventSupported(0x40000001));

    TUnitEntity mutableUnit(kGuidA);
    void* out = nullptr;
    // The cast succeeds to the device base but not to the network device class.
    EXPECT_TRUE(mutableUnit.CastTo(kClassDeviceEntity, &out));
    EXPECT_FALSE(mutableUnit.CastTo(kClassNetworkDeviceEntity, &out));
}

// Every group present; the network timestamp travels twice in a row.
TEST_F(UnitEntity, FullGoldenStream) {
    // Every group is present, each with its own stamp: 120 for Unit through 128 for Security. The
    // network stamp 121 appears twice, so there are ten stamps in all.
    const TUnitEntity unit = Full<TUnitEntity, FillUnit>();
    const Bytes expected = Join({
        DeviceLevels(unit, 1),
        // Public address before the LAN one, port, connection type, maker, version.
        Hex("03 C0 A8 01 02  03 C0 A8 01 01  02 40 1F  03 02 00 00 00  02 03 00  02 02 01"),
        Hex("0C 01  03 C0 A8 01 0A  03 88 13 00 00  03 00 00 FF FF  03 C0 A8 01 01"),
        Hex("0C 01"),
        kFullRF,
        Hex("0F 0A 00 00 00 31 00 2E 00 32 00 2E 00 33 00"),
        Hex("0F 08 00 00 00 56 00 55 00 2D 00 34 00"),
        Hex("0C 01  03 02 00 00 00"),
        Hex("03 03 00 00 00"),
        Hex("03 01 00 00 00  06 80 00 00 00  06 40 00 00 00  06 20 00 00 00  06 10 00 00 00"),
        Hex("0C 01  0C 00  0C 01  0C 00  03 49 08 00 00"),
        Hex("0C 01"),
        Hex("07"),
        Ticks(Stamp(120)),
        Hex("07"),
        Ticks(Stamp(121)),
        Hex("07"),
        Ticks(Stamp(121)),
        Hex("07"),
        Ticks(Stamp(122)),
        Hex("07"),
        Ticks(Stamp(123)),
        Hex("07"),
        Ticks(Stamp(124)),
        Hex("07"),
        Ticks(Stamp(125)),
        Hex("07"),
        Ticks(Stamp(126)),
        Hex("07"),
        Ticks(Stamp(127)),
        Hex("07"),
        Ticks(Stamp(128)),
    });
    // Streaming with flags 1 puts a tagged timestamp for each step after the flag step.
    EXPECT_EQ(Streamed(unit, 1), expected);
    ExpectTravelsWhole(unit);

    // A reader takes the second copy of the network timestamp, the third of the ten.
    Bytes second = expected;
    // Each timestamp takes nine bytes, a tag plus eight tick bytes, and eight of them follow the
    // second network copy. So size - 72 is that copy's tag, and +1 is its first tick byte.
    const size_t secondCopy = expected.size() - 8 * 9 + 1;
    ASSERT_EQ(Bytes(second.begin() + secondCopy - 1, second.begin() + secondCopy + 8),
              Join({Hex("07"), Ticks(Stamp(121))}));
    // Overwriting that first tick byte with 0x77 gives Stamp(119)'s ticks. Reading back 119 shows
    // that the reader kept the second copy rather than the first.
    second[secondCopy] = 0x77;
    TUnitEntity read(GUID_NULL);
    ASSERT_TRUE(ReadInto(read, second));
    EXPECT_EQ(read.GetNetworkTimestamp().ticks, Stamp(119));
}

TEST_F(UnitEntity, RadioLinkAndAudioPairTravelOnlyWithTheirFlag) {
    TUnitEntity unit(kGuidA);
    // The flags are off but the values are set, so each flagged group sends only its false flag.
    unit.SetRF(false, FullRF());
    unit.SetAudio(false, 7);
    // Three false bytes: the RF flag, the audio flag, then this level's flag step.
    const Bytes withoutBoth = Join({DeviceLevels(unit, 0), Hex("0C 00  0C 00  0C 00")});
    EXPECT_EQ(Streamed(unit, 0), withoutBoth);
    TUnitEntity read(GUID_NULL);
    ASSERT_TRUE(ReadInto(read, withoutBoth));
    EXPECT_FALSE(read.GetIsUnitRF());
    EXPECT_EQ(read.GetRF().RFChannel, 1);  // not sent, not read
    // Presence comes back even though only the flag travelled.
    EXPECT_TRUE(read.GetFieldMask().HasRFField());

    unit.SetRF(true, FullRF());
    unit.SetAudio(true, 7);
    // Now each flag is followed by its values; the trailing false is the level's flag step.
    EXPECT_EQ(Streamed(unit, 0),
              Join({DeviceLevels(unit, 0), Hex("0C 01"), kFullRF, Hex("0C 01  03 07 00 00 00  0C 00")}));
    ASSERT_TRUE(ReadInto(read, Streamed(unit, 0)));
    EXPECT_EQ(read.GetRF().RFWEPKey, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(read.GetAudioMode(), 7u);
}

// A radio link or audio switched off is a value like any other: a copy holds the group present, so a clone
// (which every change becomes on its way to a backup) still switches off the copy it is reconciled with.
TEST_F(UnitEntity, CopyKeepsTheRadioLinkAndAudioPresentWhenSwitchedOff) {
    TUnitEntity source(kGuidA);
    source.SetRF(false, FullRF());
    source.SetRFTimestamp(At(5));
    source.SetAudio(false, 9);
    source.SetAudioTimestamp(At(6));
    TUnitEntity copy(kGuidA);
    // With bStampNow false, the copy takes the source's timestamps, 5 and 6.
    EXPECT_TRUE(copy.CopyFrom(source, false));
    EXPECT_FALSE(copy.GetIsUnitRF());
    EXPECT_TRUE(copy.GetFieldMask().HasRFField());
    EXPECT_EQ(copy.GetRFTimestamp().ticks, 5);
    EXPECT_EQ(copy.GetRF().RFChannel, 1);  // the values stay behind
    EXPECT_FALSE(copy.GetIsAudio());
    EXPECT_TRUE(copy.GetFieldMask().HasAudioField());
    EXPECT_EQ(copy.GetAudioMode(), 0u);
    EXPECT_EQ(copy.GetAudioTimestamp().ticks, 6);

    source.SetRF(true, FullRF());
    source.SetAudio(true, 9);
    // With bStampNow true, the copy gets fresh stamps later than 5 while the source keeps its own.
    EXPECT_TRUE(copy.CopyFrom(source, true));
    EXPECT_TRUE(copy.GetFieldMask().HasRFField());
    EXPECT_TRUE(copy.GetRF().RFSSID.Equals(u"vexa-net"));
    EXPECT_EQ(copy.GetAudioMode(), 9u);
    EXPECT_GT(copy.GetRFTimestamp().ticks, 5);
    EXPECT_EQ(source.GetRFTimestamp().ticks, 5);  // the source is never stamped

    // Switched off over a copy that has both on: both go off.
    TUnitEntity off(kGuidA);
    // Both flags false with default values. Copying this over a copy that has both on clears both
    // flags, while both groups stay present.
    off.SetRF(false, TUnitRF());
    off.SetAudio(false, 0);
    EXPECT_TRUE(copy.CopyFrom(off, false));
    EXPECT_FALSE(copy.GetIsUnitRF());
    EXPECT_FALSE(copy.GetIsAudio());
    EXPECT_TRUE(copy.GetFieldMask().HasRFField());
    EXPECT_TRUE(copy.GetFieldMask().HasAudioField());

    // A clone of the switched-off unit, reconciled into an older copy with both on, turns both off.
    off.SetRFTimestamp(At(20));
    off.SetAudioTimestamp(At(20));
    // Because the copy keeps the groups present even with the flags off, the clone still carries
    // both false flags and their stamps of 20.
    const std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(off);
    ASSERT_NE(clone, nullptr);
    TUnitEntity stored(kGuidA);
    stored.SetRF(true, FullRF());
    stored.SetRFTimestamp(At(10));
    stored.SetAudio(true, 9);
    stored.SetAudioTimestamp(At(10));
    TUnitEntity reply(kGuidA);
    // The clone's stamps of 20 beat stored's 10, so stored takes the false flags together with the
    // newer timestamps.
    EXPECT_EQ(stored.Reconcile(*clone, reply), kReconcileNothing);
    EXPECT_FALSE(stored.GetIsUnitRF());
    EXPECT_FALSE(stored.GetIsAudio());
    EXPECT_EQ(stored.GetRFTimestamp().ticks, 20);
    EXPECT_EQ(stored.GetAudioTimestamp().ticks, 20);
}

TEST_F(UnitEntity, MergeTableWithRadioAndAudioAsPlainGroups) {
    using E = TUnitEntity;
    // Each row gives a group name, its presence bit, a setter and a check keyed by a variant
    // number n, and the timestamp setter and getter. ExpectMergeTable receives all nine rows.
    static const TGroupCase<E> groups[] = {
        {"Unit", TFieldMask::kUnitField,
         [](E& e, int n) {
             TUnitInfo unit;
             unit.UnitVersion = uint16_t(n);
             e.SetUnit(unit);
         },
         [](const E& e, int n) { return e.GetUnit().UnitVersion == n; },
         [](E& e, TDateTime t) { e.SetUnitTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetUnitTimestamp(); }},
        {"Network", TFieldMask::kNetworkField,
         [](E& e, int n) {
             // The check compares only UseDHCP, so only the first value varies with n.
             e.SetNetwork({n != 0, 1, 2, 3, 4});
         },
         [](const E& e, int n) { return e.GetNetwork().UseDHCP == (n != 0); },
         [](E& e, TDateTime t) { e.SetNetworkTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetNetworkTimestamp(); }},
        // The radio link with its values: the table's CopyFrom check needs the flag set.
        {"RF", TFieldMask::kRFField,
         [](E& e, int n) {
             TUnitRF rf;
             // Offsetting by 10 keeps both variants away from the default channel 1.
             rf.RFChannel = 10 + n;
             e.SetRF(true, rf);
         },
         [](const E& e, int n) { return e.GetIsUnitRF() && e.GetRF().RFChannel == 10 + n; },
         [](E& e, TDateTime t) { e.SetRFTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetRFTimestamp(); }},
        {"FirmwareVersion", TFieldMask::kFirmwareVersionField,
         [](E& e, int n) { e.SetFirmwareVersion(n ? u"2" : u"1"); },
         [](const E& e, int n) { return e.GetFirmwareVersion().Equals(n ? u"2" : u"1"); },
         [](E& e, TDateTime t) { e.SetFirmwareVersionTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetFirmwareVersionTimestamp(); }},
        {"ProductType", TFieldMask::kProductTypeField, [](E& e, int n) { e.SetProductType(n ? u"B" : u"A"); },
         [](const E& e, int n) { return e.GetProductType().Equals(n ? u"B" : u"A"); },
         [](E& e, TDateTime t) { e.SetProductTypeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetProductTypeTimestamp(); }},
        {"Audio", TFieldMask::kAudioField, [](E& e, int n) { e.SetAudio(true, uint32_t(4 + n)); },
         [](const E& e, int n) { return e.GetIsAudio() && e.GetAudioMode() == uint32_t(4 + n); },
         [](E& e, TDateTime t) { e.SetAudioTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetAudioTimestamp(); }},
        {"SerialMode", TFieldMask::kSerialModeField, [](E& e, int n) { e.SetSerialMode(-n); },
         [](const E& e, int n) { return e.GetSerialMode() == -n; },
         [](E& e, TDateTime t) { e.SetSerialModeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSerialModeTimestamp(); }},
        {"Saturation", TFieldMask::kSaturationField,
         [](E& e, int n) {
             // The check reads only Saturation, although the group's presence bit and timestamp
             // cover the whole UnitVideo.
             e.SetUnitVideo({0, 0, 0, uint32_t(n), 0});
         },
         [](const E& e, int n) { return e.GetUnitVideo().Saturation == uint32_t(n); },
         [](E& e, TDateTime t) { e.SetSaturationTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSaturationTimestamp(); }},
        {"Security", TFieldMask::kSecurityField,
         [](E& e, int n) {
             // Only SecurityFWUPort carries n.
             e.SetSecurity({false, false, false, false, n});
         },
         [](const E& e, int n) { return e.GetSecurity().SecurityFWUPort == n; },
         [](E& e, TDateTime t) { e.SetSecurityTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSecurityTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);

    // Reconcile moves the flag with its values even when the flag is clear.
    E mine(kDeviceGuid);
    // After the table comes a direct check that a cleared flag wins together with its default
    // values.
    mine.SetRF(true, FullRF());
    mine.SetRFTimestamp(At(1));
    E theirs(kDeviceGuid);
    theirs.SetRF(false, TUnitRF());
    theirs.SetRFTimestamp(At(2));
    E reply(kDeviceGuid);
    // theirs is newer, 2 against 1, so mine takes the false flag and theirs' default radio values.
    // RFChannel falls back to 1 while presence stays.
    EXPECT_EQ(mine.Reconcile(theirs, reply), kReconcileNothing);
    EXPECT_FALSE(mine.GetIsUnitRF());
    EXPECT_EQ(mine.GetRF().RFChannel, 1);
    EXPECT_TRUE(mine.GetFieldMask().HasRFField());
}

TEST_F(UnitEntity, ConnectionInfoAndAttachedEntities) {
    TUnitEntity unit(kGuidA);
    TUnitInfo info;
    // Only UnitIpAddress and UnitPort reach the connection info. The LAN address is set so the
    // test shows that it is left out.
    info.UnitIpAddress = 0x0100007F;
    info.UnitLANIpAddress = 0x0200007F;
    info.UnitPort = 4100;
    // Wider than a byte, so only the low byte, 2, survives.
    info.UnitConnectionType = 0x102;
    unit.SetUnit(info);
    const TConnectionInfo connection = unit.GetConnectionInfo();
    EXPECT_EQ(connection.ConnectionType, 2);
    EXPECT_EQ(connection.IpAddress, 0x0100007Fu);
    EXPECT_EQ(connection.Port, 4100);
    // Fields the unit does not fill keep their defaults.
    EXPECT_EQ(connection.SecondPort, 0);
    EXPECT_EQ(connection.Guid, GUID_NULL);

    TAttachEntityList attached;
    attached.Add(1, kGuidB, false);
    attached.Add(5, kGuidC, false);
    unit.SetAttachEntityList(attached);
    // Clearing the presence bit first lets the test see RemoveAttachedEntity raise it again.
    unit.GetFieldMask().SetAttachEntityListField(false);
    TAttachEntityList out;
    // out starts with an unrelated entry, which the copy replaces.
    out.Add(3, kGuidA, false);
    EXPECT_EQ(&unit.GetAttachedEntities(out), &out);
    EXPECT_EQ(out.GetCount(), 2u);
    EXPECT_TRUE(unit.RemoveAttachedEntity(kGuidB));
    EXPECT_TRUE(unit.GetFieldMask().HasAttachEntityListField());
    EXPECT_EQ(unit.GetAttachEntityList().GetCount(), 1u);
    EXPECT_TRUE(unit.RemoveAttachedEntity(kGuidB));  // not listed: nothing changes
    EXPECT_EQ(unit.GetAttachEntityList().GetCount(), 1u);
}
