// The stored layouts of the serial port, the joystick and the I/O pins.
#include <gtest/gtest.h>

#include "persistence/layouts/device_layout_test_support.h"
#include "persistence/layouts/layout_support.h"

using namespace device_layout_test;

namespace {

// Entity type 6 for the I/O pin base, which has none of its own: a store without a type holds no entity.
constexpr uint32_t kStoredType = 6;

// Gives the I/O pin base kStoredType, since a store with no type holds no entity. FillIoPin then
// sets the values that the golden layout and the missing-value cases expect.
TIoPinEntity FullIoPin() {
    TIoPinEntity pin(kDeviceGuid, kStoredType);
    FillIoPin(pin);
    return pin;
}

// These are the values every serial port class stores, shared by both serial cases of the golden
// test. Only the Type value stored beside them tells the two classes apart: 2 for the first class
// and 30 for the second.
const std::vector<std::string> kSerialValues = {
    "ChannelTimestamp = BINARY 1F 00 00 00 00 00 D5 01",
    "SerialChannelCapacityBufferSize = DWORD 0x0000003C",
    "SerialChannelReadAtOnce = DWORD 0x00000800",
    "SerialChannelReadBufferSize = DWORD 0x00001000",
    "SerialChannelReadTimeout = DWORD 0x000001F4",
    "SerialChannelWriteBufferSize = DWORD 0x00002000",
    "SerialChannelWriteTimeout = DWORD 0x000002EE",
    "SerialHandshakeCTSFlow = DWORD 0x00000003",
    "SerialHandshakeDSRFlow = DWORD 0x00000004",
    "SerialHandshakeDTRControl = DWORD 0x00000006",
    "SerialHandshakeHandshake = DWORD 0x00000001",
    "SerialHandshakeRTSControl = DWORD 0x00000005",
    "SerialHandshakeSoftControl = DWORD 0x00000007",
    "SerialHandshakeSoftFlow = DWORD 0x00000002",
    "SerialLineDriver = DWORD 0x00000003",
    "SerialLineDriverTimestamp = BINARY 21 00 00 00 00 00 D5 01",
    "SerialLoopback = DWORD 0x00000001",
    "SerialLoopbackTimestamp = BINARY 20 00 00 00 00 00 D5 01",
    "SerialPortBaud = DWORD 0x00004B00",
    "SerialPortBits = DWORD 0x00000007",
    "SerialPortName = SZ \"COM3\"",
    "SerialPortParity = DWORD 0x00000045",
    "SerialPortReadAtOnce = DWORD 0x00000200",
    "SerialPortReadInterCharTimeout = DWORD 0x000000FA",
    "SerialPortReadTotalTimeout = DWORD 0x000007D0",
    "SerialPortStopBits = DWORD 0x00000002",
    "SerialPortWriteAtOnce = DWORD 0x00000100",
    "SerialTimestamp = BINARY 1E 00 00 00 00 00 D5 01",
};

// This is the one folder an output pin adds. Behaviour 0x40000386 is type 1 and is the only one
// holding pulse values: DutyCycle 30, NbPulse 5 and Period 1000 in decimal. Behaviours 0x1F (type
// 2) and 7 (type 3) hold only their type.
const std::vector<std::string> kOutputPinFolders = {
    "[BehaviorList]\n"
    "  [1F]\n"
    "    BehaviorType = DWORD 0x00000002\n"
    "  [40000386]\n"
    "    BehaviorType = DWORD 0x00000001\n"
    "    DutyCycle = DWORD 0x0000001E\n"
    "    NbPulse = DWORD 0x00000005\n"
    "    Period = DWORD 0x000003E8\n"
    "  [7]\n"
    "    BehaviorType = DWORD 0x00000003\n",
};

// The full entities as stored, and the dumps of their stores.
struct GoldenCase {
    // The name SCOPED_TRACE shows when a case fails.
    const char* name;
    // Builds a fresh full entity on each call; the loop calls it once per case and keeps the
    // result for both the Save and the state comparison.
    std::function<std::unique_ptr<TEntity>()> full;
    // The dump expected of the device's store after the save, with Layout putting the shared value
    // groups and folder groups together.
    std::string layout;
};

// Moves an entity of any concrete class into a std::unique_ptr<TEntity>. This lets cases of
// different classes fit one array and reach Save and GetClassId through the base.
template <class E>
std::unique_ptr<TEntity> Made(E entity) {
    return std::make_unique<E>(std::move(entity));
}

using PortAndPinLayoutTest = DeviceLayoutFixture;

// A value of one of the settings records: missing, it loads as a new record's.
template <class E, class Settings, const Settings& (E::*Get)() const, void (E::*Set)(const Settings&)>
TMissingCase<E> SettingsValue(const WCHAR* name, uint32_t Settings::*field) {
    // Builds a missing-value case for one uint32_t field of a settings record, with no folder, as
    // the other value cases have. Its adjustment copies the record through Get, puts back the
    // field's value from a default-constructed Settings, and stores the record through Set. The
    // record's other fields keep the full entity's values.
    return {std::string(Utf8(name)), nullptr, name, [field](E& e) {
                Settings settings = (e.*Get)();
                settings.*field = Settings().*field;
                (e.*Set)(settings);
            }};
}

}  // namespace

// For each class, the test saves the full entity into an empty store and compares the dump with
// the golden layout. It then loads into a new entity of the same class, compares states, and
// checks that the store alone rebuilds that class.
TEST_F(PortAndPinLayoutTest, GoldenLayoutsAndRoundTrips) {
    const GoldenCase cases[] = {
        {"serial port", [] { return Made(Full<TSerialPortEntity, FillSerialPort>()); },
         Layout({kDeviceValues, kNetworkValues, kSerialValues, {TypeValue(2)}},
                {kDeviceFolders, kNetworkFolders})},
        {"serial port, second class",
         [] {
             // The second serial class is constructed from the GUID alone and filled by hand with
             // FillSerialPort. Its case differs from the first serial case only in Type 30.
             TSerialPortType30Entity port(kDeviceGuid);
             FillSerialPort(port);
             return Made(std::move(port));
         },
         Layout({kDeviceValues, kNetworkValues, kSerialValues, {TypeValue(30)}},
                {kDeviceFolders, kNetworkFolders})},
        {"joystick", [] { return Made(Full<TJoystickEntity, FillJoystick>()); },
         Layout({kDeviceValues,
                 kNetworkValues,
                 {TypeValue(10)},
                 {"Button1 = DWORD 0x00000009", "Button2 = DWORD 0x00000008", "Button3 = DWORD 0x00000007",
                  "Button4 = DWORD 0x00000006", "JoystickTimestamp = BINARY 28 00 00 00 00 00 D5 01"}},
                {kDeviceFolders, kNetworkFolders})},
        {"I/O pin", [] { return Made(FullIoPin()); },
         Layout({kDeviceValues, kNetworkValues, kIoPinValues, {TypeValue(kStoredType)}},
                {kDeviceFolders, kNetworkFolders})},
        {"input pin", [] { return Made(Full<TInputPinEntity, FillInputPin>()); },
         Layout(
             {kDeviceValues,
              kNetworkValues,
              kIoPinValues,
              {TypeValue(12)},
              {"DefaultState = DWORD 0x00000001", "DefaultStateTimestamp = BINARY 3C 00 00 00 00 00 D5 01",
               "RisingEdge = DWORD 0x00001234", "FallingEdge = DWORD 0x00001235",
               "RisingEdgeTimestamp = BINARY 3D 00 00 00 00 00 D5 01", "EventOnSchedule = DWORD 0x00000001",
               "EventOnScheduleTimestamp = BINARY 3E 00 00 00 00 00 D5 01"}},
             {kDeviceFolders, kNetworkFolders})},
        {"output pin", [] { return Made(Full<TOutputPinEntity, FillOutputPin>()); },
         Layout({kDeviceValues,
                 kNetworkValues,
                 kIoPinValues,
                 {TypeValue(13)},
                 {"DefaultState = DWORD 0x00000001", "DefaultStateTimestamp = BINARY 46 00 00 00 00 00 D5 01",
                  "BehaviorListTimestamp = BINARY 47 00 00 00 00 00 D5 01"}},
                {kDeviceFolders, kNetworkFolders, kOutputPinFolders})},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        // The entity is created once and kept, so the saved values and the ones compared after the
        // load come from one object.
        const std::unique_ptr<TEntity> full = c.full();
        ASSERT_TRUE(serializer.Save(*full));
        EXPECT_EQ(Dump(kDeviceGuid), c.layout);

        // The load target is made by the factory from the saved entity's class ID. It is therefore
        // a default entity of the exact class, whatever Made hid behind TEntity.
        std::unique_ptr<TEntity> loaded = TEntityFactory::CreateEntity(full->GetClassId(), kDeviceGuid);
        ASSERT_TRUE(serializer.Load(*loaded));
        // Comparing StateOf shows that every saved value came back, including any the dump does
        // not show distinctly.
        EXPECT_EQ(StateOf(*loaded), StateOf(*full));
        // What the store holds builds the same class (the I/O pin base has no type of its own).
        if (full->GetEntityType() != kStoredType) {
            // This holds for both serial classes because each stores its own Type, 2 or 30.
            EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), full->GetClassId());
        }
    }
}

// Each case names one stored value and gives the change that turns the full serial port into what
// a load without that value should give.
TEST_F(PortAndPinLayoutTest, SerialPortLoadWithEachValueMissing) {
    using E = TSerialPortEntity;
    std::vector<TMissingCase<E>> cases = {
        // Missing, the port is not looped back; the group is present all the same.
        {"SerialLoopback", nullptr, u"SerialLoopback", [](E& e) { e.SetSerialLoopback(0); }},
        {"SerialLoopbackTimestamp", nullptr, u"SerialLoopbackTimestamp",
         [](E& e) { e.SetSerialLoopbackTimestamp({}); }},
        {"SerialLineDriver", nullptr, u"SerialLineDriver",
         [](E& e) {
             // Unlike the loopback value, a missing line driver loads as 0 and also clears its
             // field-mask bit, so the loaded entity reports no line driver.
             e.SetSerialLineDriver(0);
             e.GetFieldMask().SetSerialLineDriverField(false);
         }},
        {"SerialLineDriverTimestamp", nullptr, u"SerialLineDriverTimestamp",
         [](E& e) { e.SetSerialLineDriverTimestamp({}); }},
        {"ChannelTimestamp", nullptr, u"ChannelTimestamp", [](E& e) { e.SetChannelTimestamp({}); }},
        {"SerialTimestamp", nullptr, u"SerialTimestamp", [](E& e) { e.SetSerialTimestamp({}); }},
        {"SerialPortName", nullptr, u"SerialPortName",
         [](E& e) {
             // A missing port name loads as empty, while the port record's other fields keep the
             // full entity's values.
             TSerialPortSettings port = e.GetSerialPort();
             port.SerialPortName = u"";
             e.SetSerialPort(port);
         }},
    };
    using Ch = TSerialChannelSettings;
    using Po = TSerialPortSettings;
    // channel and port are SettingsValue fixed to one record's getter and setter, so each loop
    // below only pairs a stored name with its field.
    const auto channel = SettingsValue<E, Ch, &E::GetSerialChannel, &E::SetSerialChannel>;
    const auto port = SettingsValue<E, Po, &E::GetSerialPort, &E::SetSerialPort>;
    // These six channel values each load as a new channel record's value when missing.
    for (auto [name, field] : {std::pair{u"SerialChannelReadAtOnce", &Ch::SerialChannelReadAtOnce},
                               {u"SerialChannelReadTimeout", &Ch::SerialChannelReadTimeout},
                               {u"SerialChannelReadBufferSize", &Ch::SerialChannelReadBufferSize},
                               {u"SerialChannelWriteTimeout", &Ch::SerialChannelWriteTimeout},
                               {u"SerialChannelWriteBufferSize", &Ch::SerialChannelWriteBufferSize},
                               {u"SerialChannelCapacityBufferSize", &Ch::SerialChannelCapacityBufferSize}})
        cases.push_back(channel(name, field));
    // These fifteen values live in the port record, the handshake values included, and not in the
    // channel record.
    for (auto [name, field] : {std::pair{u"SerialPortBaud", &Po::SerialPortBaud},
                               {u"SerialPortBits", &Po::SerialPortBits},
                               {u"SerialPortParity", &Po::SerialPortParity},
                               {u"SerialPortStopBits", &Po::SerialPortStopBits},
                               {u"SerialPortReadAtOnce", &Po::SerialPortReadAtOnce},
                               {u"SerialPortReadInterCharTimeout", &Po::SerialPortReadInterCharTimeout},
                               {u"SerialPortReadTotalTimeout", &Po::SerialPortReadTotalTimeout},
                               {u"SerialPortWriteAtOnce", &Po::SerialPortWriteAtOnce},
                               {u"SerialHandshakeHandshake", &Po::SerialHandshakeHandshake},
                               {u"SerialHandshakeSoftFlow", &Po::SerialHandshakeSoftFlow},
                               {u"SerialHandshakeCTSFlow", &Po::SerialHandshakeCTSFlow},
                               {u"SerialHandshakeDSRFlow", &Po::SerialHandshakeDSRFlow},
                               {u"SerialHandshakeRTSControl", &Po::SerialHandshakeRTSControl},
                               {u"SerialHandshakeDTRControl", &Po::SerialHandshakeDTRControl},
                               {u"SerialHandshakeSoftControl", &Po::SerialHandshakeSoftControl}})
        cases.push_back(port(name, field));
    ExpectEachValueMissing(Full<TSerialPortEntity, FillSerialPort>(), cases);
}

TEST_F(PortAndPinLayoutTest, JoystickAndIoPinLoadWithEachValueMissing) {
    using J = TJoystickEntity;
    std::vector<TMissingCase<J>> joystick = {
        {"JoystickTimestamp", nullptr, u"JoystickTimestamp", [](J& e) { e.SetJoystickTimestamp({}); }},
    };
    // Button n is stored as "Button<n>" with n from 1 to 4. The names array is indexed from 0,
    // hence n - 1.
    for (int32_t n = 1; n <= 4; ++n) {
        static const WCHAR* const names[] = {u"Button1", u"Button2", u"Button3", u"Button4"};
        // n is captured by value so that each case's adjustment zeroes its own button only.
        joystick.push_back({Utf8(names[n - 1]), nullptr, names[n - 1], [n](J& e) {
                                TJoystickButtons buttons = e.GetButtons();
                                buttons.SetButton(n, 0);  // missing is 0, not the new joystick's n
                                e.SetButtons(buttons);
                            }});
    }
    ExpectEachValueMissing(Full<TJoystickEntity, FillJoystick>(), joystick);

    using P = TIoPinEntity;
    // Turns a function that zeroes one TIoPinConfig field into an adjustment that copies the pin's
    // config, resets the field and writes the config back. The captureless lambdas below convert
    // to that function pointer.
    const auto config = [](void (*reset)(TIoPinConfig&)) {
        return [reset](P& e) {
            TIoPinConfig c = e.GetConfig();
            reset(c);
            e.SetConfig(c);
        };
    };
    const std::vector<TMissingCase<P>> pin = {
        {"Capabilities", nullptr, u"Capabilities", config([](TIoPinConfig& c) { c.Capabilities = 0; })},
        {"BoardType", nullptr, u"BoardType", config([](TIoPinConfig& c) { c.BoardType = 0; })},
        {"PinNumber", nullptr, u"PinNumber", config([](TIoPinConfig& c) { c.PinNumber = 0; })},
        {"BoardNumber", nullptr, u"BoardNumber", config([](TIoPinConfig& c) { c.BoardNumber = 0; })},
        {"ConfigTimestamp", nullptr, u"ConfigTimestamp", [](P& e) { e.SetConfigTimestamp({}); }},
    };
    // FullIoPin is used here instead of Full, because the base can only be stored with
    // kStoredType.
    ExpectEachValueMissing(FullIoPin(), pin);
}

TEST_F(PortAndPinLayoutTest, InputAndOutputPinLoadWithEachValueMissing) {
    using I = TInputPinEntity;
    const std::vector<TMissingCase<I>> input = {
        {"DefaultState", nullptr, u"DefaultState",
         [](I& e) {
             // A missing default state loads as false and clears its field-mask bit. A missing
             // DefaultStateTimestamp only empties the timestamp.
             e.SetDefaultState(false);
             e.GetFieldMask().SetDefaultStateField(false);
         }},
        {"DefaultStateTimestamp", nullptr, u"DefaultStateTimestamp",
         [](I& e) { e.SetDefaultStateTimestamp({}); }},
        // The other edge is still read, which marks the pair present; the missing one keeps its default.
        {"RisingEdge", nullptr, u"RisingEdge", [](I& e) { e.SetEdge(0, 0); }},
        {"FallingEdge", nullptr, u"FallingEdge", [](I& e) { e.SetEdge(1, 0); }},
        {"RisingEdgeTimestamp", nullptr, u"RisingEdgeTimestamp", [](I& e) { e.SetRisingEdgeTimestamp({}); }},
        {"EventOnSchedule", nullptr, u"EventOnSchedule",
         [](I& e) {
             // A missing EventOnSchedule behaves like DefaultState: it loads as false and its
             // field bit is cleared.
             e.SetEventOnSchedule(false);
             e.GetFieldMask().SetEventOnScheduleField(false);
         }},
        {"EventOnScheduleTimestamp", nullptr, u"EventOnScheduleTimestamp",
         [](I& e) { e.SetEventOnScheduleTimestamp({}); }},
    };
    ExpectEachValueMissing(Full<TInputPinEntity, FillInputPin>(), input);

    using O = TOutputPinEntity;
    // Builds the adjustment for a pulse value deleted from folder 40000386. It reads the pulse
    // values from list[1] and lets reset set the missing one to its default. It then rebuilds the
    // list as kOutputPinFolders holds it: 0x1F of type 2, 0x40000386 of type 1 and 7 of type 3.
    const auto pulse = [](void (*reset)(TBehavior&)) {
        return [reset](O& e) {
            TBehaviorList list = e.GetBehaviorList();
            TBehavior behavior = list[1];
            reset(behavior);
            TBehaviorList changed;
            changed.AddBehaviorType2(0x1F);
            changed.AddBehaviorType1(0x40000386, behavior.DutyCycle, behavior.Period, behavior.NbPulse);
            changed.AddBehaviorType3(7);
            e.SetBehaviorList(changed);
        };
    };
    // Deleting the whole BehaviorList folder loads an empty TBehaviorList. The cases after it
    // delete single values inside its subfolders.
    const std::vector<TMissingCase<O>> output = {
        {"DefaultState", nullptr, u"DefaultState",
         [](O& e) {
             // As for the input pin, a missing default state clears the field bit. Here the state
             // is set to 0.
             e.SetDefaultState(0);
             e.GetFieldMask().SetDefaultStateField(false);
         }},
        {"DefaultStateTimestamp", nullptr, u"DefaultStateTimestamp",
         [](O& e) { e.SetDefaultStateTimestamp({}); }},
        {"BehaviorList folder", u"BehaviorList", nullptr, [](O& e) { e.SetBehaviorList(TBehaviorList()); }},
        {"BehaviorListTimestamp", nullptr, u"BehaviorListTimestamp",
         [](O& e) { e.SetBehaviorListTimestamp({}); }},
        // A pulse value missing takes the behaviour's default.
        {"DutyCycle", u"BehaviorList\\40000386", u"DutyCycle", pulse([](TBehavior& b) { b.DutyCycle = 0; })},
        {"Period", u"BehaviorList\\40000386", u"Period", pulse([](TBehavior& b) { b.Period = 0; })},
        {"NbPulse", u"BehaviorList\\40000386", u"NbPulse", pulse([](TBehavior& b) { b.NbPulse = 1; })},
        // Without its type a behaviour adds nothing.
        {"BehaviorType", u"BehaviorList\\1F", u"BehaviorType",
         [](O& e) {
             // Folder 1F without its BehaviorType is dropped. The expected list keeps 0x40000386
             // with DutyCycle 30, Period 1000 and NbPulse 5, plus behaviour 7.
             TBehaviorList list;
             list.AddBehaviorType1(0x40000386, 30, 1000, 5);
             list.AddBehaviorType3(7);
             e.SetBehaviorList(list);
         }},
    };
    ExpectEachValueMissing(Full<TOutputPinEntity, FillOutputPin>(), output);
}

// Folder names read as hexadecimal IDs: either case, at most 32 bits; anything else adds nothing.
TEST_F(PortAndPinLayoutTest, BehaviorFoldersAreNamedByHexadecimalIds) {
    // Saves a full output pin so that the header and the other values exist. The BehaviorList
    // folder is then deleted, so that only the folders written below are read.
    ASSERT_TRUE(serializer.Save(Full<TOutputPinEntity, FillOutputPin>()));
    (void)registry.DeleteKey(kRootCode, FolderOf(kDeviceGuid, u"BehaviorList"));  // gone, there or not
    // Each case gives the folder name, the BehaviorType written into it, whether a behaviour
    // should load, and the ID expected when it does.
    struct Case {
        const WCHAR* folder;
        DWORD type;
        bool added;
        int32_t id;
    };
    // "FFFFFFFF" loads as ID -1 in int32_t. Twelve digits with leading zeros still fit 32 bits and
    // give 11, while "100000000" needs 33 bits. "0x10" is refused for its prefix, and types 4 and
    // 0 are refused even though their folder names read.
    const Case cases[] = {
        {u"1F", 2, true, 31},           {u"2a", 3, true, 42},        {u"FFFFFFFF", 2, true, -1},
        {u"00000000000B", 2, true, 11}, {u"100000000", 2, false, 0}, {u"zz", 2, false, 0},
        {u"1G", 2, false, 0},           {u"0x10", 2, false, 0},      {u"12", 4, false, 0},
        {u"13", 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(registry.WriteDword(kRootCode,
                                        FolderOf(kDeviceGuid, JoinFolder(u"BehaviorList", c.folder)),
                                        u"BehaviorType", c.type));
    TOutputPinEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    const TBehaviorList& list = loaded.GetBehaviorList();
    uint32_t added = 0;
    for (const Case& c : cases) {
        if (!c.added) continue;
        SCOPED_TRACE(Utf8(c.folder));
        ++added;
        // The ID is looked up as uint32_t, so -1 finds folder FFFFFFFF.
        const TBehavior* behavior = list.FindBehavior(static_cast<uint32_t>(c.id));
        ASSERT_NE(behavior, nullptr);
        EXPECT_EQ(behavior->BehaviorType, static_cast<int32_t>(c.type));
    }
    // Four cases are added, and the count shows that no refused folder slipped in under another
    // ID.
    EXPECT_EQ(list.GetCount(), added);
}

// Of two behaviours of one ID (AddBehaviorType* takes any ID), the later is stored, whole: none of the
// earlier pulse values stays in its folder.
TEST_F(PortAndPinLayoutTest, BehaviorsOfOneIdStoreTheLastOfThem) {
    // twice holds FullBehaviors plus a second 0x40000386 behaviour of type 3, added after the type
    // 1 one. It also has a changed name, so the test also shows the header was rewritten.
    TOutputPinEntity twice = Full<TOutputPinEntity, FillOutputPin>();
    TBehaviorList list = FullBehaviors();
    list.AddBehaviorType3(0x40000386);
    twice.SetBehaviorList(list);
    twice.SetName(u"changed");
    // Saving the full pin first leaves DutyCycle, NbPulse and Period in folder 40000386. The
    // expected text then shows that the second save removed them.
    ASSERT_TRUE(serializer.Save(Full<TOutputPinEntity, FillOutputPin>()));
    ASSERT_TRUE(serializer.Save(twice));
    const std::string expected =
        "[BehaviorList]\n"
        "  [1F]\n"
        "    BehaviorType = DWORD 0x00000002\n"
        "  [40000386]\n"
        "    BehaviorType = DWORD 0x00000003\n"
        "  [7]\n"
        "    BehaviorType = DWORD 0x00000003\n";
    // The test searches with find instead of comparing equal, so only the BehaviorList part is
    // pinned. The whole dump is printed on failure.
    EXPECT_NE(Dump(kDeviceGuid).find(expected), std::string::npos) << Dump(kDeviceGuid);

    TOutputPinEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    // Three behaviours load: the two 0x40000386 entries end as one, of type 3.
    EXPECT_EQ(loaded.GetBehaviorList().GetCount(), 3u);
    const TBehavior* behavior = loaded.GetBehaviorList().FindBehavior(0x40000386);
    ASSERT_NE(behavior, nullptr);
    EXPECT_EQ(behavior->BehaviorType, 3);
    EXPECT_TRUE(loaded.GetName().Equals(u"changed"));
}

TEST_F(PortAndPinLayoutTest, OutputPinSaveFailingAtAnyWriteKeepsNothing) {
    // after differs from the full pin in its behaviour list and in its default state. The list
    // holds only type 1 behaviour 0x20 with values 1, 2 and 3. Any partly applied save would
    // therefore show.
    TOutputPinEntity after = Full<TOutputPinEntity, FillOutputPin>();
    TBehaviorList list;
    list.AddBehaviorType1(0x20, 1, 2, 3);
    after.SetBehaviorList(list);
    after.SetDefaultState(0);
    ExpectEveryFailedWriteRollsBack(Full<TOutputPinEntity, FillOutputPin>(), after);
    TOutputPinEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    // After every failed attempt, the store must end holding after whole, as read back by a normal
    // load.
    EXPECT_EQ(StateOf(loaded), StateOf(after));
}
