// The schema upgrade on old stores built from the old layouts, in every provider: which conversions each
// stored version gets, how the upgraded stores load, and that an upgrade that cannot write everything
// leaves every store as it was.
#include "persistence/upgrade/config_converter_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/class_ids.h"
#include "entities/control/custom_event_action_entity.h"
#include "entities/entity_classes.h"
#include "entities/video/audio_device_entity.h"
#include "entities/video/motion_mask.h"
#include "entities/video/ptz_motor_entity.h"
#include "entities/video/unit_entity.h"
#include "entities/video/video_encoder_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/upgrade/legacy_blob.h"
#include "persistence/upgrade/upgrade_test_support.h"

using namespace upgrade_test;

namespace {

constexpr GUID kEncoder = {0xE0000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kEmptyMaskEncoder = {0xE0000002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kMpegDevice = {0x70000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kPlainDevice = {0x70000002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};
constexpr GUID kPtz = {0x50000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 5}};
constexpr GUID kUnit = {0x11000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 6}};
constexpr GUID kCamera1 = {0xD1000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 7}};
constexpr GUID kCamera2 = {0xD2000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 8}};
constexpr GUID kMicrophone = {0xD3000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 9}};
constexpr GUID kNotStored = {0xD4000001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 11}};
constexpr GUID kHandler = {0x4A4D1E00, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 10}};

std::string Text(const GUID& guid) {
    TGuid text(guid);
    return Utf8(text.ToString());
}

// The store-level writes of an old layout.
void Header(TConfigStore& store, uint32_t type, const WCHAR* name) {
    TEntity header(*store.GetEntityGuid().GetGuid());
    header.SetEntityType(type);
    header.SetName(name);
    EXPECT_TRUE(store.SetEntityConfig(header));
}
void Dword(TConfigStore& store, const WCHAR* name, uint32_t value) {
    EXPECT_TRUE(store.SetDword(nullptr, name, value));
}
void Bin(TConfigStore& store, const WCHAR* name, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(store.SetBinary(nullptr, name, bytes.data(), static_cast<uint32_t>(bytes.size())));
}
void Folder(TConfigStore& store, const WCHAR* folder, const WCHAR* name) {
    EXPECT_TRUE(store.CreateFolder(folder, name));
}

// A 22 x 18 mask (an image of 288 lines in 16-pixel cells) with the first set cells of every other row.
TMotionMask OldMask(uint32_t setCells) {
    TMotionMask mask;
    EXPECT_TRUE(mask.SetGridSize(22, 18));
    for (uint32_t i = 0; i < setCells; ++i) EXPECT_TRUE(mask.SetBit((i / 10) * 2 * 22 + i % 10, 1));
    return mask;
}

std::vector<uint8_t> MaskBlob(const TMotionMask& mask) {
    return Blob([&](TTypedStream& s) { (void)const_cast<TMotionMask&>(mask).Stream(s, true, 0); });
}

// The references of a device, sorted: "GUID text:type".
std::vector<std::string> References(const TAttachEntityList& list) {
    std::vector<std::string> out;
    for (const auto& r : list.GetItems())
        out.push_back(Text(*r->Guid.GetGuid()) + ":" + std::to_string(r->Type));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Refs(std::vector<std::pair<GUID, uint32_t>> refs) {
    std::vector<std::string> out;
    for (const auto& [guid, type] : refs) out.push_back(Text(guid) + ":" + std::to_string(type));
    std::sort(out.begin(), out.end());
    return out;
}

template <class Provider>
class SchemaUpgrade : public ::testing::Test {
protected:
    SchemaUpgrade() {
        RegisterEntityClasses();
        auto failing = std::make_unique<TFailingWritesDatabase>(provider.Make());
        database = failing.get();
        serializer.SetDatabase(std::move(failing));
    }

    TConfigDatabase& Inner() { return database->Inner(); }

    // Writes the store of guid with fill, stamped with version when given, in a unit of its own.
    void Build(const GUID& guid, std::optional<uint32_t> version,
               const std::function<void(TConfigStore&)>& fill) {
        TConfigStore* store = Inner().OpenEntityStore(guid);
        ASSERT_NE(store, nullptr);
        fill(*store);
        if (version) {
            EXPECT_TRUE(store->WriteVersion(&*version));
        }
        EXPECT_NE(Inner().ReleaseStoreOk(store), 0u);
    }
    // Reads the store of guid with read, in a unit of its own.
    void Read(const GUID& guid, const std::function<void(TConfigStore&)>& read) {
        TConfigStore* store = Inner().OpenEntityStore(guid);
        ASSERT_NE(store, nullptr);
        read(*store);
        EXPECT_NE(Inner().ReleaseStoreOk(store), 0u);
    }
    std::optional<uint32_t> Version(const GUID& guid) {
        std::optional<uint32_t> out;
        Read(guid, [&](TConfigStore& s) {
            uint32_t v = 0;
            if (s.ReadVersion(&v)) out = v;
        });
        return out;
    }
    void DeleteAll() {
        TGuidList guids;
        (void)Inner().EnumEntities(guids);  // none: nothing to delete
        for (const GUID& guid : guids) Read(guid, [](TConfigStore& s) { EXPECT_TRUE(s.DeleteEntity()); });
    }

    // A unit with devices of types 1, 1 and 4, one that is not stored and a folder that is no GUID, and its
    // devices.
    void BuildUnit(std::optional<uint32_t> version) {
        Build(kUnit, version, [](TConfigStore& s) {
            Header(s, 11, u"Unit");
            EXPECT_TRUE(s.SetString(nullptr, u"RFWepKey", u"abc"));
            Dword(s, u"IsUnitRF", 1);
            Dword(s, u"Contrast", 9);
            for (const GUID& device : {kCamera1, kCamera2, kMicrophone, kNotStored})
                EXPECT_TRUE(s.CreateFolder(u"UnitDevice", device));
            Folder(s, u"UnitDevice", u"NotAGuid");
        });
        Build(kCamera1, version, [](TConfigStore& s) { Header(s, 1, u"Camera 1"); });
        Build(kCamera2, version, [](TConfigStore& s) { Header(s, 1, u"Camera 2"); });
        Build(kMicrophone, version, [](TConfigStore& s) { Header(s, 4, u"Microphone"); });
    }

    // Every old store of the tests, stamped with version.
    void BuildOldDatabase(std::optional<uint32_t> version) {
        Build(kEncoder, version, [](TConfigStore& s) {
            Header(s, 1, u"Encoder");
            Bin(s, u"MotionMask", MaskBlob(OldMask(40)));
            Dword(s, u"BeginRecord", 50);
            Dword(s, u"StopAlert", 25);
            TEvent2ActionList events;
            (void)events.AddEventAction(0x40000385, TEventActionRecord(0x4000000D, kHandler, 1, u"d"));
            (void)events.AddEventAction(0x40000385, TEventActionRecord(0x4000000C, kHandler, 2, u"c"));
            Bin(s, u"Event2Action", Blob([&](TTypedStream& t) { (void)events.Stream(t, true, 0); }, 0));
            EXPECT_TRUE(s.SetGuid(nullptr, u"PtzMotor", kPtz));
            EXPECT_TRUE(s.SetString(nullptr, u"AudioDecGuid", u"not a GUID"));
            Dword(s, u"RecPrecision", 5000);
            for (const WCHAR* name : {u"Brigthness", u"Contrast", u"Hue", u"Saturation"}) Dword(s, name, 7);
            Bin(s, u"EventAction",
                Blob(EventActionBody({{0x40000001,
                                       {{3, kHandler, -2, "one"}, {4, GUID_NULL, 7, "two"}},
                                       {{9, kHandler, 1, "not kept"}}}}),
                     0));
            // Custom lists belong to the custom event/action entity only; here they stay as they are.
            Bin(s, u"CustomEventList", Blob(CustomListBody({{1, "stray"}}), 0));
        });
        Build(kEmptyMaskEncoder, version, [](TConfigStore& s) {
            Header(s, 1, u"Quiet encoder");
            Bin(s, u"MotionMask", MaskBlob(OldMask(0)));
            Dword(s, u"BeginRecord", 50);
            Dword(s, u"RecPrecision", 4999);
        });
        Build(kMpegDevice, version, [](TConfigStore& s) {
            Header(s, 0, u"MPEG camera");
            Dword(s, u"VideoCodecType", 2);
        });
        Build(kPlainDevice, version, [](TConfigStore& s) {
            Header(s, 0, u"Camera");
            Dword(s, u"VideoCodecType", 1);
        });
        Build(kPtz, version, [](TConfigStore& s) {
            Header(s, 5, u"Dome");
            Bin(s, u"PtzPresetMap", Blob(NameTableBody({{0, "Home"}, {7, "Gate"}, {99, "Roof"}})));
            Bin(s, u"PtzPatternMap", Blob(NameTableBody({{1, "Tour"}}, true)));
            Bin(s, u"PtzAuxMap", Blob(NameTableBody({{2, "Wiper"}})));
            // A map without entries: the folder form goes and does not come back.
            Bin(s, u"EventAction", Blob(EventActionBody({}), 0));
            EXPECT_TRUE(s.SetDword(u"Event2Action\\Event 0x40000009", u"EventID", 0x40000009));
            EXPECT_TRUE(s.SetDword(u"Event2Action\\Event 0x40000009\\Action 0x00000001", u"ActionID", 5));
        });
        BuildUnit(version);
        Build(kCustomEventActionGuid, version, [](TConfigStore& s) {
            Header(s, 15, u"Custom events");
            // The lists load only with their next ids, which the upgrade leaves as they are.
            Dword(s, u"NextEvent", 11);
            Dword(s, u"NextAction", 3);
            Bin(s, u"CustomEventList", Blob(CustomListBody({{10, "Door forced"}, {11, "Glass break"}}), 0));
            Bin(s, u"CustomActionList", Blob(CustomListBody({{3, "Siren"}}), 0x0002014F));
        });
    }

    Provider provider;
    TFailingWritesDatabase* database = nullptr;
    TEntityConfigSerializer serializer;
};

using Providers = ::testing::Types<RegistryProvider, SqlProvider, XmlProvider>;
struct ProviderNames {
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
TYPED_TEST_SUITE(SchemaUpgrade, Providers, ProviderNames);

// Each stored version of the table gets the conversions it has not passed, and every upgraded store loads
// through the serializer in the current form.
TYPED_TEST(SchemaUpgrade, EachVersionGetsTheConversionsItHasNotPassed) {
    struct Case {
        uint32_t version;
        bool thresholds;  // and the codec type (0x20096)
        bool renumbered;  // 0x2009F
        bool resampled;   // 0x200CC
        bool reset;       // 0x200D2
        bool wepKey;      // 0x200D6
        bool attached;    // 0x200EF
        bool lists;       // custom lists, event actions, PTZ maps (0x200DE)
        bool precision;   // 0x2014F
    };
    const Case cases[] = {
        {0x00000000, true, true, true, true, true, true, true, true},
        {0x00020095, true, true, true, true, true, true, true, true},
        {0x00020096, false, true, true, true, true, true, true, true},
        {0x0002009E, false, true, true, true, true, true, true, true},
        {0x0002009F, false, false, true, true, true, true, true, true},
        {0x000200CB, false, false, true, true, true, true, true, true},
        {0x000200CC, false, false, false, true, true, true, true, true},
        {0x000200D1, false, false, false, true, true, true, true, true},
        {0x000200D2, false, false, false, false, true, true, true, true},
        {0x000200D5, false, false, false, false, true, true, true, true},
        {0x000200D6, false, false, false, false, false, true, true, true},
        {0x000200DD, false, false, false, false, false, true, true, true},
        {0x000200DE, false, false, false, false, false, true, false, true},
        {0x000200EE, false, false, false, false, false, true, false, true},
        {0x000200EF, false, false, false, false, false, false, false, true},
        {0x0002014E, false, false, false, false, false, false, false, true},
        {0x0002014F, false, false, false, false, false, false, false, false},
        {0x00030000, false, false, false, false, false, false, false, false},
    };
    auto& serializer = this->serializer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "version 0x" << c.version);
        this->DeleteAll();
        this->BuildOldDatabase(c.version);
        const uint32_t after = c.version < kConfigSchemaVersion ? kConfigSchemaVersion : c.version;

        // The unit first: its upgrade writes into its devices' stores.
        TUnitEntity unit(kUnit);
        ASSERT_TRUE(serializer.Load(unit));
        EXPECT_EQ(this->Version(kUnit), after);
        const std::vector<uint8_t> key = {0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
        EXPECT_EQ(unit.GetRF().RFWEPKey, c.wepKey ? key : std::vector<uint8_t>());
        EXPECT_EQ(unit.GetUnitVideo().Contrast, c.reset ? 0u : 9u);
        EXPECT_EQ(References(unit.GetAttachEntityList()),
                  c.attached ? Refs({{kCamera1, 1}, {kCamera2, 1}, {kMicrophone, 4}}) : Refs({}));
        this->Read(kUnit, [&](TConfigStore& s) {
            WCHAR** names = nullptr;
            uint32_t count = 0;
            (void)s.EnumSubFolders(u"UnitDevice", names, &count);  // gone: none
            FreeNameArray(names, count);
            EXPECT_EQ(count, c.attached ? 0u : 5u);
            // The old text stays where names differ in case from the new one.
            TStringEx old;
            if (!s.IsRegistry()) {
                EXPECT_TRUE(s.GetString(nullptr, u"RFWepKey", old));
            }
        });
        TVideoEncoderEntity camera1(kCamera1), camera2(kCamera2);
        TAudioDeviceEntity microphone(kMicrophone);
        ASSERT_TRUE(serializer.Load(camera1));
        ASSERT_TRUE(serializer.Load(camera2));
        ASSERT_TRUE(serializer.Load(microphone));
        EXPECT_EQ(References(camera1.GetAttachEntityList()),
                  c.attached ? Refs({{kUnit, 11}, {kMicrophone, 4}}) : Refs({}));
        EXPECT_EQ(References(camera2.GetAttachEntityList()),
                  c.attached ? Refs({{kUnit, 11}, {kMicrophone, 4}}) : Refs({}));
        EXPECT_EQ(References(microphone.GetAttachEntityList()),
                  c.attached ? Refs({{kUnit, 11}, {kCamera1, 1}, {kCamera2, 1}}) : Refs({}));

        TVideoEncoderEntity encoder(kEncoder);
        ASSERT_TRUE(serializer.Load(encoder));
        EXPECT_EQ(this->Version(kEncoder), after);
        const TMotionDetection& motion = encoder.GetMotion();
        EXPECT_EQ(motion.BeginRecord, c.thresholds ? 20 : 50);  // 50 % of 40 set cells
        EXPECT_EQ(motion.StopAlert, c.thresholds ? 10 : 25);
        EXPECT_EQ(motion.MotionMask.GetColumns(), c.resampled ? 44u : 22u);
        EXPECT_EQ(motion.MotionMask.GetRows(), c.resampled ? 36u : 18u);
        EXPECT_EQ(motion.MotionMask.GetSetCellCount(), c.resampled ? 160u : 40u);
        if (c.resampled) {
            // Old cell (9, 2) covers new cells (18..19, 4..5).
            EXPECT_TRUE(motion.MotionMask.IsCellSet(19, 5));
            EXPECT_FALSE(motion.MotionMask.IsCellSet(20, 5));
        }
        EXPECT_EQ(motion.RecPrecision, c.precision ? 20000u : 5000u);
        EXPECT_EQ(encoder.GetVidAttribut().Brigthness, c.reset ? 0 : 7);
        EXPECT_EQ(encoder.GetVidAttribut().Hue, c.reset ? 0 : 7);
        EXPECT_EQ(References(encoder.GetAttachEntityList()), c.attached ? Refs({{kPtz, 5}}) : Refs({}));
        // The event map's first record lists became the folder form the device loads.
        const TEvent2ActionList& events = encoder.GetEvent2Action();
        ASSERT_EQ(events.GetCount(), c.lists ? 1u : 0u);
        if (c.lists) {
            EXPECT_EQ(events[0].EventID, 0x40000001u);
            ASSERT_EQ(events[0].Actions.GetCount(), 2u);
            EXPECT_EQ(events[0].Actions[0].GetId(), 3u);
            EXPECT_EQ(events[0].Actions[0].GetGuid(), kHandler);
            EXPECT_EQ(events[0].Actions[0].GetValue(), -2);
            EXPECT_EQ(Utf8(events[0].Actions[0].GetNotes()), "one");
            EXPECT_EQ(events[0].Actions[1].GetId(), 4u);
            EXPECT_EQ(Utf8(events[0].Actions[1].GetNotes()), "two");
        }
        this->Read(kEncoder, [&](TConfigStore& s) {
            TEvent2ActionList renumbered;
            ASSERT_TRUE(LoadLegacyBlob(s, nullptr, u"Event2Action", renumbered));
            ASSERT_EQ(renumbered.GetCount(), 1u);
            ASSERT_EQ(renumbered[0].Actions.GetCount(), 2u);
            EXPECT_EQ(renumbered[0].Actions[0].GetId(), c.renumbered ? 0x4000000Cu : 0x4000000Du);
            EXPECT_EQ(renumbered[0].Actions[1].GetId(), c.renumbered ? 0x4000000Bu : 0x4000000Cu);
            WCHAR** names = nullptr;
            uint32_t count = 0;
            EXPECT_FALSE(s.EnumSubFolders(u"CustomEventList", names, &count) && count);
            FreeNameArray(names, count);
        });

        TVideoEncoderEntity quiet(kEmptyMaskEncoder);
        ASSERT_TRUE(serializer.Load(quiet));
        EXPECT_EQ(quiet.GetMotion().BeginRecord, c.thresholds ? 198 : 50);  // no set cell: 50 % of all 396
        EXPECT_EQ(quiet.GetMotion().RecPrecision, 4999u);

        for (const auto& [guid, converted, old] :
             {std::tuple{kMpegDevice, kClassVideoDeviceType16Entity, kClassVideoDeviceType0Entity},
              std::tuple{kPlainDevice, kClassVideoDeviceType0Entity, kClassVideoDeviceType0Entity}}) {
            TEntity header(guid);
            ASSERT_TRUE(serializer.Load(header));
            const std::unique_ptr<TEntity> created = serializer.CreateEntityByGuid(guid);
            ASSERT_NE(created, nullptr);
            EXPECT_EQ(created->GetClassId(), c.thresholds ? converted : old);
        }

        TPtzMotorEntity ptz(kPtz);
        ASSERT_TRUE(serializer.Load(ptz));
        if (c.lists) {
            EXPECT_EQ(ptz.GetPtzPresetMap().GetCount(), 3u);
            EXPECT_EQ(std::u16string(ptz.GetPtzPresetMap().GetName(99)), u"Roof");
            EXPECT_EQ(ptz.GetPtzPatternMap().GetCount(), 0u);  // wide names do not parse as the old form
            EXPECT_EQ(std::u16string(ptz.GetPtzAuxMap().GetName(2)), u"Wiper");
        } else {
            // The old form is not the current one: the maps load as default ones, but the wide one.
            EXPECT_EQ(ptz.GetPtzPresetMap().GetCount(), 0u);
            EXPECT_EQ(ptz.GetPtzPatternMap().GetCount(), 1u);
            EXPECT_EQ(ptz.GetPtzAuxMap().GetCount(), 0u);
        }
        EXPECT_EQ(ptz.GetEvent2Action().GetCount(), c.lists ? 0u : 1u);

        TCustomEventActionEntity custom(kCustomEventActionGuid);
        ASSERT_TRUE(serializer.Load(custom));
        EXPECT_EQ(this->Version(kCustomEventActionGuid), after);
        EXPECT_EQ(custom.GetNextEvent(), 11u);
        EXPECT_EQ(custom.GetNextAction(), 3u);
        // Before the conversion the lists are binary values the layout does not read: empty lists.
        ASSERT_EQ(custom.GetCustomEventList().GetCount(), c.lists ? 2u : 0u);
        ASSERT_EQ(custom.GetCustomActionList().GetCount(), c.lists ? 1u : 0u);
        if (c.lists) {
            EXPECT_EQ(Utf8(custom.GetCustomEventDescription(10)), "Door forced");
            EXPECT_EQ(Utf8(custom.GetCustomEventDescription(11)), "Glass break");
            EXPECT_EQ(custom.IsCustomEventDeleted(11), 0);
            EXPECT_EQ(Utf8(custom.GetCustomActionDescription(3)), "Siren");
            // One folder per entry, named by its id.
            this->Read(kCustomEventActionGuid, [&](TConfigStore& s) {
                uint32_t id = 0;
                EXPECT_TRUE(s.GetDword(u"CustomEventList\\Id 0x0000000a", u"Id", &id));
                EXPECT_EQ(id, 10u);
            });
        }
    }
}

// A write that fails anywhere in a unit's upgrade, in its own store or in a device's, undoes the whole
// upgrade: every store stays as it was, the version too, and the load reads the old values.
TYPED_TEST(SchemaUpgrade, AWriteFailingAnywhereLeavesEveryStoreAsBefore) {
    this->BuildUnit(0);
    const std::string before = DumpDatabase(this->Inner());
    unsigned n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        this->database->FailNthWrite(n);
        TUnitEntity unit(kUnit);
        ASSERT_TRUE(this->serializer.Load(unit));
        const bool reached = this->database->Writes() >= n;
        this->database->FailNthWrite(0);
        if (!reached) break;
        EXPECT_EQ(DumpDatabase(this->Inner()), before);
        EXPECT_EQ(unit.GetRF().RFWEPKey.size(), 0u);
        EXPECT_EQ(unit.GetAttachEntityList().GetCount(), 0u);
        EXPECT_EQ(unit.GetUnitVideo().Contrast, 9u);
    }
    // The converter writes the reset values, the key, every reference in four stores, the folder's removal
    // and the version: every one of them was a position tried above.
    EXPECT_EQ(n, 28u);
    EXPECT_EQ(this->Version(kUnit), kConfigSchemaVersion);
    EXPECT_NE(DumpDatabase(this->Inner()), before);
}

// A save into an old store whose upgrade fails writes nothing; one whose upgrade succeeds keeps the
// upgrade even when the save itself then fails.
TYPED_TEST(SchemaUpgrade, TheUpgradeIsAUnitOfWorkOfItsOwnBeforeTheSave) {
    this->BuildUnit(0);
    const std::string before = DumpDatabase(this->Inner());
    TUnitEntity unit(kUnit);
    unit.SetSerialMode(3);
    this->database->FailNthWrite(5);  // the WEP key
    EXPECT_FALSE(this->serializer.Save(unit));
    EXPECT_EQ(DumpDatabase(this->Inner()), before);

    // The upgrade's 27 writes, then the save's: its first one fails.
    this->database->FailNthWrite(28);
    EXPECT_FALSE(this->serializer.Save(unit));
    EXPECT_EQ(this->Version(kUnit), kConfigSchemaVersion);
    TUnitEntity loaded(kUnit);
    ASSERT_TRUE(this->serializer.Load(loaded));
    EXPECT_EQ(loaded.GetAttachEntityList().GetCount(), 3u);
    EXPECT_NE(loaded.GetSerialMode(), 3);
    this->database->FailNthWrite(0);
}

// The global store has no header: nothing there is converted, and it is stamped current.
TYPED_TEST(SchemaUpgrade, AStoreWithoutHeaderUpgrades) {
    TConfigStore* store = this->Inner().OpenGlobalStore();
    if (!store) GTEST_SKIP() << "this provider has no global store";
    const uint32_t old = 0;
    EXPECT_TRUE(store->WriteVersion(&old));
    EXPECT_TRUE(this->serializer.UpgradeStore(*store));
    uint32_t version = 0;
    EXPECT_TRUE(store->ReadVersion(&version));
    EXPECT_EQ(version, kConfigSchemaVersion);
    EXPECT_NE(this->Inner().ReleaseStoreOk(store), 0u);
}

// The SQL server rolls the upgrade's transaction back by itself when its disk fills: the writes after that
// must not be kept outside it, one by one, leaving the store half converted and unstamped.
using SqlSchemaUpgrade = SchemaUpgrade<SqlProvider>;
TEST_F(SqlSchemaUpgrade, AnUpgradeThatFillsTheDiskLeavesTheStoreAsItWas) {
    Build(kEncoder, 0, [](TConfigStore& s) {
        Header(s, 1, u"Encoder");
        Dword(s, u"BeginRecord", 50);
        // Hundreds of records: their folder form needs new pages of the database file.
        std::vector<LegacyEntry> entries;
        for (uint32_t i = 0; i < 300; ++i)
            entries.push_back({0x40000001 + i, {{3, kHandler, static_cast<int32_t>(i), "an action"}}, {}});
        Bin(s, u"EventAction", Blob(EventActionBody(entries), 0));
    });
    const std::string before = DumpDatabase(Inner());
    {
        ado::testing::FullCatalogs full;
        TVideoEncoderEntity encoder(kEncoder);
        (void)serializer.Load(encoder);  // the load goes on without the upgrade
    }
    EXPECT_EQ(DumpDatabase(Inner()), before);
    EXPECT_EQ(Version(kEncoder), 0u);

    TVideoEncoderEntity encoder(kEncoder);
    ASSERT_TRUE(serializer.Load(encoder));
    EXPECT_EQ(Version(kEncoder), kConfigSchemaVersion);
    EXPECT_EQ(encoder.GetEvent2Action().GetCount(), 300u);
}

TYPED_TEST(SchemaUpgrade, RecPrecisionNeedsAProvider) {
    this->Build(kEncoder, 0, [](TConfigStore& s) { Dword(s, u"RecPrecision", 5000); });
    TConfigConverter2014F step(0);
    this->Read(kEncoder, [&](TConfigStore& s) {
        EXPECT_TRUE(step.ConvertRecPrecision(s, nullptr));
        uint32_t precision = 0;
        EXPECT_TRUE(s.GetDword(nullptr, u"RecPrecision", &precision));
        EXPECT_EQ(precision, 5000u);
    });
}

}  // namespace
