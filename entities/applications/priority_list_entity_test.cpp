/*
 * Checks TPriorityListEntity through fixed byte streams and its public calls. AddEntry and
 * SetPriorityList keep entries sorted, while a read leaves them in stream order. Reads replace the
 * entries, or wipe them when the list part is unreadable. CopyFrom and Reconcile merge the whole
 * list by ListVersion, and GetUtcNowAsOleDate must keep rising under a faked clock. Small helpers
 * build lists with known priorities and versions, and several tests share the golden list part.
 */
#include "entities/applications/priority_list_entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity_factory.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "platform/kernel/system_time.h"

using namespace streamable_test;

namespace {

// An OLE DATE counts days, so one second is 1/86400 of a day; the stamp tests use it as the width
// of one clock second.
constexpr double kOneSecond = 1.0 / 86400;

// FILETIME holds the 64-bit tick count as two 32-bit halves, low word first, so the value is split
// by truncation and by a 32-bit shift.
FILETIME FileTimeOf(int64_t ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// 2014-01-01 00:00:00 UTC, as FILETIME ticks and as an OLE DATE.
constexpr int64_t k2014Ticks = 130330080000000000;
constexpr double k2014Ole = 41640.0;

// The names of the entries in list order, joined by spaces.
std::string Names(const TPriorityListEntity& list) {
    // Entries appear in the order GetPriorityList returns them, so a test can tell the sorted
    // order from the stream order.
    std::string out;
    for (const TPriorityEntry& entry : list.GetPriorityList()) {
        if (!out.empty()) out += ' ';
        // Each wide character is narrowed to char, which keeps the ASCII names these tests use
        // readable; a null Name adds nothing.
        for (const WCHAR* p = entry.Name; p && *p; ++p) out += static_cast<char>(*p);
    }
    return out;
}

// A list of one entry per name, the nth with priority n.
TPriorityListEntity ListOf(std::initializer_list<const WCHAR*> names, double version) {
    // Priorities count up from 0 in the order of the names, so the first name is the primary.
    // Every entry shares port 7999 and connection type 0, and SetListVersion marks the list's
    // group present.
    TPriorityListEntity list(kGuidA);
    uint32_t priority = 0;
    for (const WCHAR* name : names) list.AddEntry(name, u"host", 7999, 0, priority++);
    list.SetListVersion(version);
    return list;
}

// The two-entry list of the golden vectors: the primary "P" and "S", added in the other order.
TPriorityListEntity TwoEntryList() {
    TPriorityListEntity list(kGuidA);
    // "S" is added before "P", but AddEntry sorts after each call, so "P" (priority 0) ends up
    // first, as the golden bytes expect.
    list.AddEntry(u"S", u"h2", 8000, 0, 1);
    list.AddEntry(u"P", u"h1", 7999, 1, 0);
    list.SetListVersion(41000.5);
    return list;
}

// Appended after the base part in every golden stream of TwoEntryList; the clearing and
// hostile-count tests compare against parts of it.
const Bytes kTwoEntryListPart =
    Hex("07 00 00 00 00 10 05 E4 40 "  // ListVersion 41000.5
        "06 02 00 00 00 "              // two entries
        "0F 02 00 00 00 50 00  0F 04 00 00 00 68 00 31 00  03 3F 1F 00 00  03 01 00 00 00  03 00 00 00 00 "
        "0F 02 00 00 00 53 00  0F 04 00 00 00 68 00 32 00  03 40 1F 00 00  03 00 00 00 00  03 01 00 00 00");

class PriorityList : public ::testing::Test {
protected:
    // Registering once per suite lets TEntityFactory create and clone a priority list from its
    // class id.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

// Priority 0xFFFFFFFF sorts last, so the order compares priorities as unsigned values. The group
// is absent on a new list and becomes present with the first AddEntry.
TEST_F(PriorityList, EntriesAreKeptInAscendingPriority) {
    TPriorityListEntity list(kGuidA);
    EXPECT_FALSE(list.GetFieldMask().HasPriorityListField());
    list.AddEntry(u"two", u"h", 1, 0, 2);
    list.AddEntry(u"zero", u"h", 1, 0, 0);
    list.AddEntry(u"last", u"h", 1, 0, 0xFFFFFFFF);
    list.AddEntry(u"one", u"h", 1, 0, 1);
    EXPECT_TRUE(list.GetFieldMask().HasPriorityListField());
    EXPECT_EQ(Names(list), "zero one two last");

    // Three default entries; only Name and Priority are set, so Port keeps the entry's default,
    // which is checked below.
    TPriorityEntryList source(3);
    source[0].Name = u"b";
    source[0].Priority = 2;
    source[1].Name = u"c";
    source[1].Priority = 0;
    source[2].Name = u"a";
    source[2].Priority = 1;
    TPriorityListEntity other(kGuidB);
    EXPECT_TRUE(other.SetPriorityList(source));
    EXPECT_EQ(Names(other), "c a b");
    EXPECT_TRUE(source[0].Name.Equals(u"b"));  // the source is copied, not reordered
    EXPECT_EQ(other.GetPriorityList()[0].Port, TPriorityEntry::kDefaultPort);

    // Replacing with the list's own entries keeps them.
    other.SetPriorityList(other.GetPriorityList());
    EXPECT_EQ(Names(other), "c a b");
}

// No setter has run, so the group is absent and the expected bytes end with the base part; no list
// part follows.
TEST_F(PriorityList, NewListStreamsOnlyTheBasePart) {
    TPriorityListEntity list(kGuidA);
    EXPECT_EQ(list.GetClassId(), kClassPriorityListEntity);
    EXPECT_EQ(list.GetEntityType(), 19u);
    EXPECT_EQ(list.GetListVersion(), 0.0);
    EXPECT_EQ(Streamed(list, 0),
              Join({Hex("0C 00 01 20 01 00 01 00 01 00 08"), GuidBytes(kGuidA), Hex("0D 13 00 00 00")}));
}

TEST_F(PriorityList, TwoEntryListGoldenStream) {
    const TPriorityListEntity list = TwoEntryList();
    const Bytes base0 =
        Join({Hex("0C 00 01 20 01 00 01 01 01 00 08"), GuidBytes(kGuidA), Hex("0D 13 00 00 00")});
    EXPECT_EQ(Streamed(list, 0), Join({base0, kTwoEntryListPart}));
    // With timestamps: the list has none and no flag of its own, so only the base flag changes.
    Bytes base1 = base0;
    // Flags value 1 changes only this one byte of the base part. The list part that follows is
    // identical, because the list has no timestamps.
    base1[1] = 0x01;
    EXPECT_EQ(Streamed(list, 1), Join({base1, kTwoEntryListPart}));
    // Marshalled puts a header in front of the same body that Streamed gives.
    EXPECT_EQ(Marshalled(list, 0), Join({Hex("4F 01 02 00 03 19 00 00 00"), base0, kTwoEntryListPart}));
}

// The marshalled form carries the class, so the factory builds a priority list rather than a plain
// entity. A clone must stream to the same bytes as the list it was made from.
TEST_F(PriorityList, ReadsBackThroughTheEntityFactory) {
    auto bytes = StreamOf(Marshalled(TwoEntryList(), 0));
    std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(*bytes);
    ASSERT_NE(read, nullptr);
    const TPriorityListEntity* list = EntityCast<TPriorityListEntity>(*read);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetGuid(), kGuidA);
    EXPECT_EQ(list->GetListVersion(), 41000.5);
    EXPECT_EQ(Names(*list), "P S");
    const TPriorityEntry& primary = list->GetPriorityList()[0];
    EXPECT_TRUE(primary.IP.Equals(u"h1"));
    EXPECT_EQ(primary.Port, 7999u);
    EXPECT_EQ(primary.ConnectionType, 1u);

    std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(*list);
    ASSERT_NE(EntityCast<TPriorityListEntity>(*clone), nullptr);
    EXPECT_EQ(Streamed(*clone, 0), Streamed(*list, 0));
}

// The target starts with three entries and version 5. The read replaces the entries rather than
// appending, so a second read still leaves two.
TEST_F(PriorityList, ReadingReplacesTheEntriesHeld) {
    TPriorityListEntity list = ListOf({u"old1", u"old2", u"old3"}, 5.0);
    EXPECT_TRUE(ReadInto(list, Streamed(TwoEntryList(), 0)));
    EXPECT_EQ(Names(list), "P S");
    EXPECT_EQ(list.GetListVersion(), 41000.5);
    // Read twice, still two entries.
    EXPECT_TRUE(ReadInto(list, Streamed(TwoEntryList(), 0)));
    EXPECT_EQ(list.GetPriorityList().size(), 2u);
}

// The entries are written out of priority order. The read keeps them as streamed, but the next
// AddEntry sorts the whole list, so "c" with priority 3 lands between "a" and "b".
TEST_F(PriorityList, ReadKeepsTheStreamOrderUntilTheNextChange) {
    const Bytes base = Join({Hex("0C 00 01 00 01 00 01 01 01 00 08"), GuidBytes(kGuidA)});
    const Bytes outOfOrder =
        Join({base, Hex("07 00 00 00 00 00 00 F0 3F  06 02 00 00 00"),
              Hex("0F 02 00 00 00 62 00  0F 00 00 00 00  03 00 00 00 00  03 00 00 00 00  03 05 00 00 00"),
              Hex("0F 02 00 00 00 61 00  0F 00 00 00 00  03 00 00 00 00  03 00 00 00 00  03 02 00 00 00")});
    TPriorityListEntity list(GUID_NULL);
    EXPECT_TRUE(ReadInto(list, outOfOrder));
    EXPECT_EQ(list.GetListVersion(), 1.0);
    EXPECT_EQ(Names(list), "b a");
    list.AddEntry(u"c", u"", 0, 0, 3);
    EXPECT_EQ(Names(list), "a c b");
}

TEST_F(PriorityList, UnreadableListPartLeavesNoEntries) {
    const Bytes full = Marshalled(TwoEntryList(), 0);
    // Every prefix of the marshalled stream, including the empty one, must make ReadEntity return
    // null rather than a partly read entity.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto bytes = StreamOf(Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut)));
        EXPECT_EQ(TEntityFactory::ReadEntity(*bytes), nullptr);
    }

    // A count far beyond the bytes present fails at the first missing entry.
    const Bytes body = Streamed(TwoEntryList(), 0);
    // Cuts the list part off the body. The base part left still marks the group present, so
    // StreamList goes on to read the version and the huge count appended next.
    Bytes hostile(body.begin(), body.end() - static_cast<ptrdiff_t>(kTwoEntryListPart.size()));
    hostile = Join({hostile, Hex("07 00 00 00 00 00 00 F0 3F  06 FF FF FF 7F")});
    TPriorityListEntity list = ListOf({u"kept?"}, 2.0);
    auto bytes = StreamOf(hostile);
    TTypedStream stream(*bytes);
    EXPECT_THROW(list.Stream(stream, false, 0), TVexaException);
    // The list held "kept?" before the failed read. The header's rule holds: an unreadable list
    // part leaves no entries behind.
    EXPECT_TRUE(list.GetPriorityList().empty());
}

TEST_F(PriorityList, ClearingKeepsTheGroupAndTheVersion) {
    TPriorityListEntity list = TwoEntryList();
    list.ClearPriorityList();
    EXPECT_TRUE(list.GetPriorityList().empty());
    EXPECT_TRUE(list.GetFieldMask().HasPriorityListField());
    EXPECT_EQ(list.GetListVersion(), 41000.5);
    const Bytes streamed = Streamed(list, 0);
    // The last 14 bytes are the 9-byte version element and the 5-byte count element. The group is
    // still streamed, now with a count of zero.
    EXPECT_EQ(Bytes(streamed.end() - 14, streamed.end()), Hex("07 00 00 00 00 10 05 E4 40  06 00 00 00 00"));
}

TEST_F(PriorityList, CastsAnswerTheListAndItsBase) {
    TPriorityListEntity list(kGuidA);
    for (uint32_t id : {kClassPriorityListEntity, kClassEntity}) {
        void* out = nullptr;
        EXPECT_TRUE(list.CastTo(id, &out));
        EXPECT_EQ(out, &list);
    }
    void* out = &list;
    // A class outside the chain answers false and sets out to null, even though out held a pointer
    // before the call.
    EXPECT_FALSE(list.CastTo(kClassDeviceEntity, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(PriorityList, ReconcileByListVersion) {
    struct Case {
        const char* name;
        double mine, theirs;
        uint32_t result;
        const char* myEntriesAfter;
        double myVersionAfter;
        bool replied;
    };
    // Both lists share GUID and class, and only ListVersion decides: the newer side's entries win
    // whole. Equal versions change nothing, even though the entries differ.
    const Case cases[] = {
        {"other newer: this takes its list", 10, 20, kReconcileNothing, "t1 t2", 20, false},
        {"other older: reply gets this list", 20, 10, kReconcileReply, "m1", 20, true},
        {"equal versions, other entries: nothing", 10, 10, kReconcileNothing, "m1", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPriorityListEntity mine = ListOf({u"m1"}, c.mine);
        const TPriorityListEntity theirs = ListOf({u"t1", u"t2"}, c.theirs);
        TPriorityListEntity reply(kGuidA);
        EXPECT_EQ(mine.Reconcile(theirs, reply), c.result);
        EXPECT_EQ(Names(mine), c.myEntriesAfter);
        EXPECT_EQ(mine.GetListVersion(), c.myVersionAfter);
        EXPECT_EQ(reply.GetFieldMask().HasPriorityListField(), c.replied);
        if (c.replied) {
            EXPECT_EQ(Names(reply), "m1");
            EXPECT_EQ(reply.GetListVersion(), c.mine);
        }
    }
}

// Base fields and list are merged separately, and the result is kReconcileReply if either part
// replies. Here the Name stamped at 5 beats the one stamped at 1, so the base part replies. The
// list at version 20 beats 10, so mine takes "t1" and reply gets no list.
TEST_F(PriorityList, ReconcileKeepsTheBaseResultAndSkipsWhatIsNotAList) {
    // The base part has a newer Name here while the list is older: both results count.
    TPriorityListEntity mine = ListOf({u"m1"}, 10);
    mine.SetName(u"mine");
    mine.SetNameTimestamp(At(5));
    TPriorityListEntity theirs = ListOf({u"t1"}, 20);
    theirs.SetName(u"theirs");
    theirs.SetNameTimestamp(At(1));
    TPriorityListEntity reply(kGuidA);
    EXPECT_EQ(mine.Reconcile(theirs, reply), kReconcileReply);
    EXPECT_EQ(Names(mine), "t1");
    EXPECT_FALSE(reply.GetFieldMask().HasPriorityListField());

    // Other without the group, or not a list: the list part is not looked at.
    TPriorityListEntity absent(kGuidA);
    absent.SetListVersion(99);
    // Clearing the flag after SetListVersion leaves version 99 in place, so any change to the list
    // part would have to come from reading that version despite the absent group.
    absent.GetFieldMask().SetPriorityListField(false);
    TEntity plain(kGuidA);
    const TEntity* others[] = {&absent, &plain};
    for (const TEntity* other : others) {
        TPriorityListEntity list = ListOf({u"m1"}, 10);
        TPriorityListEntity r(kGuidA);
        EXPECT_EQ(list.Reconcile(*other, r), kReconcileNothing);
        EXPECT_EQ(list.GetListVersion(), 10);
        EXPECT_FALSE(r.GetFieldMask().HasPriorityListField());
    }

    // A reply that is not a list receives nothing from the list part.
    TPriorityListEntity newer = ListOf({u"m1"}, 30);
    TEntity plainReply(kGuidA);
    // Version 30 beats 10, which would send this list as a reply, but reply is a plain TEntity, so
    // nothing is sent and the result stays kReconcileNothing.
    EXPECT_EQ(newer.Reconcile(ListOf({u"t1"}, 10), plainReply), kReconcileNothing);
}

TEST_F(PriorityList, CopyFromReplacesTheListWithItsVersion) {
    TPriorityListEntity list = ListOf({u"a", u"b", u"c"}, 3);
    const TPriorityListEntity src = TwoEntryList();
    EXPECT_TRUE(list.CopyFrom(src, false));
    EXPECT_EQ(Names(list), "P S");
    EXPECT_EQ(list.GetListVersion(), 41000.5);

    // A source without the group, or of another class, leaves the list alone.
    TPriorityListEntity empty(kGuidB);
    // A new list has no group, so only the base merge runs and the entries copied from
    // TwoEntryList stay.
    EXPECT_TRUE(list.CopyFrom(empty, false));
    TEntity plain(kGuidB);
    plain.SetName(u"n");
    EXPECT_TRUE(list.CopyFrom(plain, false));
    EXPECT_EQ(Names(list), "P S");
    EXPECT_EQ(list.GetListVersion(), 41000.5);
    // The plain entity's Name still arrives through the base part, while its list part is skipped.
    EXPECT_TRUE(list.GetName().Equals(u"n"));
}

// GetUtcNowAsOleDate never returns a value at or below one it returned before in this process. The
// clock is therefore set beyond every stamp the other tests can have produced, so this reading
// comes from the clock alone.
TEST_F(PriorityList, StampFollowsTheClock) {
    // Later than every other clock value or version in these tests, so the stamps before it cannot lift it.
    test_clock::FakeSystemTime clock(FileTimeOf(189025920000000000));  // 2200-01-01 00:00:00 UTC
    const double now = TPriorityListEntity::GetUtcNowAsOleDate();
    EXPECT_GE(now, 109575.0);
    // The stamp must fall in the one-second window that starts at the faked clock's whole second.
    EXPECT_LT(now, 109575.0 + kOneSecond);
}

// The faked clock stands still, so the second call can only be larger through the step-up by the
// smallest representable amount.
TEST_F(PriorityList, StampsInOneClockTickStillOrderLaterChangesAfter) {
    test_clock::FakeSystemTime clock(FileTimeOf(k2014Ticks));
    const double first = TPriorityListEntity::GetUtcNowAsOleDate();
    const double second = TPriorityListEntity::GetUtcNowAsOleDate();
    EXPECT_GT(second, first);

    // A list stamped in this very second elsewhere, then changed here in the same second: the change
    // must win against the copy it replaced.
    const TPriorityListEntity received = ListOf({u"a"}, k2014Ole);
    TPriorityListEntity edited = received;
    edited.AddEntry(u"b", u"host", 7999, 0, 1);
    TPriorityListEntity held(kGuidA);
    // With bStampNow the new version must exceed src's version and the current clock second, which
    // are equal here, so held ends above k2014Ole.
    EXPECT_TRUE(held.CopyFrom(edited, true));
    EXPECT_GT(held.GetListVersion(), k2014Ole);
    EXPECT_EQ(edited.GetListVersion(), k2014Ole);  // the source is not written

    TPriorityListEntity peer = received;
    TPriorityListEntity reply(kGuidA);
    // Peer still holds the version that held replaced, so peer takes held's two entries and has
    // nothing to send back.
    EXPECT_EQ(peer.Reconcile(held, reply), kReconcileNothing);
    EXPECT_EQ(Names(peer), "a b");

    // A version ahead of the clock is still superseded by a new stamp.
    TPriorityListEntity ahead = ListOf({u"x"}, 80000.0);
    const double before = ahead.GetListVersion();
    // The version 80000.0 lies beyond the faked 2014 clock, yet the new stamp must still exceed
    // it. Copying the list onto itself keeps its single entry.
    EXPECT_TRUE(ahead.CopyFrom(ahead, true));
    EXPECT_GT(ahead.GetListVersion(), before);
    EXPECT_EQ(Names(ahead), "x");
}
