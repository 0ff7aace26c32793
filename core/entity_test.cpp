/*
 * Tests TEntity's header groups: golden byte streams with and without timestamps, reading them
 * back, the timestamp flag byte, CopyFrom merging and stamping, Reconcile's per-group timestamp
 * rule, mask clearing, copies, casts and HeaderEquals. GroupCase and TimingCase tables run every
 * header group through every timing case using only the public setters and getters.
 */
#include "core/entity.h"

#include <gtest/gtest.h>

#include "core/streamable_test_support.h"
#include "platform/kernel/system_time.h"

using namespace streamable_test;

namespace {

// Every header group present, with distinct timestamps.
void Fill(TEntity& e) {
    // Timestamps 1 to 6 differ per group, so the golden vector can show the order in which
    // timestamps are written.
    e.SetName(u"ab");
    e.SetDescription(u"desc");
    e.SetParentGuid(kGuidB);
    e.SetRemoteGuid(kGuidC);
    e.SetApplicationGuid(kGuidA);
    e.SetIsRunning(1);
    e.SetNameTimestamp(At(1));
    e.SetDescriptionTimestamp(At(2));
    e.SetParentGuidTimestamp(At(3));
    e.SetApplicationGuidTimestamp(At(4));
    e.SetRemoteGuidTimestamp(At(5));
    e.SetIsRunningTimestamp(At(6));
}

}  // namespace

TEST(Entity, NewEntityStreamsOnlyFlagMaskAndGuid) {
    TEntity e(kGuidA);
    EXPECT_EQ(e.GetEntityType(), kEntityTypeNone);
    // A new entity with no type gets kEntityTypeNone, and nothing follows its GUID in the stream.
    EXPECT_EQ(Streamed(e, 0), Join({Hex("0C 00 01 00 01 00 01 00 01 00 08"), GuidBytes(kGuidA)}));
}

TEST(Entity, NameWithTimestampStreamsAsTheGoldenVector) {
    TEntity e(kGuidA);
    e.SetName(u"ab");
    // Each byte of the ticks is distinct, so the expected bytes show them written low byte first.
    e.SetNameTimestamp(At(0x0102030405060708));
    EXPECT_EQ(Streamed(e, 1), Join({Hex("0C 01 01 01 01 00 01 00 01 00 08"), GuidBytes(kGuidA),
                                    Hex("0F 04 00 00 00 61 00 62 00 07 08 07 06 05 04 03 02 01")}));
}

TEST(Entity, FullHeaderStreamsInGroupOrderAndReadsBack) {
    TEntity e(kGuidA, 6);
    Fill(e);
    // Groups are written in a fixed order unrelated to the setter calls: type 6, IsRunning 1,
    // RemoteGuid C, ParentGuid B, ApplicationGuid A, Description, Name. Their timestamps follow in
    // the same order without the type, which is why the ticks run 6, 5, 3, 4, 2, 1.
    const Bytes expected = Join({Hex("0C 01 01 2F 01 03 01 00 01 00 08"),
                                 GuidBytes(kGuidA),
                                 Hex("0D 06 00 00 00"),
                                 Hex("06 01 00 00 00"),
                                 Hex("08"),
                                 GuidBytes(kGuidC),
                                 Hex("08"),
                                 GuidBytes(kGuidB),
                                 Hex("08"),
                                 GuidBytes(kGuidA),
                                 Hex("0F 08 00 00 00 64 00 65 00 73 00 63 00"),
                                 Hex("0F 04 00 00 00 61 00 62 00"),
                                 Hex("07"),
                                 Ticks(6),
                                 Hex("07"),
                                 Ticks(5),
                                 Hex("07"),
                                 Ticks(3),
                                 Hex("07"),
                                 Ticks(4),
                                 Hex("07"),
                                 Ticks(2),
                                 Hex("07"),
                                 Ticks(1)});
    EXPECT_EQ(Streamed(e, 1), expected);

    TEntity read(GUID_NULL);
    EXPECT_TRUE(ReadInto(read, expected));
    EXPECT_TRUE(read.HeaderEquals(e));
    EXPECT_EQ(read.GetFieldMask().GetValue(), e.GetFieldMask().GetValue());

    // Without the flag the timestamps stay home.
    TEntity plain(GUID_NULL);
    // Flags 0 writes no timestamps, so the read entity keeps default ones.
    EXPECT_TRUE(ReadInto(plain, Streamed(e, 0)));
    EXPECT_TRUE(plain.GetName().Equals(e.GetName()));
    EXPECT_EQ(plain.GetIsRunningTimestamp(), TDateTime());
}

// Timestamps follow the flag byte 1 only: a peer's 2 means none, as a 0 does.
TEST(Entity, OnlyAFlagByteOfOneAnnouncesTimestamps) {
    const struct {
        const char* flagByte;
        bool withTimestamps;
    } cases[] = {{"00", false}, {"01", true}, {"02", false}, {"FF", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flagByte);
        Bytes payload = Join({Hex(std::string("0C ") + c.flagByte + " 01 01 01 00 01 00 01 00 08"),
                              GuidBytes(kGuidA), Hex("0F 04 00 00 00 61 00 62 00")});
        if (c.withTimestamps) payload = Join({payload, Hex("07"), Ticks(77)});
        TEntity read(GUID_NULL);
        EXPECT_TRUE(ReadInto(read, payload));
        EXPECT_TRUE(read.GetName().Equals(u"ab"));
        EXPECT_EQ(read.GetNameTimestamp().ticks, c.withTimestamps ? 77 : 0);
    }
    // Our writers send 1 for a low byte of exactly 1, else 0.
    TEntity e(kGuidA);
    // The second byte is the flag byte: 0x101 has low byte 1 and sends 1, while 2 sends 0.
    EXPECT_EQ(Streamed(e, 0x101)[1], 0x01);
    EXPECT_EQ(Streamed(e, 2)[1], 0x00);
}

TEST(Entity, TypeIsPresentUnlessNone) {
    EXPECT_TRUE(TEntity(kGuidA, 6).GetFieldMask().HasEntityType());
    // An explicit kEntityTypeNone behaves like omitting the type.
    EXPECT_FALSE(TEntity(kGuidA, kEntityTypeNone).GetFieldMask().HasEntityType());
    EXPECT_FALSE(TEntity(kGuidA).GetFieldMask().HasEntityType());
}

TEST(Entity, CopyFromMergesPresentGroupsWithTheirTimestamps) {
    TEntity src(kGuidA, 6);
    src.SetName(u"n");
    src.SetNameTimestamp(At(7));
    TEntity dst(kGuidB);
    dst.SetDescription(u"keep");
    dst.SetDescriptionTimestamp(At(9));

    // CopyFrom keeps dst's GUID, takes src's type and its present groups with their timestamps,
    // and leaves dst's groups that are absent in src untouched.
    EXPECT_TRUE(dst.CopyFrom(src, false));
    EXPECT_EQ(dst.GetGuid(), kGuidB);
    EXPECT_EQ(dst.GetEntityType(), 6u);
    EXPECT_TRUE(dst.GetFieldMask().HasName());
    EXPECT_TRUE(dst.GetName().Equals(u"n"));
    EXPECT_EQ(dst.GetNameTimestamp().ticks, 7);
    EXPECT_TRUE(dst.GetDescription().Equals(u"keep"));
    EXPECT_EQ(dst.GetDescriptionTimestamp().ticks, 9);
}

TEST(Entity, CopyOfTypeNoneLeavesTheTypeAbsent) {
    TEntity src(kGuidA);
    // The type bit is forced on while the type is None; the copy must still end with no type and
    // no bit.
    src.GetFieldMask().SetEntityType(true);
    TEntity dst(kGuidB, 6);
    dst.CopyFrom(src, false);
    EXPECT_EQ(dst.GetEntityType(), kEntityTypeNone);
    EXPECT_FALSE(dst.GetFieldMask().HasEntityType());
}

TEST(Entity, CopyFromStampingNowStampsTheCopyAndNeverItsSource) {
    const int64_t nowTicks = 130604389499160000;  // a whole millisecond
    // The ticks are split into their low and high 32 bits to set the fake clock.
    test_clock::FakeSystemTime clock({static_cast<DWORD>(nowTicks), static_cast<DWORD>(nowTicks >> 32)});

    TEntity src(kGuidA);
    Fill(src);
    const TEntity before(src);
    TEntity dst(kGuidB);
    dst.CopyFrom(src, true);

    EXPECT_EQ(dst.GetNameTimestamp().ticks, nowTicks);
    EXPECT_EQ(dst.GetIsRunningTimestamp().ticks, nowTicks);
    EXPECT_EQ(dst.GetRemoteGuidTimestamp().ticks, nowTicks);
    // Stamping applies to the copy only; src's values and timestamps are unchanged.
    EXPECT_TRUE(src.HeaderEquals(before));
}

namespace {

// One header group, driven through the public interface: value 1 or 2, and its timestamp.
struct GroupCase {
    // Adapts one header group to a common shape so a single loop covers all six. The which
    // argument, 1 or 2, selects distinct values from GuidFor and TextFor.
    const char* name;
    uint32_t bit;
    void (*set)(TEntity&, int which);
    bool (*holds)(const TEntity&, int which);
    void (*stamp)(TEntity&, int64_t ticks);
    int64_t (*ticks)(const TEntity&);
};

const GUID& GuidFor(int which) {
    return which == 1 ? kGuidA : kGuidB;
}
const char16_t* TextFor(int which) {
    return which == 1 ? u"one" : u"two";
}

const GroupCase kGroups[] = {
    {"Name", TFieldMask::kNameField, [](TEntity& e, int w) { e.SetName(TextFor(w)); },
     [](const TEntity& e, int w) { return e.GetName().Equals(TextFor(w)); },
     [](TEntity& e, int64_t t) { e.SetNameTimestamp(At(t)); },
     [](const TEntity& e) { return e.GetNameTimestamp().ticks; }},
    {"Description", TFieldMask::kDescriptionField, [](TEntity& e, int w) { e.SetDescription(TextFor(w)); },
     [](const TEntity& e, int w) { return e.GetDescription().Equals(TextFor(w)); },
     [](TEntity& e, int64_t t) { e.SetDescriptionTimestamp(At(t)); },
     [](const TEntity& e) { return e.GetDescriptionTimestamp().ticks; }},
    {"ParentGuid", TFieldMask::kParentGuidField, [](TEntity& e, int w) { e.SetParentGuid(GuidFor(w)); },
     [](const TEntity& e, int w) { return e.GetParentGuid() == GuidFor(w); },
     [](TEntity& e, int64_t t) { e.SetParentGuidTimestamp(At(t)); },
     [](const TEntity& e) { return e.GetParentGuidTimestamp().ticks; }},
    {"ApplicationGuid", TFieldMask::kApplicationGuidField,
     [](TEntity& e, int w) { e.SetApplicationGuid(GuidFor(w)); },
     [](const TEntity& e, int w) { return e.GetApplicationGuid() == GuidFor(w); },
     [](TEntity& e, int64_t t) { e.SetApplicationGuidTimestamp(At(t)); },
     [](const TEntity& e) { return e.GetApplicationGuidTimestamp().ticks; }},
    {"RemoteGuid", TFieldMask::kRemoteGuidField, [](TEntity& e, int w) { e.SetRemoteGuid(GuidFor(w)); },
     [](const TEntity& e, int w) { return e.GetRemoteGuid() == GuidFor(w); },
     [](TEntity& e, int64_t t) { e.SetRemoteGuidTimestamp(At(t)); },
     [](const TEntity& e) { return e.GetRemoteGuidTimestamp().ticks; }},
    {"IsRunning", TFieldMask::kIsRunningField, [](TEntity& e, int w) { e.SetIsRunning(w); },
     [](const TEntity& e, int w) { return e.GetIsRunning() == static_cast<uint32_t>(w); },
     [](TEntity& e, int64_t t) { e.SetIsRunningTimestamp(At(t)); },
     [](const TEntity& e) { return e.GetIsRunningTimestamp().ticks; }},
};

// mine and theirs are the two copies' timestamps for the group; replied means Reconcile should
// return kReconcileReply.
struct TimingCase {
    const char* name;
    int64_t mine;
    int64_t theirs;
    int thisHolds;      // the value this copy holds afterwards
    int64_t thisTicks;  // its timestamp afterwards
    bool replied;
};

// If the other copy is newer, this one takes value 2 and ticks 20 without replying. If this copy
// is newer, it keeps value 1 and replies with it. On equal timestamps this copy keeps its own
// value and does not reply.
const TimingCase kTimings[] = {
    {"other newer", 10, 20, 2, 20, false},
    {"this newer", 20, 10, 1, 20, true},
    {"equal", 10, 10, 1, 10, false},
};

}  // namespace

TEST(Entity, ReconcileTakesNewerGroupsAndRepliesWithOwnNewerOnes) {
    for (const GroupCase& group : kGroups) {
        for (const TimingCase& timing : kTimings) {
            SCOPED_TRACE(std::string(group.name) + ", " + timing.name);
            TEntity mine(kGuidA);
            group.set(mine, 1);
            group.stamp(mine, timing.mine);
            TEntity theirs(kGuidA);
            group.set(theirs, 2);
            group.stamp(theirs, timing.theirs);
            TEntity reply(kGuidA);

            EXPECT_EQ(mine.Reconcile(theirs, reply), timing.replied ? kReconcileReply : kReconcileNothing);
            EXPECT_TRUE(group.holds(mine, timing.thisHolds));
            EXPECT_EQ(group.ticks(mine), timing.thisTicks);
            EXPECT_TRUE(mine.GetFieldMask().HasField(group.bit));
            // The reply's mask holds exactly the tested group's bit when replying, and is empty
            // otherwise.
            EXPECT_EQ(reply.GetFieldMask().GetValue(), timing.replied ? 1u << group.bit : 0u);
            if (timing.replied) {
                EXPECT_TRUE(group.holds(reply, 1));
                EXPECT_EQ(group.ticks(reply), timing.mine);
            }
            // Reconcile never changes the other entity.
            EXPECT_TRUE(group.holds(theirs, 2));
        }
    }
}

TEST(Entity, ReconcileLooksOnlyAtGroupsPresentInTheOther) {
    TEntity mine(kGuidA);
    mine.SetName(u"mine");
    mine.SetNameTimestamp(At(50));
    TEntity theirs(kGuidA);
    // The name bit stays off, so its timestamp is ignored even though it is older than mine's.
    theirs.SetNameTimestamp(At(10));  // newer value than nothing, but absent
    TEntity reply(kGuidA);
    EXPECT_EQ(mine.Reconcile(theirs, reply), kReconcileNothing);
    EXPECT_EQ(reply.GetFieldMask().GetValue(), 0u);

    // A group this copy never had still loses to a present, stamped one.
    TEntity blank(kGuidA);
    theirs.SetName(u"theirs");
    // The blank copy's default timestamp loses to 10, so it takes the name; it has nothing newer
    // to reply with.
    EXPECT_EQ(blank.Reconcile(theirs, reply), kReconcileNothing);
    EXPECT_TRUE(blank.GetName().Equals(u"theirs"));
}

namespace {

// GetIsRunning always answers 7, which shows whether Reconcile reads the running value through the
// virtual getter rather than the stored field.
class TRunningEntity : public TEntity {
public:
    using TEntity::TEntity;
    uint32_t GetIsRunning() const override { return 7; }
};

}  // namespace

TEST(Entity, ReconcileCarriesTheRunningFlagThroughGetIsRunning) {
    TRunningEntity mine(kGuidA);
    mine.SetIsRunning(0);
    mine.SetIsRunningTimestamp(At(20));
    TEntity theirs(kGuidA);
    theirs.SetIsRunning(1);
    theirs.SetIsRunningTimestamp(At(10));
    TEntity reply(kGuidA);
    // Mine is newer (20 against 10), so the reply carries 7 from the getter, not the stored 0.
    EXPECT_EQ(mine.Reconcile(theirs, reply), kReconcileReply);
    EXPECT_EQ(reply.GetIsRunning(), 7u);

    TEntity older(kGuidA);
    older.SetIsRunningTimestamp(At(5));
    // Here mine is the newer other copy (20 against 5), so older takes 7 through mine's getter.
    older.Reconcile(mine, reply);
    EXPECT_EQ(older.GetIsRunning(), 7u);
}

TEST(Entity, ClearFieldsKeepsValuesAndTimestamps) {
    TEntity e(kGuidA);
    Fill(e);
    // Only the mask bit is cleared; the value and timestamp stay stored.
    EXPECT_TRUE(e.ClearFields(TFieldMask(1u << TFieldMask::kNameField)));
    EXPECT_FALSE(e.GetFieldMask().HasName());
    EXPECT_TRUE(e.GetFieldMask().HasDescription());
    // Setting the bit again exposes the kept name and timestamp 1.
    e.GetFieldMask().SetName(true);
    EXPECT_TRUE(e.GetName().Equals(u"ab"));
    EXPECT_EQ(e.GetNameTimestamp().ticks, 1);
}

TEST(Entity, CopiesAssignmentAndCasts) {
    TEntity src(kGuidA, 6);
    Fill(src);
    TEntity copy(src);
    EXPECT_TRUE(copy.HeaderEquals(src));
    EXPECT_EQ(copy.GetFieldMask().GetValue(), src.GetFieldMask().GetValue());

    TEntity target(kGuidB);
    target.Assign(src);
    EXPECT_TRUE(target.HeaderEquals(src));

    void* out = &target;
    // Casting to the object's own class writes its address; a foreign class returns false and sets
    // out to null.
    EXPECT_TRUE(target.CastTo(kClassEntity, &out));
    EXPECT_EQ(out, &target);
    EXPECT_FALSE(target.CastTo(kClassDeviceEntity, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(EntityCast<TEntity>(static_cast<const TEntity&>(target)), &target);
}

TEST(Entity, HeaderEqualsComparesValuesAndTimestampsNotTheMask) {
    TEntity a(kGuidA);
    TEntity b(kGuidA);
    a.SetName(u"");
    // An empty name and a never-set name compare equal.
    EXPECT_TRUE(a.HeaderEquals(b));  // an empty and a null name
    TDateTime invalid;
    invalid.status = TTimeStatus::Invalid;
    // Only the status is changed, so the timestamps differ by status alone.
    b.SetNameTimestamp(invalid);
    EXPECT_FALSE(a.HeaderEquals(b));
    // A different GUID makes the headers unequal.
    EXPECT_FALSE(a.HeaderEquals(TEntity(kGuidB)));
}
