// Groups a backup must store as the directory holds them: a unit's radio link and audio switched off, a
// radio link without a WEP key, an application whose Interface is present but empty, and lists holding
// two items of one folder or an item of the null GUID (the last of one folder stays, the null GUID has
// no folder), each with the entity's other groups and every later change.
#include "entities/applications/application_entity.h"
#include "entities/devices/output_pin_entity.h"
#include "entities/video/unit_entity.h"
#include "entities/video/video_encoder_entity.h"
#include "tests/e2e/directory_suite.h"

namespace e2e {
namespace {

constexpr GUID kUnit = {0x0417A000, 0x5101, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr GUID kApplication = {0x0417A000, 0x5102, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr GUID kEncoder = {0x0417A000, 0x5103, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr GUID kOutputPin = {0x0417A000, 0x5104, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
constexpr GUID kScheduleItem = {0x0417A000, 0x5105, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};

constexpr uint32_t kFirstEvent = 0x40000001;
constexpr uint32_t kSecondEvent = 0x40000002;

TUnitRF RadioLink(std::vector<uint8_t> key) {
    TUnitRF rf;
    rf.RFChannel = 6;
    rf.RFSSID = u"vexa-net";
    rf.RFWEPKey = std::move(key);
    rf.RFWEPEnable = !rf.RFWEPKey.empty();
    return rf;
}

TUnitEntity Unit(bool radioLinkAndAudio, std::vector<uint8_t> key = {0xDE, 0xAD, 0xBE, 0xEF}) {
    TUnitEntity unit(kUnit);
    unit.SetName(u"unit");
    unit.SetRF(radioLinkAndAudio, radioLinkAndAudio ? RadioLink(std::move(key)) : TUnitRF());
    unit.SetAudio(radioLinkAndAudio, radioLinkAndAudio ? 2 : 0);
    return unit;
}

// The entity as its class; null when there is none or it is of another class.
template <class E>
std::unique_ptr<E> StoredAs(std::unique_ptr<TEntity> entity) {
    E* cast = entity ? EntityCast<E>(*entity) : nullptr;
    if (!cast) return nullptr;
    (void)entity.release();  // owned through cast from here on
    return std::unique_ptr<E>(cast);
}

TEST_P(DirectoryEndToEnd, ARadioLinkAndAudioSwitchedOffAtTheDirectoryAreOffInTheBackupsStore) {
    StartDirectory({1, Group()});
    StartReplicator(0);
    ExpectSynced(1);

    ASSERT_TRUE(Directory().PutEntity(Unit(true)));
    ASSERT_TRUE(WaitUntil([&] {
        const auto unit = StoredAs<TUnitEntity>(Stored(kUnit));
        return unit && unit->GetIsUnitRF() && unit->GetIsAudio();
    }));

    ASSERT_TRUE(Directory().PutEntity(Unit(false)));
    const auto held = StoredAs<TUnitEntity>(Directory().Get(kUnit));
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->GetIsUnitRF());
    EXPECT_FALSE(held->GetIsAudio());
    EXPECT_TRUE(WaitUntil([&] {
        const auto unit = StoredAs<TUnitEntity>(Stored(kUnit));
        return unit && !unit->GetIsUnitRF() && !unit->GetIsAudio();
    }));
    EXPECT_TRUE(InStep(kUnit));
}

TEST_P(DirectoryEndToEnd, ARadioLinkWithoutAKeyAndAnEmptyInterfaceAreStoredAndLoadedBack) {
    StartDirectory({1, Group()});
    StartReplicator(0);
    ExpectSynced(1);

    ASSERT_TRUE(Directory().PutEntity(Unit(true, {})));
    TApplicationEntity application(kApplication, uint8_t{8});
    application.SetName(u"application");
    application.GetFieldMask().SetInterfaceField(true);
    ASSERT_TRUE(Directory().PutEntity(application));

    ASSERT_TRUE(WaitUntil([&] { return Stored(kUnit) && Stored(kApplication); }));
    const auto unit = StoredAs<TUnitEntity>(Stored(kUnit));
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->GetIsUnitRF());
    EXPECT_TRUE(unit->GetRF().RFWEPKey.empty());
    EXPECT_TRUE(unit->GetRF().RFSSID.Equals(u"vexa-net"));
    EXPECT_TRUE(InStep(kUnit));
    // An empty Interface loads as none; the other groups as the directory holds them.
    const auto stored = StoredAs<TApplicationEntity>(Stored(kApplication));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->GetInterface().empty());
    EXPECT_EQ(stored->GetApplicationType(), 8);
    EXPECT_TRUE(stored->GetName().Equals(u"application"));
    EXPECT_EQ(stored->GetInterfaceTimestamp().ticks,
              StoredAs<TApplicationEntity>(Directory().Get(kApplication))->GetInterfaceTimestamp().ticks);
}

TEST_P(DirectoryEndToEnd, ListsWithARepeatedIdOrANullGuidItemAreStoredWithTheOtherGroups) {
    StartDirectory({1, Group()});
    StartReplicator(0);
    ExpectSynced(1);

    // Two entries of one event (one given the other's id), and a default schedule item beside one of its
    // own.
    TVideoEncoderEntity encoder(kEncoder);
    encoder.SetName(u"encoder");
    TEvent2ActionList events;
    events.AddEventAction(kFirstEvent, TEventActionRecord(0x10, GUID_NULL, 1, u"replaced"));
    events.AddEventAction(kSecondEvent, TEventActionRecord(0x20, GUID_NULL, 2, u"kept"));
    events.AddEventAction(kSecondEvent, TEventActionRecord(0x21, GUID_NULL, 3, u"kept too"));
    ASSERT_TRUE(events.ChangeEventId(kSecondEvent, kFirstEvent));
    encoder.SetEvent2Action(events);
    TArchivingSettings archiving;
    archiving.ScheduleList.AddItem(TScheduleItem());
    TScheduleItem item;
    item.Guid = kScheduleItem;
    item.ArchiveMode = 3;
    archiving.ScheduleList.AddItem(item);
    archiving.KeepFileFor = 9;
    encoder.SetArchiving(archiving);
    TVideoAttributes attributes;
    attributes.Contrast = 77;
    encoder.SetVidAttribut(attributes);
    ASSERT_TRUE(Directory().PutEntity(encoder));

    // Two behaviours of one id.
    TOutputPinEntity pin(kOutputPin);
    pin.SetName(u"output");
    TBehaviorList behaviors;
    behaviors.AddBehaviorType1(5, 10, 20, 3);
    behaviors.AddBehaviorType2(5);
    behaviors.AddBehaviorType3(6);
    pin.SetBehaviorList(behaviors);
    pin.SetDefaultState(1);
    ASSERT_TRUE(Directory().PutEntity(pin));

    ASSERT_TRUE(WaitUntil([&] { return Stored(kEncoder) && Stored(kOutputPin); }));
    const auto storedEncoder = StoredAs<TVideoEncoderEntity>(Stored(kEncoder));
    ASSERT_TRUE(storedEncoder);
    EXPECT_TRUE(storedEncoder->GetName().Equals(u"encoder"));
    ASSERT_EQ(storedEncoder->GetEvent2Action().GetCount(), 1u);
    TActionList actions;
    ASSERT_TRUE(storedEncoder->GetEvent2Action().GetEventActions(kFirstEvent, actions));
    ASSERT_EQ(actions.GetCount(), 2u);
    EXPECT_EQ(actions[0].GetId(), 0x20u);
    EXPECT_EQ(actions[1].GetId(), 0x21u);
    const TScheduleList& schedule = storedEncoder->GetArchiving().ScheduleList;
    ASSERT_EQ(schedule.GetCount(), 1u);
    EXPECT_EQ(schedule[0].Guid, kScheduleItem);
    EXPECT_EQ(schedule[0].ArchiveMode, 3);
    EXPECT_EQ(storedEncoder->GetArchiving().KeepFileFor, 9u);
    EXPECT_EQ(storedEncoder->GetVidAttribut().Contrast, 77);

    const auto storedPin = StoredAs<TOutputPinEntity>(Stored(kOutputPin));
    ASSERT_TRUE(storedPin);
    EXPECT_EQ(storedPin->GetDefaultState(), 1);
    ASSERT_EQ(storedPin->GetBehaviorList().GetCount(), 2u);
    const TBehavior* five = storedPin->GetBehaviorList().FindBehavior(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->BehaviorType, 2);
    EXPECT_NE(storedPin->GetBehaviorList().FindBehavior(6), nullptr);

    // Later changes are stored too.
    ASSERT_TRUE(Directory().Put(kEncoder, u"encoder renamed"));
    ASSERT_TRUE(Directory().Put(kOutputPin, u"output renamed"));
    EXPECT_TRUE(WaitUntil([&] {
        const std::unique_ptr<TEntity> a = Stored(kEncoder);
        const std::unique_ptr<TEntity> b = Stored(kOutputPin);
        return a && b && a->GetName().Equals(u"encoder renamed") && b->GetName().Equals(u"output renamed");
    }));
}

}  // namespace
}  // namespace e2e
