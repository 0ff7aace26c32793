/*
 * Tests the custom event and action entity: the ids Add hands out at each edge of both ranges,
 * every editing operation and its failures, the stream order of next ids, lists, flag and
 * timestamps, and the merge of each group as a whole. Entity classes are registered once for the
 * suite before any test runs.
 */
#include "entities/control/custom_event_action_entity.h"

#include <gtest/gtest.h>

#include "entities/applications/application_entities_test_support.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace control_test;
using application_test::LevelsBelow;

namespace {

using E = TCustomEventActionEntity;

class CustomEventActionEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

// The ids Add hands out, and the ones it must never hand out: a built-in event id, or an action id that
// wrapped to 0.
TEST_F(CustomEventActionEntity, AddHandsOutTheFirstFreeIdInItsRange) {
    struct Case {
        const char* name;
        bool action;
        uint32_t next;
        std::vector<uint32_t> held;
        bool added;
        uint32_t id;
    };
    // Worked cases: next 0x3FFFFFFE with 0x3FFFFFFF held tries 0x40000000 and fails; next
    // 0xFFFFFFFF tries 0x100000000, which the action check refuses instead of giving 0.
    const Case cases[] = {
        {"first event", false, E::kFirstEventId, {}, true, 0x800001},
        {"first action", true, E::kFirstActionId, {}, true, 0x80000001},
        {"held ids are skipped", false, 0x800000, {0x800001, 0x800002}, true, 0x800003},
        {"last event id", false, 0x3FFFFFFE, {}, true, 0x3FFFFFFF},
        {"past the events", false, 0x3FFFFFFF, {}, false, 0},
        {"skipping into the built-in events", false, 0x3FFFFFFE, {0x3FFFFFFF}, false, 0},
        {"next below the range", false, 5, {}, false, 0},
        {"last action id", true, 0xFFFFFFFE, {}, true, 0xFFFFFFFF},
        {"action wrapping to 0", true, 0xFFFFFFFF, {}, false, 0},
        {"skipping past the last action", true, 0xFFFFFFFE, {0xFFFFFFFF}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E entity(kDeviceGuid);
        // Held ids go in through Insert, which never moves the next id, so the case's next is set
        // separately below.
        for (uint32_t id : c.held)
            ASSERT_TRUE(c.action ? entity.InsertCustomAction(u"held", id)
                                 : entity.InsertCustomEvent(u"held", id));
        // Passing the entity's own list keeps its entries and only sets the next id and the
        // group's presence bit.
        if (c.action)
            entity.SetCustomActionList(entity.GetCustomActionList(), c.next);
        else
            entity.SetCustomEventList(entity.GetCustomEventList(), c.next);
        uint32_t id = 0;
        // The event side passes a null description, which Add accepts as an empty text.
        EXPECT_EQ(c.action ? entity.AddCustomAction(u"new", &id) : entity.AddCustomEvent(nullptr, &id),
                  c.added);
        // A failed Add leaves id at 0, so the expected 0 also checks that *id was not written.
        EXPECT_EQ(id, c.id);
        const uint32_t count =
            c.action ? entity.GetCustomActionList().GetCount() : entity.GetCustomEventList().GetCount();
        EXPECT_EQ(count, c.held.size() + (c.added ? 1 : 0));
        // On failure the next id must stay as set, showing nothing changed.
        EXPECT_EQ(c.action ? entity.GetNextAction() : entity.GetNextEvent(), c.added ? c.id : c.next);
    }
}

TEST_F(CustomEventActionEntity, EditingOperations) {
    E entity(kDeviceGuid);
    EXPECT_TRUE(entity.InsertCustomEvent(u"lowest", 0x800000));
    EXPECT_FALSE(entity.InsertCustomEvent(u"again", 0x800000));
    // 0x40000000 is the first built-in event id, just past the custom range.
    EXPECT_FALSE(entity.InsertCustomEvent(u"built-in", 0x40000000));
    EXPECT_FALSE(entity.InsertCustomEvent(u"below", 0x7FFFFF));
    // One below the lowest action id.
    EXPECT_FALSE(entity.InsertCustomAction(u"below", 0x7FFFFFFF));
    EXPECT_EQ(entity.GetNextEvent(), E::kFirstEventId);
    EXPECT_EQ(entity.GetFieldMask().GetValue() >> 16, 0u);  // editing marks nothing

    EXPECT_TRUE(entity.SetCustomEventDescription(0x800000, u"renamed"));
    EXPECT_FALSE(entity.SetCustomEventDescription(0x800001, u"none"));
    EXPECT_TRUE(TStringEx(entity.GetCustomEventDescription(0x800000)).Equals(u"renamed"));
    EXPECT_EQ(entity.GetCustomEventDescription(0x800001), nullptr);
    // An empty description reads back as null, the same as a missing entry.
    ASSERT_TRUE(entity.SetCustomEventDescription(0x800000, u""));
    EXPECT_EQ(entity.GetCustomEventDescription(0x800000), nullptr);

    EXPECT_FALSE(entity.ChangeCustomEventId(0x800000, 0x800000, nullptr));  // the same id
    EXPECT_FALSE(entity.ChangeCustomEventId(0x800005, 0x800006, nullptr));  // no such entry
    EXPECT_FALSE(entity.ChangeCustomEventId(0x800000, 0x40000001, nullptr));
    // Add starts above NextEvent, still 0x800000 after the inserts, so the second entry gets
    // 0x800001.
    ASSERT_TRUE(entity.AddCustomEvent(u"second", nullptr));
    EXPECT_FALSE(entity.ChangeCustomEventId(0x800000, 0x800001, nullptr));  // held by the second
    EXPECT_TRUE(entity.ChangeCustomEventId(0x800000, 0x900000, u"moved"));
    EXPECT_TRUE(TStringEx(entity.GetCustomEventDescription(0x900000)).Equals(u"moved"));
    // With a null text the id changes and the earlier description stays.
    EXPECT_TRUE(entity.ChangeCustomEventId(0x900000, 0x900001, nullptr));
    EXPECT_TRUE(TStringEx(entity.GetCustomEventDescription(0x900001)).Equals(u"moved"));

    // Removed without erasing: kept, marked, and streamed with the mark.
    EXPECT_TRUE(entity.RemoveCustomEvent(0x800001, false));
    EXPECT_EQ(entity.IsCustomEventDeleted(0x800001), 1);
    EXPECT_EQ(entity.IsCustomEventDeleted(0x900001), 0);
    EXPECT_EQ(entity.IsCustomEventDeleted(0x123456), 0);
    EXPECT_EQ(entity.GetCustomEventList().GetCount(), 2u);
    // Erasing removes the entry, so a second erase finds nothing and fails.
    EXPECT_TRUE(entity.RemoveCustomEvent(0x900001, true));
    EXPECT_FALSE(entity.RemoveCustomEvent(0x900001, true));
    EXPECT_EQ(entity.FindCustomEvent(0x900001), nullptr);
    ASSERT_NE(entity.FindCustomEvent(0x800001), nullptr);
    EXPECT_EQ(entity.GetCustomEventList().GetCount(), 1u);

    // The action side works alike.
    uint32_t id = 0;
    ASSERT_TRUE(entity.AddCustomAction(u"siren", &id));
    // The action id Add returned moves to another id in the action range.
    EXPECT_TRUE(entity.ChangeCustomActionId(id, 0x90000000, nullptr));
    EXPECT_TRUE(entity.RemoveCustomAction(0x90000000, false));
    EXPECT_EQ(entity.IsCustomActionDeleted(0x90000000), 1);
    // An entry kept with its deleted mark still returns its description.
    EXPECT_TRUE(TStringEx(entity.GetCustomActionDescription(0x90000000)).Equals(u"siren"));
    EXPECT_TRUE(entity.SetCustomActionDescription(0x90000000, u"horn"));
    ASSERT_NE(entity.FindCustomAction(0x90000000), nullptr);
    EXPECT_TRUE(entity.FindCustomAction(0x90000000)->Description.Equals(u"horn"));
}

TEST_F(CustomEventActionEntity, StreamsNextIdsThenListsThenTheirTimestamps) {
    const E empty(kDeviceGuid);
    EXPECT_EQ(empty.GetEntityType(), 15u);
    // With no group present, the next ids, lists and timestamps are all left out.
    EXPECT_EQ(Streamed(empty, 1), Join({LevelsBelow<TEntity>(empty, 1), Hex("0C 01")}));

    const E full = Full<E, FillCustomEventAction>();
    const Bytes events =
        Hex("06 02 00 00 00  03 01 00 80 00 0C 00 0F 08 00 00 00 44 00 6F 00 6F 00 72 00"
            "  03 02 00 80 00 0C 01 0F 06 00 00 00 4F 00 6C 00 64 00");
    const Bytes actions =
        Hex("06 01 00 00 00  03 01 00 00 80 0C 00 0F 0A 00 00 00 53 00 69 00 72 00 65 00 6E 00");
    const Bytes values = Join({Hex("03 02 00 80 00  03 01 00 00 80"), events, actions});
    // Flags 1 adds the two timestamps after the level's flag; flags 0 omits them, as the next line
    // checks.
    EXPECT_EQ(Streamed(full, 1), Join({LevelsBelow<TEntity>(full, 1), values, Hex("0C 01  07"),
                                       Ticks(Stamp(310)), Hex("07"), Ticks(Stamp(311))}));
    EXPECT_EQ(Streamed(full, 0), Join({LevelsBelow<TEntity>(full, 0), values, Hex("0C 00")}));
    ExpectTravelsWhole(full);

    E read(GUID_NULL);
    // Reading back keeps the deleted mark and the next action id.
    ASSERT_TRUE(ReadInto(read, Streamed(full, 1)));
    EXPECT_EQ(read.IsCustomEventDeleted(0x800002), 1);
    EXPECT_EQ(read.GetNextAction(), 0x80000001u);

    // Only the action group: its next id and list alone.
    E actionsOnly(kDeviceGuid);
    // Only the action group is present, so the event next id and list are both absent: each part
    // follows its own group's presence.
    actionsOnly.SetCustomActionList(full.GetCustomActionList(), 0x80000001);
    EXPECT_EQ(Streamed(actionsOnly, 0),
              Join({LevelsBelow<TEntity>(actionsOnly, 0), Hex("03 01 00 00 80"), actions, Hex("0C 00")}));
}

TEST_F(CustomEventActionEntity, MergeTable) {
    // Each row fills a group with variant n, checks it, and sets and reads its timestamp, for the
    // shared merge table to drive.
    static const TGroupCase<E> groups[] = {
        {"events", TFieldMask::kCustomEventListField,
         [](E& e, int n) {
             TCustomEventList list(0);
             list.Add(std::make_unique<TCustomEvent>(0x800010 + n, n ? u"one" : u"zero"));
             e.SetCustomEventList(list, 0x800100 + n);
         },
         [](const E& e, int n) {
             return e.GetNextEvent() == 0x800100u + n && e.GetCustomEventList().GetCount() == 1 &&
                    e.FindCustomEvent(0x800010 + n) != nullptr;
         },
         [](E& e, TDateTime t) { e.SetEventTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetEventTimestamp(); }},
        {"actions", TFieldMask::kCustomActionListField,
         [](E& e, int n) {
             TCustomActionList list(0);
             list.Add(std::make_unique<TCustomAction>(0x80000010 + n, n ? u"one" : u"zero"));
             e.SetCustomActionList(list, 0x80000100 + n);
         },
         [](const E& e, int n) {
             return e.GetNextAction() == 0x80000100u + n && e.GetCustomActionList().GetCount() == 1 &&
                    e.FindCustomAction(0x80000010 + n) != nullptr;
         },
         [](E& e, TDateTime t) { e.SetActionTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetActionTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);

    // A source of another class gives the base's answer and leaves the lists alone.
    E entity = Full<E, FillCustomEventAction>();
    TEntity other(kDeviceGuid);
    other.SetName(u"x");
    // CopyFrom from a plain TEntity succeeds on the base level, while the lists keep their two
    // entries.
    EXPECT_TRUE(entity.CopyFrom(other, false));
    EXPECT_EQ(entity.GetCustomEventList().GetCount(), 2u);
}
