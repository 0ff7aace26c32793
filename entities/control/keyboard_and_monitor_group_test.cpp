/*
 * Checks the keyboard and monitor-group entities byte for byte against their stream forms,
 * round-trips them, and runs each of their groups through the shared merge-table check. Expected
 * bytes join the base levels' output (LevelsBelow) with hand-written tags and values, so any
 * change to a level's step order shows up as a byte mismatch. The monitor-group test also checks
 * two things: a reader follows the flag found in the stream rather than the flags it is handed,
 * and an entity list read back stays aligned entity by entity.
 */
#include <gtest/gtest.h>

#include "core/entity_list.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace control_test;
using application_test::LevelsBelow;

namespace {

class KeyboardAndMonitorGroup : public ::testing::Test {
protected:
    // Registers the entity classes once for the whole suite, before any test reads an entity or an
    // entity list back.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// A two-element GUID list as streamed: a count of 2 in the same five-byte form as a tag-6 value,
// then kMonitorA and kMonitorB, each behind tag 8. Both the keyboard's MonitorList and the group's
// MonitorGroup are compared against it, so both fill helpers must hold these two monitors in this
// order.
Bytes MonitorsBytes() {
    return Join({Hex("06 02 00 00 00  08"), GuidBytes(kMonitorA), Hex("08"), GuidBytes(kMonitorB)});
}

}  // namespace

TEST_F(KeyboardAndMonitorGroup, KeyboardStreamsTheFlagFirstAndProtocolAsAWord) {
    const TKeyboardEntity fresh(kDeviceGuid);
    EXPECT_EQ(fresh.GetEntityType(), 25u);
    EXPECT_EQ(fresh.GetProtocolId(), 1);
    EXPECT_EQ(fresh.GetKeyboardAddress(), 0u);
    EXPECT_EQ(fresh.GetUser(), GUID_NULL);
    EXPECT_EQ(fresh.GetSerialPort(), GUID_NULL);
    EXPECT_EQ(fresh.GetMonitorList().GetCount(), 0u);
    // A fresh entity has none of the upper sixteen mask bits set.
    EXPECT_EQ(fresh.GetFieldMask().GetValue() >> 16, 0u);
    // With no group present, only the level's flag bytes follow the base levels, and the flag is
    // 00 under flags 0.
    EXPECT_EQ(Streamed(fresh, 0), Join({LevelsBelow<TEntity>(fresh, 0), Hex("0C 00")}));

    const TKeyboardEntity full = Full<TKeyboardEntity, FillKeyboard>();
    // Values in group order: ProtocolId 200 widened to four little-endian bytes (C8 00 00 00),
    // then KeyboardAddress under tag 3, User, the monitor list and SerialPort.
    const Bytes values = Join({Hex("06 C8 00 00 00  03 12 00 00 00  08"), GuidBytes(kUser), MonitorsBytes(),
                               Hex("08"), GuidBytes(kPort)});
    Bytes stamps;
    // The five timestamps, each behind 07, in the same group order; they follow only when the flag
    // byte is 01.
    for (int n = 340; n <= 344; ++n) stamps = Join({stamps, Hex("07"), Ticks(Stamp(n))});
    EXPECT_EQ(Streamed(full, 1), Join({LevelsBelow<TEntity>(full, 1), Hex("0C 01"), values, stamps}));
    EXPECT_EQ(Streamed(full, 0), Join({LevelsBelow<TEntity>(full, 0), Hex("0C 00"), values}));
    ExpectTravelsWhole(full);

    // A stored word above 255 reads as its low byte.
    TKeyboardEntity protocolOnly(kDeviceGuid);
    // ProtocolId is the only group present and flags are 0, so the stream ends with exactly its
    // five bytes.
    protocolOnly.SetProtocolId(200);
    Bytes bytes = Streamed(protocolOnly, 0);
    ASSERT_EQ(Bytes(bytes.end() - 5, bytes.end()), Hex("06 C8 00 00 00"));
    // Rewrites the widened word to FF 01 00 00, i.e. 0x1FF (511); the reader narrows it to its low
    // byte, 0xFF.
    bytes.end()[-4] = 0xFF, bytes.end()[-3] = 0x01;
    TKeyboardEntity read(GUID_NULL);
    ASSERT_TRUE(ReadInto(read, bytes));
    EXPECT_EQ(read.GetProtocolId(), 0xFF);
}

TEST_F(KeyboardAndMonitorGroup, KeyboardMergeTable) {
    using E = TKeyboardEntity;
    // Each row gives a group's name and mask bit, a setter whose value depends on n, a check for
    // that same value, and the group's timestamp setter and getter; ExpectMergeTable drives them
    // all.
    static const TGroupCase<E> groups[] = {
        {"ProtocolId", TFieldMask::kProtocolIdField, [](E& e, int n) { e.SetProtocolId(uint8_t(5 + n)); },
         [](const E& e, int n) { return e.GetProtocolId() == 5 + n; },
         [](E& e, TDateTime t) { e.SetProtocolIdTStamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetProtocolIdTStamp(); }},
        {"KeyboardAddress", TFieldMask::kKeyboardAddressField,
         [](E& e, int n) { e.SetKeyboardAddress(9 + n); },
         [](const E& e, int n) { return e.GetKeyboardAddress() == 9u + n; },
         [](E& e, TDateTime t) { e.SetKeyboardAddressTStamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetKeyboardAddressTStamp(); }},
        {"User", TFieldMask::kKeyboardUserField, [](E& e, int n) { e.SetUser(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetUser() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetUserTStamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetUserTStamp(); }},
        {"MonitorList", TFieldMask::kMonitorListField,
         [](E& e, int n) {
             TGuidList monitors;
             monitors.Add(n ? kGuidB : kGuidA);
             e.SetMonitorList(monitors);
         },
         [](const E& e, int n) {
             return e.GetMonitorList().GetCount() == 1 && e.GetMonitorList()[0] == (n ? kGuidB : kGuidA);
         },
         [](E& e, TDateTime t) { e.SetMonitorListTStamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetMonitorListTStamp(); }},
        {"SerialPort", TFieldMask::kKeyboardSerialPortField,
         [](E& e, int n) { e.SetSerialPort(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetSerialPort() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetSerialPortTStamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSerialPortTStamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

// No flag of its own: the writer's flags decide, and the display mode's timestamp comes first. A reader
// goes by the base entity's flag, so whoever reads the entity reads what was written.
TEST_F(KeyboardAndMonitorGroup, MonitorGroupHasNoFlagOfItsOwn) {
    const TMonitorGroupEntity fresh(kDeviceGuid);
    EXPECT_EQ(fresh.GetEntityType(), 26u);
    // A fresh group writes nothing past the base levels even under flags 1, because this level has
    // no flag step and no group is present.
    EXPECT_EQ(Streamed(fresh, 1), LevelsBelow<TEntity>(fresh, 1));

    const TMonitorGroupEntity full = Full<TMonitorGroupEntity, FillMonitorGroup>();
    // Values run MonitorGroup first, then GroupDisplayMode (3, under tag 3). The timestamps run
    // the other way: GroupDisplayMode (351), then MonitorGroup (350).
    const Bytes values = Join({MonitorsBytes(), Hex("03 03 00 00 00")});
    const Bytes withStamps = Join(
        {LevelsBelow<TEntity>(full, 1), values, Hex("07"), Ticks(Stamp(351)), Hex("07"), Ticks(Stamp(350))});
    EXPECT_EQ(Streamed(full, 1), withStamps);
    EXPECT_EQ(Streamed(full, 0), Join({LevelsBelow<TEntity>(full, 0), values}));

    TMonitorGroupEntity read(GUID_NULL);
    // Handed flags 1, the reader picks up both timestamps because the base entity's flag in these
    // bytes is 1.
    ASSERT_TRUE(ReadWithFlags(read, withStamps, 1));
    EXPECT_EQ(read.GetGroupDisplayModeTimestamp().ticks, Stamp(351));
    EXPECT_EQ(read.GetMonitorGroupTimestamp().ticks, Stamp(350));
    EXPECT_EQ(read.GetMonitorGroup(), Monitors());
    TMonitorGroupEntity other(GUID_NULL);
    // Handed flags 0, it still reads the timestamps and ends up equal to the original, since the
    // stream's flag decides.
    ASSERT_TRUE(ReadWithFlags(other, withStamps, 0));
    EXPECT_EQ(StateOf(other), StateOf(full));
    TMonitorGroupEntity withoutStamps(GUID_NULL);
    // Bytes written under flags 0 carry no timestamps, so even a reader handed flags 1 leaves them
    // at zero.
    ASSERT_TRUE(ReadWithFlags(withoutStamps, Streamed(full, 0), 1));
    EXPECT_EQ(withoutStamps.GetMonitorGroupTimestamp().ticks, 0);

    // The factory reads with flags 0: a group in a list of entities, written with timestamps, comes back
    // whole and leaves the next entity where it is.
    ExpectTravelsWhole(full);
    TEntityList list;
    list.Add(full);
    list.Add(Full<TKeyboardEntity, FillKeyboard>());
    TEntityList back;
    // The list is written with flags 1. If the group's timestamps were not consumed on reading,
    // the keyboard after it would be read from the wrong place and would differ.
    ASSERT_TRUE(ReadInto(back, Streamed(list, 1)));
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(StateOf(back[1]), StateOf(list[1]));
}

TEST_F(KeyboardAndMonitorGroup, MonitorGroupMergeTable) {
    using E = TMonitorGroupEntity;
    static const TGroupCase<E> groups[] = {
        {"GroupDisplayMode", TFieldMask::kGroupDisplayModeField,
         [](E& e, int n) { e.SetGroupDisplayMode(4 + n); },
         [](const E& e, int n) { return e.GetGroupDisplayMode() == 4u + n; },
         [](E& e, TDateTime t) { e.SetGroupDisplayModeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetGroupDisplayModeTimestamp(); }},
        // A newer list replaces the whole older one.
        {"MonitorGroup", TFieldMask::kMonitorGroupField,
         [](E& e, int n) {
             // n == 0 builds a two-monitor list and n != 0 a one-monitor list, so the count check
             // can tell a replaced list from an appended or kept one.
             TGuidList monitors;
             monitors.Add(n ? kGuidB : kGuidA);
             if (!n) monitors.Add(kGuidC);
             e.SetMonitorGroup(monitors);
         },
         [](const E& e, int n) {
             return e.GetMonitorGroup().GetCount() == (n ? 1u : 2u) &&
                    e.GetMonitorGroup()[0] == (n ? kGuidB : kGuidA);
         },
         [](E& e, TDateTime t) { e.SetMonitorGroupTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetMonitorGroupTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
