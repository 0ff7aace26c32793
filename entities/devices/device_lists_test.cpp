// The lists a device carries: Event2Action with its action lists, and the attached entities.
#include <gtest/gtest.h>

#include <memory>

#include "core/streamable_test_support.h"
#include "entities/devices/attach_entity_list.h"
#include "entities/devices/event2action_list.h"

using namespace streamable_test;

namespace {

// Every record gets kGuidB and the note "n", so a record built by a separate call with the same
// arguments is found by RemoveAction below.
TEventActionRecord Action(uint32_t id, int32_t value) {
    return TEventActionRecord(id, kGuidB, value, u"n");
}

// Collects the event ids in list order, so the comparisons check order as well as content.
std::vector<uint32_t> IdsOf(const TActionList& actions) {
    std::vector<uint32_t> ids;
    for (const auto& action : actions.GetItems()) ids.push_back(action->GetEventId());
    return ids;
}

}  // namespace

TEST(Event2ActionList, EntriesAreFoundByEventAndAppendedAtTheEnd) {
    TEvent2ActionList list;
    TActionList actions;
    actions.AddAction(1, kGuidA, 0, nullptr);
    actions.AddAction(Action(2, 5));
    // SetEventActions creates the first entry; AddEventAction then appends the second entry at
    // index 1.
    EXPECT_TRUE(list.SetEventActions(0x40000010, actions));
    list.AddEventAction(0x40000020, Action(3, 0));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[1].EventID, 0x40000020u);

    // A second call for the same event replaces its actions and adds no entry.
    TActionList one;
    one.AddAction(Action(9, 0));
    list.SetEventActions(0x40000010, one);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(IdsOf(list[0].Actions), std::vector<uint32_t>{9});

    TActionList out;
    // out is filled first, to show that a hit overwrites it instead of appending and a miss
    // empties it.
    out.AddAction(Action(77, 0));
    EXPECT_TRUE(list.GetEventActions(0x40000020, out));
    EXPECT_EQ(IdsOf(out), std::vector<uint32_t>{3});
    EXPECT_FALSE(list.GetEventActions(0x40000099, out));
    EXPECT_EQ(out.GetCount(), 0u);
    // The entry's own list as out: nothing changes.
    EXPECT_TRUE(list.GetEventActions(0x40000010, list.FindEvent(0x40000010)->Actions));
    EXPECT_EQ(IdsOf(list[0].Actions), std::vector<uint32_t>{9});
    list.SetEventActions(0x40000010, list.FindEvent(0x40000010)->Actions);
    EXPECT_EQ(IdsOf(list[0].Actions), std::vector<uint32_t>{9});

    EXPECT_TRUE(list.ChangeEventId(0x40000010, 0x40000030));
    // After the rename the old id is gone, so a second rename from it fails.
    EXPECT_FALSE(list.ChangeEventId(0x40000010, 0x40000031));
    EXPECT_EQ(list.FindEvent(0x40000010), nullptr);
    EXPECT_TRUE(list.RemoveEvent(0x40000030));
    // Only the first matching entry is erased; once it is gone, the next call finds nothing.
    EXPECT_FALSE(list.RemoveEvent(0x40000030));
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(Event2ActionList, ActionIdsAreRemovedAndReplacedInEveryEntry) {
    TEvent2ActionList list;
    list.AddEventAction(0x40000001, Action(5, 1));
    list.AddEventAction(0x40000001, Action(6, 2));
    // Action 5 sits in both entries, so ReplaceActionId and RemoveActionsById must reach each
    // entry, not just the first.
    list.AddEventAction(0x40000002, Action(5, 3));
    EXPECT_FALSE(list.ReplaceActionId(99, 100));
    EXPECT_TRUE(list.ReplaceActionId(5, 50));
    // The replaced id keeps its place ahead of 6.
    EXPECT_EQ(IdsOf(list[0].Actions), (std::vector<uint32_t>{50, 6}));
    EXPECT_EQ(IdsOf(list[1].Actions), std::vector<uint32_t>{50});
    EXPECT_TRUE(list.RemoveActionsById(50));
    EXPECT_FALSE(list.RemoveActionsById(50));
    EXPECT_EQ(IdsOf(list[0].Actions), std::vector<uint32_t>{6});
    // Removing its last action leaves the entry in place with zero actions.
    EXPECT_EQ(list[1].Actions.GetCount(), 0u);

    TActionList actions;
    actions.AddAction(Action(1, 1));
    actions.AddAction(Action(1, 2));
    TEventActionRecord second = Action(1, 2);
    // Both records share id 1, but only the one equal to value 2 goes; the value-1 record stays at
    // index 0.
    EXPECT_TRUE(actions.RemoveAction(second));
    EXPECT_FALSE(actions.RemoveAction(second));
    EXPECT_EQ(actions[0].GetValue(), 1);
    // A fresh item carries the list's kDefaultItemId.
    EXPECT_EQ(actions.CreateItem()->GetEventId(), TActionList::kDefaultItemId);
}

TEST(Event2ActionList, CopiesAreIndependent) {
    auto source = std::make_unique<TEvent2ActionList>();
    source->AddEventAction(0x40000001, Action(5, 1));
    TEvent2ActionList copy(*source);
    TEvent2ActionList assigned;
    assigned.AddEventAction(0x40000009, Action(1, 1));
    // Assignment drops the earlier 0x40000009 entry and takes a copy of the source.
    assigned = *source;
    // The source is destroyed before the checks, so neither list may share entries with it.
    source.reset();
    for (const TEvent2ActionList* list : {&copy, &assigned}) {
        ASSERT_EQ(list->GetCount(), 1u);
        EXPECT_EQ((*list)[0].EventID, 0x40000001u);
        EXPECT_EQ((*list)[0].Actions[0].GetValue(), 1);
    }
}

TEST(Event2ActionList, ReadingReplacesTheList) {
    TEvent2ActionList list;
    list.AddEventAction(0x40000001, Action(5, 1));
    // A zero count read into a non-empty list leaves it empty.
    EXPECT_TRUE(ReadInto(list, Hex("06 00 00 00 00")));
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(AttachEntityList, AddKeepsOneReferencePerGuid) {
    TAttachEntityList list;
    EXPECT_TRUE(list.Add(3, kGuidA, false));
    EXPECT_TRUE(list.Add(4, kGuidB, false));
    // Listed already, under any type.
    EXPECT_FALSE(list.Add(9, kGuidA, false));
    EXPECT_FALSE(list.Add(3, GUID_NULL, false));
    // With replaceType the references of that type go first, even when the GUID is then refused.
    EXPECT_FALSE(list.Add(3, GUID_NULL, true));
    // Find answers GetCount() when the GUID is absent; kGuidA went with the type-3 references.
    EXPECT_EQ(list.Find(kGuidA), list.GetCount());
    // kGuidB, the only type-4 reference, is removed before kGuidC is added, which leaves one
    // entry.
    EXPECT_TRUE(list.Add(4, kGuidC, true));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].Guid, kGuidC);
    EXPECT_TRUE(list.Add(4, kGuidA, false));
    EXPECT_TRUE(list.Add(5, kGuidB, false));

    // out starts as kGuidB and receives the first type-4 GUID, kGuidC, which was added before
    // kGuidA.
    TGuid out(kGuidB);
    EXPECT_TRUE(list.GetGuidOfType(4, out));
    EXPECT_EQ(out, kGuidC);
    EXPECT_FALSE(list.GetGuidOfType(8, out));
    // A miss resets out to the null GUID.
    EXPECT_TRUE(out.IsNull());

    TGuidList guids;
    guids.Add(kGuidA);
    // Answers the number of type-4 references, 2, not how many GUIDs were added.
    EXPECT_EQ(list.EnumGuidsOfType(4, guids), 2u);
    EXPECT_EQ(guids.GetCount(), 2u);  // kGuidA was offered but is there already
    // GetGuids lists all three references: kGuidC, kGuidA and kGuidB.
    EXPECT_EQ(list.GetGuids().GetCount(), 3u);

    EXPECT_EQ(list.Find(kGuidA), 1u);
    EXPECT_TRUE(list.Remove(kGuidA));
    EXPECT_FALSE(list.Remove(kGuidA));
    // RemoveType drops kGuidC, the last type-4 reference, and leaves kGuidB with type 5.
    EXPECT_TRUE(list.RemoveType(4));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].Type, 5u);

    TAttachEntityList other;
    other.Add(1, kGuidB, false);
    other.Add(2, kGuidC, false);
    // kGuidB is already listed and is skipped; kGuidC comes in with type 2 at index 1.
    EXPECT_TRUE(list.AddAll(other));
    // Adding the list to itself adds nothing, yet AddAll still answers true.
    EXPECT_TRUE(list.AddAll(list));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[1].Type, 2u);
}

TEST(AttachEntityList, StreamsTypeAsAnEntityType) {
    TAttachEntityList list;
    list.Add(0x11, kGuidA, false);
    const Bytes expected = Join({Hex("06 01 00 00 00  0D 11 00 00 00  08"), GuidBytes(kGuidA)});
    EXPECT_EQ(Streamed(list, 1), expected);
    TAttachEntityList read;
    read.Add(1, kGuidB, false);
    // Reading replaces the kGuidB entry that was there before.
    EXPECT_TRUE(ReadInto(read, expected));
    ASSERT_EQ(read.GetCount(), 1u);
    EXPECT_EQ(read[0].Type, 0x11u);
    EXPECT_EQ(read[0].Guid, kGuidA);
}
