// The I/O pin, input pin and output pin entities.
#include "entities/devices/io_pin_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/vexa_exception.h"
#include "entities/devices/device_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class IoPinEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Produces the network-device prefix of a pin's stream. The pin's lower levels are copied without
// stamping, and then the pin's own field mask is applied so presence matches exactly. Golden
// streams are then written as this prefix followed by the pin level's bytes.
Bytes NetworkLevels(const TIoPinEntity& pin, uint32_t flags) {
    TNetworkDeviceEntity lower(pin.GetGuid());
    lower.CopyFrom(pin, false);
    lower.GetFieldMask() = pin.GetFieldMask();
    return Streamed(lower, flags);
}

// Same as NetworkLevels but one level higher: the I/O pin prefix that the input and output pin
// levels append to.
Bytes PinLevels(const TIoPinEntity& pin, uint32_t flags) {
    TIoPinEntity lower(pin.GetGuid());
    lower.CopyFrom(pin, false);
    lower.GetFieldMask() = pin.GetFieldMask();
    return Streamed(lower, flags);
}

// Keeps the ids in the order EnumSupportedEvents adds them, so a comparison also checks that
// order.
std::vector<uint32_t> EventIds(const TEntity& entity) {
    TEventList events;
    entity.EnumSupportedEvents(events);
    std::vector<uint32_t> ids;
    for (const TEventDescriptor& event : events) ids.push_back(event.GetEventId());
    return ids;
}

}  // namespace

TEST_F(IoPinEntity, ConfigGoldenStreamAndCasts) {
    const TIoPinEntity pin = Full<TIoPinEntity, FillIoPin>();
    // A plain I/O pin carries no entity type of its own; only the input and output pins set 12 and
    // 13.
    EXPECT_EQ(pin.GetEntityType(), kEntityTypeNone);
    // Pin number, board type, capabilities, board number.
    EXPECT_EQ(Streamed(pin, 1),
              Join({NetworkLevels(pin, 1), Hex("06 0C 00 00 00  01 02  01 81  06 03 00 00 00  0C 01  07"),
                    Ticks(Stamp(50))}));
    ExpectTravelsWhole(pin);

    TOutputPinEntity output(kGuidA);
    TInputPinEntity input(kGuidA);
    struct Case {
        TEntity* entity;
        std::vector<uint32_t> casts;
    };
    TIoPinEntity plain(kGuidA);
    // Each list is the class ids a pin accepts, its own first. The input pin adds 18 and the
    // output pin adds 19 to the plain pin's 17, 5, 24, 2.
    const Case cases[] = {
        {&plain, {17, 5, 24, 2}},
        {&input, {18, 17, 5, 24, 2}},
        {&output, {19, 17, 5, 24, 2}},
    };
    for (const Case& c : cases) {
        // Every id from 0 to 36 is tried. A listed id must succeed and yield the entity pointer;
        // any other must fail with out left null. For example, output with 18 is refused because
        // the input pin's id is not in its chain.
        for (uint32_t id = 0; id <= 36; ++id) {
            void* out = nullptr;
            const bool expected = std::find(c.casts.begin(), c.casts.end(), id) != c.casts.end();
            EXPECT_EQ(c.entity->CastTo(id, &out), expected) << c.entity->GetClassId() << " as " << id;
            EXPECT_EQ(out, expected ? c.entity : nullptr);
        }
    }
}

TEST_F(IoPinEntity, MergeTable) {
    using E = TIoPinEntity;
    // Each case gives the group name, its mask bit, a setter for variant n, a check for that
    // variant, and a timestamp setter and getter for ExpectMergeTable to drive. Here n changes
    // only the config's last byte, 4 + n.
    static const TGroupCase<E> groups[] = {
        {"Config", TFieldMask::kConfigField,
         [](E& e, int n) {
             e.SetConfig({1, 2, 3, static_cast<uint8_t>(4 + n)});
         },
         [](const E& e, int n) {
             return e.GetConfig() == TIoPinConfig{1, 2, 3, static_cast<uint8_t>(4 + n)};
         },
         [](E& e, TDateTime t) { e.SetConfigTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetConfigTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(IoPinEntity, InputPinEdgesAndActions) {
    TInputPinEntity pin(kGuidA);
    EXPECT_EQ(pin.GetEntityType(), 12u);
    // With no edges set, the pin answers with its default actions 0x901 and 0x902, and enumerates
    // them in that order.
    EXPECT_TRUE(pin.IsActionSupported(0x901));
    EXPECT_TRUE(pin.IsActionSupported(0x902));
    EXPECT_FALSE(pin.IsActionSupported(0x903));
    EXPECT_FALSE(pin.IsActionSupported(0));
    TSupportedActionList actions;
    EXPECT_TRUE(pin.EnumSupportedActions(actions));
    ASSERT_EQ(actions.GetCount(), 2u);
    EXPECT_EQ(actions[0].GetId(), 0x901u);
    EXPECT_EQ(actions[1].GetId(), 0x902u);

    EXPECT_FALSE(pin.GetFieldMask().HasRisingEdgeField());
    // Setting edge 0 replaces its default action, so 0x901 is no longer supported while 0x1234 is.
    pin.SetEdge(0, 0x1234);
    EXPECT_EQ(pin.GetEdge(0), 0x1234u);
    EXPECT_TRUE(pin.IsActionSupported(0x1234));
    EXPECT_FALSE(pin.IsActionSupported(0x901));
    // An action id of 0 restores the default for that edge rather than storing zero.
    pin.SetEdge(0, 0);
    EXPECT_EQ(pin.GetEdge(0), 0x901u);
    EXPECT_TRUE(pin.GetFieldMask().HasRisingEdgeField());
    pin.SetEdge(1, 0);
    EXPECT_EQ(pin.GetEdge(1), 0x902u);
    const uint32_t mask = pin.GetFieldMask().GetValue();
    // Index 2 is outside the two edges: nothing is stored, GetEdge gives 0, and the mask keeps its
    // value.
    pin.SetEdge(2, 5);
    EXPECT_EQ(pin.GetEdge(2), 0u);
    EXPECT_EQ(pin.GetFieldMask().GetValue(), mask);
    EXPECT_EQ(pin.GetEdge(0) + pin.GetEdge(1), 0x901u + 0x902u);
}

TEST_F(IoPinEntity, InputPinGoldenStream) {
    const TInputPinEntity pin = Full<TInputPinEntity, FillInputPin>();
    // The edges come first, then default state and schedule; the timestamps follow the merge order.
    EXPECT_EQ(Streamed(pin, 1),
              Join({PinLevels(pin, 1), Hex("03 34 12 00 00  03 35 12 00 00  0C 01  0C 01  0C 01  07"),
                    Ticks(Stamp(60)), Hex("07"), Ticks(Stamp(61)), Hex("07"), Ticks(Stamp(62))}));
    ExpectTravelsWhole(pin);
}

TEST_F(IoPinEntity, InputPinMergeTableTakesBothEdgesAsOneGroup) {
    using E = TInputPinEntity;
    static const TGroupCase<E> groups[] = {
        {"DefaultState", TFieldMask::kDefaultStateField, [](E& e, int n) { e.SetDefaultState(n == 1); },
         [](const E& e, int n) { return e.GetDefaultState() == (n == 1); },
         [](E& e, TDateTime t) { e.SetDefaultStateTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetDefaultStateTimestamp(); }},
        {"edges", TFieldMask::kRisingEdgeField,
         [](E& e, int n) {
             e.SetEdge(0, 0x100 + n);
             e.SetEdge(1, 0x200 + n);
         },
         [](const E& e, int n) {
             return e.GetEdge(0) == uint32_t(0x100 + n) && e.GetEdge(1) == uint32_t(0x200 + n);
         },
         [](E& e, TDateTime t) { e.SetRisingEdgeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetRisingEdgeTimestamp(); }},
        {"EventOnSchedule", TFieldMask::kEventOnScheduleField,
         [](E& e, int n) { e.SetEventOnSchedule(n == 1); },
         [](const E& e, int n) { return e.GetEventOnSchedule() == (n == 1); },
         [](E& e, TDateTime t) { e.SetEventOnScheduleTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetEventOnScheduleTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(IoPinEntity, NewOutputPinStreamsItsValuesThoughAbsent) {
    const TOutputPinEntity pin(kGuidA);
    EXPECT_EQ(pin.GetEntityType(), 13u);
    // Even when new, the output pin writes its default state and behavior list values after the
    // I/O pin part, because its stream form writes those values whatever their presence.
    EXPECT_EQ(Streamed(pin, 0),
              Join({Streamed(TIoPinEntity(kGuidA, 13), 0), Hex("06 00 00 00 00  06 00 00 00 00  0C 00")}));

    // Read back, the values land while their groups stay absent; their timestamps come only when present.
    TOutputPinEntity written(kGuidA);
    TOutputPinEntity full = Full<TOutputPinEntity, FillOutputPin>(kGuidA);
    written.CopyFrom(full, false);
    // Clearing presence for default state alone means only the behavior list's timestamp should
    // follow the flag.
    written.GetFieldMask().SetDefaultStateField(false);
    const Bytes streamed = Streamed(written, 1);
    // The last bytes hold just this level's flag and Stamp(71), with no default-state timestamp.
    EXPECT_EQ(Bytes(streamed.end() - 11, streamed.end()), Join({Hex("0C 01  07"), Ticks(Stamp(71))}));
    TOutputPinEntity read(GUID_NULL);
    EXPECT_TRUE(ReadInto(read, streamed));
    // The value arrives through the always-written step, but the reader leaves its presence bit
    // clear and its timestamp at zero.
    EXPECT_EQ(read.GetDefaultState(), 1);
    EXPECT_FALSE(read.GetFieldMask().HasDefaultStateField());
    EXPECT_EQ(read.GetDefaultStateTimestamp().ticks, 0);
    EXPECT_EQ(read.GetBehaviorList().GetCount(), 3u);
    EXPECT_EQ(read.GetBehaviorListTimestamp().ticks, Stamp(71));
}

TEST_F(IoPinEntity, OutputPinGoldenStream) {
    const TOutputPinEntity pin = Full<TOutputPinEntity, FillOutputPin>();
    EXPECT_EQ(Streamed(pin, 1),
              Join({PinLevels(pin, 1),
                    Hex("06 01 00 00 00  06 03 00 00 00"
                        "  06 1F 00 00 00  06 02 00 00 00  06 00 00 00 00  06 00 00 00 00  06 01 00 00 00"
                        "  06 86 03 00 40  06 01 00 00 00  06 1E 00 00 00  06 E8 03 00 00  06 05 00 00 00"
                        "  06 07 00 00 00  06 03 00 00 00  06 00 00 00 00  06 00 00 00 00  06 01 00 00 00"
                        "  0C 01  07"),
                    Ticks(Stamp(70)), Hex("07"), Ticks(Stamp(71))}));
    ExpectTravelsWhole(pin);
}

TEST_F(IoPinEntity, OutputPinEventsAndBehaviors) {
    TOutputPinEntity pin(kGuidA);
    TBehaviorList behaviors;
    behaviors.AddBehaviorType1(7, 10, 20, 3);
    behaviors.AddBehaviorType2(8);
    pin.SetBehaviorList(behaviors);
    // Behavior ids come in list order, then the set and reset events.
    EXPECT_EQ(EventIds(pin), (std::vector<uint32_t>{7, 8, 0x400004B1, 0x400004B2}));
    for (uint32_t id : {7u, 8u, 0x400004B1u, 0x400004B2u}) EXPECT_TRUE(pin.IsEventSupported(id)) << id;
    EXPECT_FALSE(pin.IsEventSupported(9));

    struct Case {
        int32_t defaultState;
        uint32_t eventId;
        bool found;
        TBehavior expected;
    };
    // The -5 fields reveal which members GetBehaviorForEvent writes. Set and reset write only the
    // type: with default state 1, set gives 2 and reset gives 3, and with any other state they
    // swap. A listed id copies the whole behavior, and a missing id returns false with type 0.
    const Case cases[] = {
        {1, 0x400004B1, true, {-5, 2, -5, -5, -5}},
        {1, 0x400004B2, true, {-5, 3, -5, -5, -5}},
        {0, 0x400004B1, true, {-5, 3, -5, -5, -5}},
        {2, 0x400004B2, true, {-5, 2, -5, -5, -5}},
        {0, 7, true, {7, 1, 10, 20, 3}},
        {0, 9, false, {-5, 0, -5, -5, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.defaultState << " " << c.eventId);
        pin.SetDefaultState(static_cast<uint32_t>(c.defaultState));
        TBehavior out{-5, -5, -5, -5, -5};
        EXPECT_EQ(pin.GetBehaviorForEvent(TEventDescriptor(c.eventId, GUID_NULL, 0, nullptr), out), c.found);
        EXPECT_EQ(out, c.expected);
    }

    TBehaviorList list;
    list.AddBehaviorType2(7);
    list.AddBehaviorType3(9);
    // AddBehaviorType2 and AddBehaviorType3 store the id and type with the remaining fields 0, 0,
    // 1.
    EXPECT_EQ(list[0], (TBehavior{7, 2, 0, 0, 1}));
    EXPECT_EQ(list[1], (TBehavior{9, 3, 0, 0, 1}));
    // FindBehavior returns the address of the element inside the list, or null when no id matches.
    EXPECT_EQ(list.FindBehavior(9), &list[1]);
    EXPECT_EQ(list.FindBehavior(8), nullptr);
}

TEST_F(IoPinEntity, OutputPinMergeTable) {
    using E = TOutputPinEntity;
    static const TGroupCase<E> groups[] = {
        {"DefaultState", TFieldMask::kDefaultStateField,
         [](E& e, int n) { e.SetDefaultState(uint32_t(4 + n)); },
         [](const E& e, int n) { return e.GetDefaultState() == 4 + n; },
         [](E& e, TDateTime t) { e.SetDefaultStateTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetDefaultStateTimestamp(); }},
        {"BehaviorList", TFieldMask::kBehaviorListField,
         [](E& e, int n) {
             TBehaviorList list;
             list.AddBehaviorType2(uint32_t(20 + n));
             e.SetBehaviorList(list);
         },
         [](const E& e, int n) {
             // The check expects exactly one behavior, so merging must replace the list rather
             // than append to it.
             return e.GetBehaviorList().GetCount() == 1 && e.GetBehaviorList().FindBehavior(uint32_t(20 + n));
         },
         [](E& e, TDateTime t) { e.SetBehaviorListTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetBehaviorListTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(IoPinEntity, HostileBehaviorCountIsRefused) {
    TOutputPinEntity pin = Full<TOutputPinEntity, FillOutputPin>(kGuidA);
    const Bytes lower = Streamed(TIoPinEntity(kGuidA, 13), 0);
    // The stream carries the I/O pin part, then this level's bytes with a behavior count the
    // reader must refuse.
    auto bytes = StreamOf(Join({lower, Hex("06 00 00 00 00  06 FF FF FF 7F  06 01 00 00 00")}));
    TTypedStream stream(*bytes);
    // Reading throws, and the three behaviors from the full pin are gone afterwards: the list is
    // empty rather than partly filled.
    EXPECT_THROW(pin.Stream(stream, false, 0), TVexaException);
    EXPECT_EQ(pin.GetBehaviorList().GetCount(), 0u);
}
