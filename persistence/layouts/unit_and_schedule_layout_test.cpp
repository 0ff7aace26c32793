// The stored layouts of the unit and the archive schedule, and what the replicator's bulk read keeps of
// them.
#include <gtest/gtest.h>

#include "core/entity_map.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/video_layout_test_support.h"

using namespace video_layout_test;
using streamable_test::kGuidA;

namespace {

// The lines Dump is expected to print for the unit's own values when every group is filled.
// Stamped builds a timestamp line and TypeValue the type line. "IsUnitRF" and "IsAudio" are 1
// here, which is why kRFValues and "AudioMode" appear.
const std::vector<std::string> kUnitValues = {
    "UnitIpAddress = DWORD 0x0201A8C0",
    "UnitLANIpAddress = DWORD 0x0101A8C0",
    "UnitPort = DWORD 0x00001F40",
    "UnitFabricant = DWORD 0x00000003",
    "UnitVersion = DWORD 0x00000102",
    "UnitConnectionType = DWORD 0x00000002",
    Stamped("UnitTimestamp", 120),
    "UseDHCP = DWORD 0x00000001",
    "NetworkLocalIp = DWORD 0x0A01A8C0",
    "NetworkDEZEPort = DWORD 0x00001388",
    "NetworkSubnet = DWORD 0xFFFF0000",
    "NetworkGateway = DWORD 0x0101A8C0",
    Stamped("NetworkTimestamp", 121),
    "IsUnitRF = DWORD 0x00000001",
    Stamped("RFTimestamp", 122),
    "FirmwareVersion = SZ \"1.2.3\"",
    Stamped("FirmwareVersionTimestamp", 123),
    "ProductType = SZ \"VU-4\"",
    Stamped("ProductTypeTimestamp", 124),
    "IsAudio = DWORD 0x00000001",
    "AudioMode = DWORD 0x00000002",
    Stamped("AudioTimestamp", 125),
    "SerialMode = DWORD 0x00000003",
    Stamped("SerialModeTimestamp", 126),
    "AnalogFormat = DWORD 0x00000001",
    "Brightness = DWORD 0x00000080",
    "Contrast = DWORD 0x00000040",
    "Saturation = DWORD 0x00000020",
    "Hue = DWORD 0x00000010",
    Stamped("SaturationTimestamp", 127),
    "SecuritySSLSupport = DWORD 0x00000001",
    "SecurityEnableSSL = DWORD 0x00000000",
    "SecurityEnableTelnet = DWORD 0x00000001",
    "SecurityEnableFWU = DWORD 0x00000000",
    "SecurityFWUPort = DWORD 0x00000849",
    Stamped("SecurityTimestamp", 128),
    TypeValue(11),
};
// Stored only while the unit has its radio link; the key as it is.
const std::vector<std::string> kRFValues = {
    "RFChannel = DWORD 0x00000006",   "RFBitRate = DWORD 0x0000000B",  "RFSSID = SZ \"vexa-net\"",
    "RFWEPEnable = DWORD 0x00000001", "RFWEPKey = BINARY DE AD BE EF",
};

// The schedule's header values and its two list timestamps. They sit at the same level as the
// schedule item's values, which ItemValues adds to the expected layout.
const std::vector<std::string> kScheduleHeader = {
    "Name = SZ \"Schedule\"",
    "NameTimestamp = BINARY 01 00 00 00 00 00 D5 01",
    "Version = DWORD 0x0002014F",
    TypeValue(14),
    Stamped("ScheduleListTimestamp", 130),
    Stamped("EncoderListTimestamp", 131),
};
// The encoder list is stored as one folder holding a subfolder per GUID, here two of them.
const std::vector<std::string> kEncoderFolders = {
    "[EncoderList]\n"
    "  [{DEC0DE00-0002-4000-8000-000000000002}]\n"
    "  [{E4C0DE00-0007-4000-8000-000000000007}]\n",
};

// A schedule with every group filled, shared by the round trip, the missing-value and the rollback
// tests.
TArchiveScheduleEntity FullSchedule() {
    return Full<TArchiveScheduleEntity, FillArchiveSchedule>();
}

using UnitAndScheduleLayoutTest = DeviceLayoutFixture;

}  // namespace

// Saves a fully filled unit and checks the exact dump, the loaded state and the class found by
// GUID. It then clears the store and does the same for a schedule saved under the same GUID.
TEST_F(UnitAndScheduleLayoutTest, GoldenLayoutsAndRoundTrips) {
    const TUnitEntity unit = Full<TUnitEntity, FillUnit>();
    ASSERT_TRUE(serializer.Save(unit));
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, kUnitValues, kRFValues}, {kDeviceFolders}));
    TUnitEntity loadedUnit(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loadedUnit));
    EXPECT_EQ(StateOf(loadedUnit), StateOf(unit));
    // The same GUID yields a unit here and a schedule after the store is cleared and refilled, so
    // the class comes from what is stored under the GUID.
    EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), kClassUnitEntity);

    (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
    const TArchiveScheduleEntity schedule = FullSchedule();
    ASSERT_TRUE(serializer.Save(schedule));
    // The item's values at the root, its compression's among them.
    EXPECT_EQ(Dump(kDeviceGuid),
              Layout({kScheduleHeader, ItemValues(schedule.GetScheduleList())}, {kEncoderFolders}));
    TArchiveScheduleEntity loadedSchedule(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loadedSchedule));
    EXPECT_EQ(StateOf(loadedSchedule), StateOf(schedule));
    // The loaded schedule item carries the entity's own GUID.
    EXPECT_EQ(loadedSchedule.GetScheduleList().Guid, kDeviceGuid);
    EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), kClassArchiveScheduleEntity);
}

// Each case names one stored value, or a folder, and an edit that turns the full unit into the
// state expected when it loads without that value.
TEST_F(UnitAndScheduleLayoutTest, UnitLoadWithEachValueMissing) {
    using E = TUnitEntity;
    // Builds an edit that copies the unit record, resets one field to the new record's default and
    // sets the record back.
    const auto unitInfo = [](void (*reset)(TUnitInfo&)) {
        return [reset](E& e) {
            TUnitInfo u = e.GetUnit();
            reset(u);
            e.SetUnit(u);
        };
    };
    // The radio counterpart of unitInfo. It sets the record with the link on, because "IsUnitRF"
    // is still stored in these cases.
    const auto rf = [](void (*reset)(TUnitRF&)) {
        return [reset](E& e) {
            TUnitRF r = e.GetRF();
            reset(r);
            e.SetRF(true, r);
        };
    };
    // A missing value in a group read into a fresh record shows the record's default. A missing
    // value that LoadUnit sets only when read leaves the field unset and its mask bit clear.
    const std::vector<TMissingCase<E>> cases = {
        // Groups read into new records: a missing value is the record's default.
        {"UnitPort", nullptr, u"UnitPort", unitInfo([](TUnitInfo& u) { u.UnitPort = 0; })},
        {"UnitConnectionType", nullptr, u"UnitConnectionType",
         unitInfo([](TUnitInfo& u) { u.UnitConnectionType = 0; })},
        {"NetworkSubnet", nullptr, u"NetworkSubnet",
         [](E& e) {
             // A new network record's subnet is 0xFFFFFF00, not 0, so that is what a missing
             // "NetworkSubnet" loads as.
             TUnitNetwork n = e.GetNetwork();
             n.NetworkSubnet = 0xFFFFFF00;
             e.SetNetwork(n);
         }},
        {"NetworkTimestamp", nullptr, u"NetworkTimestamp", [](E& e) { e.SetNetworkTimestamp({}); }},
        // Without "IsUnitRF" the unit has no radio link and keeps the values it held (a new unit's).
        {"IsUnitRF", nullptr, u"IsUnitRF", [](E& e) { e.SetRF(false, TUnitRF()); }},
        {"RFChannel", nullptr, u"RFChannel", rf([](TUnitRF& r) { r.RFChannel = 1; })},
        {"RFSSID", nullptr, u"RFSSID", rf([](TUnitRF& r) { r.RFSSID = static_cast<const WCHAR*>(nullptr); })},
        {"RFWEPKey", nullptr, u"RFWEPKey", rf([](TUnitRF& r) { r.RFWEPKey.clear(); })},
        {"FirmwareVersion", nullptr, u"FirmwareVersion",
         [](E& e) {
             // LoadUnit sets the firmware version only when it was read, so the loading entity
             // never sets it and its mask bit stays clear.
             e.SetFirmwareVersion(nullptr);
             e.GetFieldMask().SetFirmwareVersionField(false);
         }},
        // Without "IsAudio" there is no audio; the pair is present all the same.
        {"IsAudio", nullptr, u"IsAudio", [](E& e) { e.SetAudio(false, 0); }},
        {"AudioMode", nullptr, u"AudioMode", [](E& e) { e.SetAudio(true, 0); }},
        {"SerialMode", nullptr, u"SerialMode",
         [](E& e) {
             // The serial mode is likewise set only when read, so both the value and its mask bit
             // stay unset.
             e.SetSerialMode(0);
             e.GetFieldMask().SetSerialModeField(false);
         }},
        {"Hue", nullptr, u"Hue",
         [](E& e) {
             // Hue defaults to 0 in the fresh video record.
             TUnitVideo v = e.GetUnitVideo();
             v.Hue = 0;
             e.SetUnitVideo(v);
         }},
        {"SaturationTimestamp", nullptr, u"SaturationTimestamp", [](E& e) { e.SetSaturationTimestamp({}); }},
        {"SecurityFWUPort", nullptr, u"SecurityFWUPort",
         [](E& e) {
             // The firmware update port defaults to 0 in the fresh security record.
             TUnitSecurity s = e.GetSecurity();
             s.SecurityFWUPort = 0;
             e.SetSecurity(s);
         }},
    };
    ExpectEachValueMissing(Full<TUnitEntity, FillUnit>(), cases);
}

// The same check for the archive schedule, where the item's values and the encoder list folder are
// each removed in turn.
TEST_F(UnitAndScheduleLayoutTest, ArchiveScheduleLoadWithEachValueMissing) {
    using E = TArchiveScheduleEntity;
    // Builds an edit that copies the schedule item, resets one field and sets it back.
    const auto item = [](void (*reset)(TScheduleItem&)) {
        return [reset](E& e) {
            TScheduleItem i = e.GetScheduleList();
            reset(i);
            e.SetScheduleList(i);
        };
    };
    // The expected defaults come from a new schedule item: daily period, a stop time of 16:00, an
    // empty punctual date and a quantization of 8.
    const std::vector<TMissingCase<E>> cases = {
        {"PeriodType", nullptr, u"PeriodType",
         item([](TScheduleItem& i) { i.PeriodType = TScheduleItem::kDaily; })},
        {"StopTime", nullptr, u"StopTime", item([](TScheduleItem& i) { i.StopTime = TimeOfDay(16, 0); })},
        {"PonctualDate", nullptr, u"PonctualDate",
         item([](TScheduleItem& i) { i.PonctualDate = TDateTime(); })},
        {"Quantization", nullptr, u"Quantization",
         item([](TScheduleItem& i) { i.Compression.SetQuantization(8); })},
        {"ScheduleListTimestamp", nullptr, u"ScheduleListTimestamp",
         [](E& e) { e.SetScheduleListTimestamp({}); }},
        // The list is set, present and empty.
        {"EncoderList folder", u"EncoderList", nullptr, [](E& e) { e.SetEncoderList(TGuidList()); }},
        {"EncoderListTimestamp", nullptr, u"EncoderListTimestamp",
         [](E& e) { e.SetEncoderListTimestamp({}); }},
    };
    ExpectEachValueMissing(FullSchedule(), cases);
}

// A unit with the radio link and audio turned off, saved over a fully filled unit and then onto an
// empty store.
TEST_F(UnitAndScheduleLayoutTest, UnitWithoutRadioLinkOrAudio) {
    TUnitEntity unit = Full<TUnitEntity, FillUnit>();
    unit.SetRF(false, FullRF());
    unit.SetAudio(false, 2);
    // The full unit is saved first, so the radio values and "AudioMode" are already in the store.
    // The second save shows they survive, because SaveUnit writes them only while the flag is on.
    ASSERT_TRUE(serializer.Save(Full<TUnitEntity, FillUnit>()));
    ASSERT_TRUE(serializer.Save(unit));
    // "IsUnitRF" and "IsAudio" 0; the radio values and "AudioMode" are neither written nor removed.
    std::vector<std::string> values = kUnitValues;
    // rfind with position 0 matches only a line that starts with the name.
    for (std::string& line : values) {
        if (line.rfind("IsUnitRF", 0) == 0) line = "IsUnitRF = DWORD 0x00000000";
        if (line.rfind("IsAudio", 0) == 0) line = "IsAudio = DWORD 0x00000000";
    }
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, values, kRFValues}, {kDeviceFolders}));

    (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
    ASSERT_TRUE(serializer.Save(unit));
    EXPECT_EQ(Dump(kDeviceGuid).find("RFChannel"), std::string::npos);
    EXPECT_EQ(Dump(kDeviceGuid).find("AudioMode"), std::string::npos);
    // The loading unit keeps its own radio values and audio mode.
    TUnitEntity loaded(kDeviceGuid);
    // The loading entity is given its own values first: radio channel 13 and audio mode 9. This
    // shows that LoadUnit keeps them when the stored flags read 0.
    TUnitRF own;
    own.RFChannel = 13;
    loaded.SetRF(true, own);
    loaded.SetAudio(true, 9);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_FALSE(loaded.GetIsUnitRF());
    EXPECT_EQ(loaded.GetRF().RFChannel, 13);
    // The radio group is marked present even though the link is off, because LoadUnit calls SetRF
    // on both paths.
    EXPECT_TRUE(loaded.GetFieldMask().HasRFField());
    EXPECT_FALSE(loaded.GetIsAudio());
    EXPECT_EQ(loaded.GetAudioMode(), 9u);
    EXPECT_TRUE(loaded.GetFieldMask().HasAudioField());

    // A connection type wider than a byte is stored as its low byte.
    TUnitEntity wide(kGuidA);
    TUnitInfo info;
    info.UnitConnectionType = 0x102;
    wide.SetUnit(info);
    ASSERT_TRUE(serializer.Save(wide));
    TUnitEntity read(kGuidA);
    ASSERT_TRUE(serializer.Load(read));
    EXPECT_EQ(read.GetUnit().UnitConnectionType, 2u);
    EXPECT_EQ(read.GetConnectionInfo().ConnectionType, 2);
}

// A radio link without a WEP key stores an empty key, on a store that had none and over one that had a key;
// the unit loads back with its radio link and no key.
TEST_F(UnitAndScheduleLayoutTest, RadioLinkWithoutWepKeyStoresAnEmptyKey) {
    // The source unit has its radio link on and its WEP key cleared.
    TUnitEntity withoutKey = Full<TUnitEntity, FillUnit>();
    TUnitRF rf = FullRF();
    rf.RFWEPKey.clear();
    withoutKey.SetRF(true, rf);
    // As the replicator saves it, a clone: its key holds no buffer at all.
    const std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(withoutKey);
    ASSERT_TRUE(clone);
    const TUnitEntity& unit = *EntityCast<TUnitEntity>(*clone);
    std::vector<std::string> rfValues = kRFValues;
    // The last radio line is the key, which is now expected as a binary value with no bytes.
    rfValues.back() = "RFWEPKey = BINARY";
    // The second pass saves over a stored key. It shows the empty key overwrites the old bytes
    // rather than being skipped.
    for (const bool keyStoredBefore : {false, true}) {
        SCOPED_TRACE(keyStoredBefore);
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        if (keyStoredBefore) {
            ASSERT_TRUE(serializer.Save(Full<TUnitEntity, FillUnit>()));
        }
        ASSERT_TRUE(serializer.Save(unit));
        EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, kUnitValues, rfValues}, {kDeviceFolders}));
        TUnitEntity loaded(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_TRUE(loaded.GetIsUnitRF());
        EXPECT_TRUE(loaded.GetRF().RFWEPKey.empty());
        EXPECT_TRUE(loaded.GetRF().RFSSID.Equals(u"vexa-net"));
        // The radio timestamp survives the round trip along with the link and the SSID.
        EXPECT_EQ(loaded.GetRFTimestamp().ticks, unit.GetRFTimestamp().ticks);
    }
}

// Each changed entity differs from the stored one in values its save must rewrite: a text value
// for the unit, and the encoder list folder, an item value and the description for the schedule.
TEST_F(UnitAndScheduleLayoutTest, EveryFailedWriteRollsBack) {
    const TUnitEntity unit = Full<TUnitEntity, FillUnit>();
    TUnitEntity changedUnit = unit;
    changedUnit.SetProductType(u"VU-5");
    ExpectEveryFailedWriteRollsBack(unit, changedUnit);

    const TArchiveScheduleEntity schedule = FullSchedule();
    TArchiveScheduleEntity changedSchedule = schedule;
    TGuidList encoders;
    encoders.Add(kGuidA);
    changedSchedule.SetEncoderList(encoders);
    TScheduleItem item = changedSchedule.GetScheduleList();
    item.ArchiveMode = 7;
    changedSchedule.SetScheduleList(item);
    changedSchedule.SetDescription(u"changed");
    ExpectEveryFailedWriteRollsBack(schedule, changedSchedule);
}

// The replicator's set keeps a unit and an archive schedule with the header's presence bits and their
// one list group, and the video classes as network devices without their Event2Action.
TEST_F(UnitAndScheduleLayoutTest, LoadAllEntitiesKeepsTheHeadersMaskAndTheListGroup) {
    // Three entities of different classes are saved under three GUIDs, then read back in one bulk
    // load.
    const TUnitEntity unit = Full<TUnitEntity, FillUnit>(kDeviceGuid);
    ASSERT_TRUE(serializer.Save(unit));
    const TArchiveScheduleEntity schedule = Full<TArchiveScheduleEntity, FillArchiveSchedule>(kAttachedGuid);
    ASSERT_TRUE(serializer.Save(schedule));
    const TVideoEncoderEntity encoder = Full<TVideoEncoderEntity, FillVideoEncoder>(kEncoderGuid);
    ASSERT_TRUE(serializer.Save(encoder));

    TEntityMap map;
    ASSERT_TRUE(serializer.LoadAllEntities(map));
    // Exactly the three saved entities are expected in the map.
    ASSERT_EQ(map.GetCount(), 3u);

    const auto* loadedUnit = EntityCast<TUnitEntity>(*map.Find(kDeviceGuid));
    ASSERT_NE(loadedUnit, nullptr);
    // The unit's expected mask holds only the name, type and attach-list bits, so none of the
    // unit's own groups are kept.
    TFieldMask header(0u);
    header.SetName(true);
    header.SetEntityType(true);
    header.SetAttachEntityListField(true);
    EXPECT_EQ(loadedUnit->GetFieldMask().GetValue(), header.GetValue());
    EXPECT_EQ(loadedUnit->GetAttachEntityList().GetCount(), 1u);
    // UnitPort is back at its default of 0, because the unit group was not carried into the map.
    EXPECT_EQ(loadedUnit->GetUnit().UnitPort, 0);  // the map's copy carries the groups the mask shows

    const auto* loadedSchedule = EntityCast<TArchiveScheduleEntity>(*map.Find(kAttachedGuid));
    ASSERT_NE(loadedSchedule, nullptr);
    TFieldMask scheduleHeader(0u);
    scheduleHeader.SetName(true);
    scheduleHeader.SetEntityType(true);
    scheduleHeader.SetScheduleListField(true);
    EXPECT_EQ(loadedSchedule->GetFieldMask().GetValue(), scheduleHeader.GetValue());
    // The period type is the filled one, not the kDaily a missing value would give, so the list
    // group is read from the store.
    EXPECT_EQ(loadedSchedule->GetScheduleList().PeriodType, TScheduleItem::kOneDate);
    EXPECT_EQ(loadedSchedule->GetScheduleList().Guid, kAttachedGuid);

    const auto* loadedEncoder = EntityCast<TVideoEncoderEntity>(*map.Find(kEncoderGuid));
    ASSERT_NE(loadedEncoder, nullptr);
    TVideoEncoderEntity expected = encoder;
    // The expected encoder is the saved one with only the Event2Action bit cleared.
    expected.GetFieldMask().SetEvent2ActionField(false);
    EXPECT_EQ(StateOf(*loadedEncoder), StateOf(expected));
}
