// The stored layouts of the device base and the network device, their lists, and what a save does when
// a write fails.
#include <gtest/gtest.h>

#include "core/entity_map.h"
#include "persistence/layouts/device_layout_test_support.h"

using namespace device_layout_test;
using streamable_test::At;

namespace {

// Entity type 6 for the classes that have none of their own: a store without a type holds no entity.
constexpr uint32_t kStoredType = 6;

// Builds the device that most tests start from. FillDevice sets its groups and kStoredType gives
// it a Type, so a save writes the values of kDeviceValues and the folders of kDeviceFolders.
TDeviceEntity FullDevice() {
    TDeviceEntity device(kDeviceGuid, kStoredType);
    FillDevice(device);
    return device;
}

// The same for the network device: its save adds kNetworkValues and kNetworkFolders to the
// device's values and folders.
TNetworkDeviceEntity FullNetworkDevice() {
    TNetworkDeviceEntity device(kDeviceGuid, kStoredType);
    FillNetworkDevice(device);
    return device;
}

// The folders of the full device's single event and of its first action. Action folders are
// numbered from 1 within each event, so a test can delete a value from either folder by path.
constexpr const WCHAR* kEventFolder = u"Event2Action\\Event 0x40000385";
constexpr const WCHAR* kActionFolder = u"Event2Action\\Event 0x40000385\\Action 0x00000001";

using DeviceLayoutTest = DeviceLayoutFixture;

}  // namespace

// The entity is loaded through a GUID-only constructor, so its type can come only from the stored
// Type value.
TEST_F(DeviceLayoutTest, DeviceGoldenLayoutAndRoundTrip) {
    const TDeviceEntity device = FullDevice();
    ASSERT_TRUE(serializer.Save(device));
    // Layout sorts the values by lower-cased name, so the Type line falls between NameTimestamp
    // and UniqueID, because "type" sorts before "uniqueid".
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, {TypeValue(kStoredType)}}, {kDeviceFolders}));
    TDeviceEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(device));
}

TEST_F(DeviceLayoutTest, NetworkDeviceGoldenLayoutAndRoundTrip) {
    const TNetworkDeviceEntity device = FullNetworkDevice();
    ASSERT_TRUE(serializer.Save(device));
    // The folders sort by upper-cased name, giving AttachEntityList, DecoderList and then
    // Event2Action.
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, kNetworkValues, {TypeValue(kStoredType)}},
                                        {kDeviceFolders, kNetworkFolders}));
    TNetworkDeviceEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(device));
}

TEST_F(DeviceLayoutTest, DeviceLoadWithEachValueMissing) {
    using E = TDeviceEntity;
    // Each case saves the full device, removes one value or folder, loads it into a new entity and
    // compares it with the full device changed by the case's lambda.
    const std::vector<TMissingCase<E>> cases = {
        {"EventActionTimestamp", nullptr, u"EventActionTimestamp",
         [](E& e) { e.SetEventActionTimestamp({}); }},
        {"AttachListTimestamp", nullptr, u"AttachListTimestamp", [](E& e) { e.SetAttachListTimestamp({}); }},
        {"UniqueIDTimestamp", nullptr, u"UniqueIDTimestamp", [](E& e) { e.SetUniqueIDTimestamp({}); }},
        // Left as it was and not marked.
        {"UniqueID", nullptr, u"UniqueID",
         [](E& e) {
             // LoadDevice calls SetUniqueID only when the value is read, so the loaded entity
             // keeps a new entity's -1 and its UniqueID field stays unmarked.
             e.SetUniqueID(-1, false);
             e.GetFieldMask().SetUniqueIDField(false);
         }},
        // The list is installed, present, whatever could be read of it.
        {"Event2Action folder", u"Event2Action", nullptr,
         [](E& e) { e.SetEvent2Action(TEvent2ActionList()); }},
        {"EventID", kEventFolder, u"EventID", [](E& e) { e.SetEvent2Action(TEvent2ActionList()); }},
        // An event whose only action cannot be read is no entry at all.
        {"ActionID", kActionFolder, u"ActionID", [](E& e) { e.SetEvent2Action(TEvent2ActionList()); }},
        {"HandlerGuid", kActionFolder, u"HandlerGuid",
         [](E& e) { e.GetEvent2Action()[0].Actions[0].SetGuid(GUID_NULL); }},
        {"Value", kActionFolder, u"Value", [](E& e) { e.GetEvent2Action()[0].Actions[0].SetValue(0); }},
        {"Notes", kActionFolder, u"Notes", [](E& e) { e.GetEvent2Action()[0].Actions[0].SetNotes(nullptr); }},
        // Emptied either way; present only when every reference could be read.
        {"attached Type", u"AttachEntityList\\{A77AC4ED-0005-4000-8000-000000000005}", u"Type",
         [](E& e) {
             // LoadAttachEntityList fails, so LoadDevice skips SetAttachEntityList: the list ends
             // up empty but not marked present, unlike the case where the whole folder is missing.
             e.GetAttachEntityList().Clear();
             e.GetFieldMask().SetAttachEntityListField(false);
         }},
        {"AttachEntityList folder", u"AttachEntityList", nullptr,
         [](E& e) { e.SetAttachEntityList(TAttachEntityList()); }},
    };
    // Stops at the first case whose save, delete or load fails, because those checks use ASSERT.
    ExpectEachValueMissing(FullDevice(), cases);
}

TEST_F(DeviceLayoutTest, NetworkDeviceLoadWithEachValueMissing) {
    using E = TNetworkDeviceEntity;
    // A missing network value keeps the loading entity's current one: a new entity's default.
    const auto network = [](void (*reset)(TDeviceNetwork&)) {
        // Builds a case's lambda that copies the entity's network group, resets one field and
        // installs the copy, so each missing value changes exactly one field.
        return [reset](E& e) {
            TDeviceNetwork n = e.GetDeviceNetwork();
            reset(n);
            e.SetDeviceNetwork(n);
        };
    };
    const std::vector<TMissingCase<E>> cases = {
        {"LocalIP", nullptr, u"LocalIP", network([](TDeviceNetwork& n) { n.LocalIP = 0; })},
        {"Port", nullptr, u"Port", network([](TDeviceNetwork& n) { n.Port = 0; })},
        {"TCPPort", nullptr, u"TCPPort", network([](TDeviceNetwork& n) { n.TCPPort = 0; })},
        {"SupportedConnectionType", nullptr, u"SupportedConnectionType",
         network([](TDeviceNetwork& n) { n.SupportedConnectionType = 0; })},
        {"WantedConnectionType", nullptr, u"WantedConnectionType",
         network([](TDeviceNetwork& n) { n.WantedConnectionType = 0xFF; })},
        {"MulticastByGateway", nullptr, u"MulticastByGateway",
         network([](TDeviceNetwork& n) { n.MulticastByGateway = false; })},
        {"DeviceNetworkTimestamp", nullptr, u"DeviceNetworkTimestamp",
         [](E& e) { e.SetDeviceNetworkTimestamp({}); }},
        {"CurrentConnectionType", nullptr, u"CurrentConnectionType",
         [](E& e) {
             // Like UniqueID, this value is set only when it is read, so the field also ends up
             // unmarked.
             e.SetCurrentConnectionType(0);
             e.GetFieldMask().SetCurrentConnectionTypeField(false);
         }},
        {"CurrentConnectionTypeTimestamp", nullptr, u"CurrentConnectionTypeTimestamp",
         [](E& e) { e.SetCurrentConnectionTypeTimestamp({}); }},
        {"DecoderList folder", u"DecoderList", nullptr, [](E& e) { e.SetDecoderList(TGuidList()); }},
        {"DecoderListTimestamp", nullptr, u"DecoderListTimestamp",
         [](E& e) { e.SetDecoderListTimestamp({}); }},
    };
    ExpectEachValueMissing(FullNetworkDevice(), cases);
}

TEST_F(DeviceLayoutTest, Event2ActionFoldersAreNumberedPerEntry) {
    TDeviceEntity device(kDeviceGuid, kStoredType);
    TEvent2ActionList events;
    // There are two actions for one event and three for another, so the numbering is shown to
    // restart at 1 for each event.
    for (uint32_t action = 1; action <= 2; ++action)
        events.AddEventAction(0x40000011, TEventActionRecord(action, GUID_NULL, 0, nullptr));
    for (uint32_t action = 1; action <= 3; ++action)
        events.AddEventAction(0x4000000A, TEventActionRecord(0x10 + action, GUID_NULL, 0, nullptr));
    device.SetEvent2Action(events);
    ASSERT_TRUE(serializer.Save(device));
    std::string actions;
    const std::string dump = Dump(kDeviceGuid);
    // Gathers the bracketed folder names in dump order, skipping the values. Each name is cut from
    // '[' through the next ']'.
    for (size_t at = dump.find('['); at != std::string::npos; at = dump.find('[', at + 1))
        actions += dump.substr(at, dump.find(']', at) - at + 1) + " ";
    // The event folders are named in lower-case hex. 0x4000000a comes before 0x40000011 because,
    // at the first character where they differ, '0' sorts before '1'.
    EXPECT_EQ(actions,
              "[Event2Action] [Event 0x4000000a] [Action 0x00000001] [Action 0x00000002] [Action 0x00000003] "
              "[Event 0x40000011] [Action 0x00000001] [Action 0x00000002] ");

    TDeviceEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    TActionList read;
    ASSERT_TRUE(loaded.GetEvent2Action().GetEventActions(0x4000000A, read));
    ASSERT_EQ(read.GetCount(), 3u);
    // The third action was added with id 0x10 + 3 = 0x13. Reading it at index 2 shows that the
    // action folders are read back in their numbered order.
    EXPECT_EQ(read[2].GetId(), 0x13u);

    // An empty list that is present removes the folder and keeps only its timestamp.
    device.SetEvent2Action(TEvent2ActionList());
    // This device was never filled, so apart from Event2Action and its timestamp only the header's
    // Version and Type are written. No [Event2Action] block remains from the first save.
    device.SetEventActionTimestamp(At(Stamp(5)));
    ASSERT_TRUE(serializer.Save(device));
    EXPECT_EQ(Dump(kDeviceGuid), Layout({{"EventActionTimestamp = BINARY 05 00 00 00 00 00 D5 01",
                                          "Version = DWORD 0x0002014F", TypeValue(kStoredType)}}));
}

TEST_F(DeviceLayoutTest, FoldersThatAreNoGuidOrNoNumberAreSkipped) {
    ASSERT_TRUE(serializer.Save(FullNetworkDevice()));
    // A folder whose name is not a GUID is skipped. The list still counts as read, so the field
    // stays marked with the one real reference.
    EXPECT_TRUE(
        registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"AttachEntityList\\Not a GUID"), u"Type", 9));
    // A folder named by the null GUID adds no decoder, so the count stays at the saved one.
    EXPECT_TRUE(registry.CreateKey(
        kRootCode, FolderOf(kDeviceGuid, u"DecoderList\\{00000000-0000-0000-0000-000000000000}")));
    // Another event folder name, read all the same.
    EXPECT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"Event2Action\\Custom\\Any"),
                                    u"ActionID", 0x33));
    // The event is recognised by its EventID value, not by its folder name, and its action folder
    // "Any" is read as well.
    EXPECT_TRUE(registry.WriteDword(kRootCode, FolderOf(kDeviceGuid, u"Event2Action\\Custom"), u"EventID",
                                    0x40000001));

    TNetworkDeviceEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetAttachEntityList().GetCount(), 1u);
    EXPECT_TRUE(loaded.GetFieldMask().HasAttachEntityListField());
    EXPECT_EQ(loaded.GetDecoderList().GetCount(), 1u);
    TActionList custom;
    ASSERT_TRUE(loaded.GetEvent2Action().GetEventActions(0x40000001, custom));
    EXPECT_EQ(custom[0].GetId(), 0x33u);
}

// Of two items that one folder would hold, the later is stored, whole (an entry's actions are not mixed
// with the earlier entry's); the entity's other groups are stored with them.
TEST_F(DeviceLayoutTest, ItemsOfOneFolderStoreTheLastOfThem) {
    // The lists' own operations make such a list: an entry given the id of another.
    TNetworkDeviceEntity twice = FullNetworkDevice();
    // A second entry with id 0x40000400 is built, then renamed with ChangeEventId to the id of an
    // existing entry, giving two entries with one id.
    TEvent2ActionList events = twice.GetEvent2Action();
    events.AddEventAction(0x40000400, TEventActionRecord(0x402, kHandlerGuid, 2, u"second"));
    events.AddEventAction(0x40000400, TEventActionRecord(0x403, kHandlerGuid, 3, u"third"));
    events.AddEventAction(TSerialPortEntity::kEventId, TEventActionRecord(0x404, kHandlerGuid, 4, u"more"));
    events.AddEventAction(TSerialPortEntity::kEventId, TEventActionRecord(0x405, kHandlerGuid, 5, u"most"));
    ASSERT_TRUE(events.ChangeEventId(0x40000400, TSerialPortEntity::kEventId));
    twice.SetEvent2Action(events);
    // A stream may carry two references to one entity.
    twice.GetAttachEntityList().Append(std::make_unique<TAttachedEntity>(kAttachedGuid, 9));
    twice.SetName(u"changed");
    // The full device is saved first, so the second save must replace its folders rather than add
    // to them.
    ASSERT_TRUE(serializer.Save(FullNetworkDevice()));
    ASSERT_TRUE(serializer.Save(twice));

    std::vector<std::string> values = kDeviceValues;
    // Index 2 of kDeviceValues is the Name line. Only that value differs from the full device,
    // which shows that the other groups were saved alongside the lists.
    values[2] = "Name = SZ \"changed\"";
    const std::vector<std::string> folders = {
        "[AttachEntityList]\n"
        "  [{A77AC4ED-0005-4000-8000-000000000005}]\n"
        "    Type = DWORD 0x00000009\n",
        "[Event2Action]\n"
        "  [Event 0x40000385]\n"
        "    EventID = DWORD 0x40000385\n"
        "    [Action 0x00000001]\n"
        "      ActionID = DWORD 0x00000402\n"
        "      HandlerGuid = SZ \"{4A4D1E00-0001-4000-8000-000000000001}\"\n"
        "      Notes = SZ \"second\"\n"
        "      Value = DWORD 0x00000002\n"
        "    [Action 0x00000002]\n"
        "      ActionID = DWORD 0x00000403\n"
        "      HandlerGuid = SZ \"{4A4D1E00-0001-4000-8000-000000000001}\"\n"
        "      Notes = SZ \"third\"\n"
        "      Value = DWORD 0x00000003\n"};
    EXPECT_EQ(Dump(kDeviceGuid),
              Layout({values, kNetworkValues, {TypeValue(kStoredType)}}, {folders, kNetworkFolders}));

    TNetworkDeviceEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    // One event folder gives one entry. It holds only the renamed entry's actions 0x402 and 0x403:
    // 0x401, 0x404 and 0x405 are gone.
    ASSERT_EQ(loaded.GetEvent2Action().GetCount(), 1u);
    TActionList actions;
    ASSERT_TRUE(loaded.GetEvent2Action().GetEventActions(TSerialPortEntity::kEventId, actions));
    ASSERT_EQ(actions.GetCount(), 2u);
    EXPECT_EQ(actions[0].GetId(), 0x402u);
    EXPECT_EQ(actions[1].GetId(), 0x403u);
    ASSERT_EQ(loaded.GetAttachEntityList().GetCount(), 1u);
    // The later reference, with type 9, is the one stored and read back.
    EXPECT_EQ(loaded.GetAttachEntityList()[0].Type, 9u);
    EXPECT_TRUE(loaded.GetName().Equals(u"changed"));
}

TEST_F(DeviceLayoutTest, NullGuidsAreLeftOutOfTheLists) {
    TNetworkDeviceEntity device = FullNetworkDevice();
    // Both null GUIDs are left out of the save, so the dump matches the full network device's
    // layout exactly.
    device.GetAttachEntityList().Append(std::make_unique<TAttachedEntity>(GUID_NULL, 3));
    TGuidList decoders = device.GetDecoderList();
    decoders.Add(GUID_NULL);
    device.SetDecoderList(decoders);
    ASSERT_TRUE(serializer.Save(device));
    EXPECT_EQ(Dump(kDeviceGuid), Layout({kDeviceValues, kNetworkValues, {TypeValue(kStoredType)}},
                                        {kDeviceFolders, kNetworkFolders}));
}

TEST_F(DeviceLayoutTest, SaveFailingAtAnyWriteKeepsNothing) {
    TNetworkDeviceEntity after = FullNetworkDevice();
    TEvent2ActionList events = after.GetEvent2Action();
    events.AddEventAction(
        0x40000400,
        TEventActionRecord(2, kHandlerGuid, 1, u"second"));  // after 0x40000385 in the store's order
    after.SetEvent2Action(events);
    TAttachEntityList attached;
    // Every list and UniqueID differ from the stored device, so each part of the save has writes
    // that can fail.
    attached.Add(7, kHandlerGuid, false);
    after.SetAttachEntityList(attached);
    TGuidList decoders;
    decoders.Add(kAttachedGuid);
    after.SetDecoderList(decoders);
    after.SetUniqueID(43, false);
    // Write 1, 2 and so on are failed in turn until a save succeeds. After each failure the dump
    // must equal the earlier save, and more than 20 writes must have been tried.
    ExpectEveryFailedWriteRollsBack(FullNetworkDevice(), after);
    TNetworkDeviceEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    // The final save, which had no failing write, stored the whole of the new device.
    EXPECT_EQ(StateOf(loaded), StateOf(after));
}

TEST_F(DeviceLayoutTest, LoadAllEntitiesLoadsNetworkDevicesWithoutEvent2Action) {
    const TSerialPortEntity port = Full<TSerialPortEntity, FillSerialPort>(kDeviceGuid);
    ASSERT_TRUE(serializer.Save(port));
    TSerialPortType30Entity unreplicated(kAttachedGuid);
    // This entity is constructed from its GUID only, with no type passed.
    FillSerialPort(unreplicated);
    ASSERT_TRUE(serializer.Save(unreplicated));

    TEntityMap map;
    // The map holds both saved entities, each built as the class shown by its ClassId.
    ASSERT_TRUE(serializer.LoadAllEntities(map));
    ASSERT_EQ(map.GetCount(), 2u);
    const auto* loaded = EntityCast<TSerialPortEntity>(*map.Find(kDeviceGuid));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetClassId(), kClassSerialPortEntity);
    TSerialPortEntity expected = port;
    // The loaded port differs from the saved one only in its Event2Action field being unmarked.
    expected.GetFieldMask().SetEvent2ActionField(false);
    EXPECT_EQ(StateOf(*loaded), StateOf(expected));
    EXPECT_EQ(map.Find(kAttachedGuid)->GetClassId(), kClassSerialPortType30Entity);
}
