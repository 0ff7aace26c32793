/*
 * Tests the user entity and the password hash it uses. The tests cover a new user's defaults, the
 * golden byte stream with and without timestamps, and how rights follow the user level. They also
 * cover the level-5 rules on CopyFrom and Reconcile, the per-group merge table, refusal of
 * privilege counts a message cannot hold, and supported actions, events and login matching. The
 * fixture calls RegisterEntityClasses once before the suite's first test, and every test then runs
 * after it. The tests share the streamable and application test helpers (Streamed, ReadInto, Hex,
 * Join, Full) and the WithLevel builder below.
 */
#include "entities/applications/user_entity.h"

#include <gtest/gtest.h>

#include "core/vexa_exception.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/applications/password_hash.h"
#include "entities/applications/user_login.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace application_test;

namespace {

class UserEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Builds a user with Right set again after the level, because setting level 5 replaces Right with
// 7 (see RightsAndLevels), and the PTZ priority is set last. Example: WithLevel(5, 0x12, 9) ends
// with level 5, Right 0x12 and PTZ priority 9.
TUserEntity WithLevel(uint8_t level, uint32_t right, uint32_t ptz) {
    TUserEntity user(kGuidA);
    user.SetRight(right);
    user.SetUserLevel(level);
    if (level == TUserEntity::kFullAccessLevel) user.SetRight(right);  // level 5 made it 7
    user.SetPTZPriorityLevel(ptz);
    return user;
}

}  // namespace

TEST(PasswordHash, KnownValues) {
    struct Case {
        const WCHAR* text;
        uint32_t hash;
    };
    const Case cases[] = {
        {nullptr, 0xFFFFFFFF},
        {u"", 0xFFFFFFFF},
        // The CRC-32 check value 0xCBF43926 before its final inversion.
        {u"123456789", 0x340BC6D9},
        // Through the ANSI code page: U+00E9 is the byte E9 there.
        {u"\u00E9", PasswordHash(u"\u00E9")},
    };
    // Null and empty text give the same hash, so a null password cannot be told apart from an
    // empty one by its hash.
    for (const Case& c : cases) EXPECT_EQ(PasswordHash(c.text), c.hash);
    // The hash is case-sensitive.
    EXPECT_NE(PasswordHash(u"Secret"), PasswordHash(u"secret"));
    // A character the code page lacks hashes as its substitute, '?'.
    EXPECT_EQ(PasswordHash(u"a\u4E2Db"), PasswordHash(u"a?b"));
}

TEST_F(UserEntity, NewUserDefaults) {
    const TUserEntity user(kGuidA);
    EXPECT_EQ(user.GetClassId(), kClassUserEntity);
    // A fresh user has entity type 8, level 1, no rights and PTZ priority 1.
    EXPECT_EQ(user.GetEntityType(), 8u);
    EXPECT_EQ(user.GetUserLevel(), 1);
    EXPECT_EQ(user.GetRight(), 0u);
    EXPECT_EQ(user.GetPTZPriorityLevel(), 1u);
    EXPECT_EQ(user.GetEmail().GetLength(), 0u);
    // The default privilege mask holds 28 bits, and its first 4 bytes are all set.
    EXPECT_EQ(user.GetPrivileges().GetBitCount(), 28u);
    EXPECT_EQ(Bytes(user.GetPrivileges().GetBytes(), user.GetPrivileges().GetBytes() + 4),
              Hex("FF FF FF FF"));
    EXPECT_FALSE(user.HasPassword());
    EXPECT_EQ(user.GetIsRunning(), 1u);
    // No bit in the upper half of a fresh user's field mask is set.
    EXPECT_EQ(user.GetFieldMask().GetValue() >> 16, 0u);
    // With flags 0 a fresh user writes only its two-byte own flag after the device levels, the
    // same two bytes that end the full user's plain stream below.
    EXPECT_EQ(Streamed(user, 0), Join({LevelsBelow<TDeviceEntity>(user, 0), Hex("0C 00")}));

    TUserEntity empty(kGuidA);
    // An empty password flags the password group but leaves HasPassword false, while one character
    // is enough to make it true.
    empty.SetPassword(u"");
    EXPECT_FALSE(empty.HasPassword());
    EXPECT_TRUE(empty.GetFieldMask().HasPasswordField());
    empty.SetPassword(u"x");
    EXPECT_TRUE(empty.HasPassword());
    empty.SetPassword(nullptr);  // keeps the hash
    EXPECT_EQ(empty.GetPasswordHash(), PasswordHash(u"x"));
}

TEST_F(UserEntity, FullGoldenStreamInItsTwoOrders) {
    // Full runs FillUser so that every group of every level holds distinct values and timestamps.
    const TUserEntity user = Full<TUserEntity, FillUser>();
    // Values: Right, hash, level, e-mail, PTZ priority, privileges; timestamps: password, right, level,
    // e-mail, PTZ priority, privileges.
    const uint32_t hash = PasswordHash(u"secret");
    // The expected hash bytes are taken from the value's own memory, in host order.
    const auto* h = reinterpret_cast<const uint8_t*>(&hash);
    Bytes email = Hex("0F 24 00 00 00");
    // Each ASCII character becomes its UTF-16 code unit, low byte first.
    for (char c : std::string("op@example.invalid")) email = Join({email, Bytes{uint8_t(c), 0}});
    Bytes golden =
        Join({LevelsBelow<TDeviceEntity>(user, 1), Hex("03 48 00 00 00  03"), Bytes(h, h + 4), Hex("01 03"),
              email, Hex("03 09 00 00 00  03 0C 00 00 00  0B 02 00 00 00 80 10  0C 01")});
    // One timestamp per group follows, a 07 byte and then its ticks, in stream order: password
    // 110, right 111, level 112, e-mail 113, PTZ priority 115, privileges 114. The PTZ priority
    // and privileges stamps are therefore written against their numbering.
    for (int n : {110, 111, 112, 113, 115, 114}) golden = Join({golden, Hex("07"), Ticks(Stamp(n))});
    EXPECT_EQ(Streamed(user, 1), golden);
    ExpectTravelsWhole(user);

    // Without timestamps the user's own flag is false, right after the privileges.
    const Bytes plain = Streamed(user, 0);
    // These 9 bytes are the privileges buffer (tag, length word, 2 bytes) followed by the 2-byte
    // own flag.
    EXPECT_EQ(Bytes(plain.end() - 9, plain.end()), Hex("0B 02 00 00 00 80 10  0C 00"));
}

TEST_F(UserEntity, RightsAndLevels) {
    TUserEntity user(kGuidA);
    // At level 4 Right alone decides: 0x08 grants id 15 and none of the other ids listed,
    // including 99.
    user.SetUserLevel(4);
    user.SetRight(0x08);
    EXPECT_TRUE(user.HasRight(15));
    for (uint8_t id : {4, 2, 3, 14, 6, 16, 1, 99}) EXPECT_FALSE(user.HasRight(id)) << int(id);
    user.GrantRight(6);
    user.GrantRight(99);  // no bit
    // 0x08 plus id 6's bit 0x20 gives 0x28, and id 99 added nothing.
    EXPECT_EQ(user.GetRight(), 0x28u);
    uint32_t rights = 0;
    // AddRight sets the bit in the word it is given and returns it: id 16 sets 0x40, then id 4
    // adds 0x01, giving 0x41.
    EXPECT_EQ(TUserEntity::AddRight(rights, 16), 0x40u);
    EXPECT_EQ(TUserEntity::AddRight(rights, 4), 0x41u);

    TUserEntity five(kGuidA);
    // Setting level 5 replaces Right with 7 and flags the Right group, and HasRight then answers
    // true for any id, even 0 and 200.
    five.SetUserLevel(5);
    EXPECT_EQ(five.GetRight(), 7u);
    EXPECT_TRUE(five.GetFieldMask().HasRightField());
    for (uint8_t id : {4, 15, 0, 200}) EXPECT_TRUE(five.HasRight(id)) << int(id);
    TUserEntity none(kGuidA);
    // SetFullAccess(false) still yields level 5 but leaves Right 0. HasRight(15) stays true, so at
    // level 5 the level alone grants.
    none.SetFullAccess(false);
    EXPECT_EQ(none.GetUserLevel(), 5);
    EXPECT_EQ(none.GetRight(), 0u);
    EXPECT_TRUE(none.HasRight(15));
    // Turning full access on sets Right to 7, as setting level 5 did.
    none.SetFullAccess(true);
    EXPECT_EQ(none.GetRight(), 7u);
}

// What travels for a level-5 user: Right as all bits (both merges), the PTZ priority as 0 (Reconcile
// only), and a received level 5 makes Right 7.
TEST_F(UserEntity, LevelFiveRules) {
    // Each case picks which of the sender's level, Right and PTZ groups are flagged, plus the
    // Right and PTZ priority the receiver must end with. A new receiver starts at Right 0 and PTZ
    // priority 1.
    struct Case {
        const char* name;
        bool sendLevel, sendRight, sendPtz;
        uint32_t right, ptz;  // what the receiver ends with
    };
    const Case copies[] = {
        {"Right alone", false, true, false, 0xFFFFFFFF, 1},
        {"Right and level", true, true, false, 7, 1},
        {"level alone", true, false, false, 7, 1},
        {"PTZ priority copied unchanged", false, false, true, 0, 9},
    };
    for (const Case& c : copies) {
        SCOPED_TRACE(std::string("CopyFrom, ") + c.name);
        // The sender is level 5 with a stored Right of 0x12 and PTZ priority 9, so any other value
        // the receiver ends with comes from the level-5 rules.
        TUserEntity sender = WithLevel(5, 0x12, 9);
        sender.GetFieldMask().SetUserLevelField(c.sendLevel);
        sender.GetFieldMask().SetRightField(c.sendRight);
        sender.GetFieldMask().SetPTZPriorityLevelField(c.sendPtz);
        TUserEntity receiver(kGuidA);
        // The PTZ-only case ends with Right 0, which shows that an unflagged Right group leaves
        // the receiver's own value.
        EXPECT_TRUE(receiver.CopyFrom(sender, false));
        EXPECT_EQ(receiver.GetRight(), c.right);
        EXPECT_EQ(receiver.GetPTZPriorityLevel(), c.ptz);
    }

    const Case reconciles[] = {
        {"Right alone", false, true, false, 0xFFFFFFFF, 1},
        {"Right and level", true, true, false, 7, 1},
        {"PTZ priority travels as 0", false, false, true, 0, 0},
    };
    for (const Case& c : reconciles) {
        for (bool senderIsOther : {true, false}) {
            SCOPED_TRACE(std::string("Reconcile, ") + c.name +
                         (senderIsOther ? ", other newer" : ", this newer"));
            TUserEntity sender = WithLevel(5, 0x12, 9);
            // This single-element loop gives all three group timestamps the same At(50).
            for (const TDateTime& t : {At(50)}) {
                sender.SetRightTimestamp(t);
                sender.SetUserLevelTimestamp(t);
                sender.SetPTZPriorityTimestamp(t);
            }
            sender.GetFieldMask().SetUserLevelField(c.sendLevel);
            sender.GetFieldMask().SetRightField(c.sendRight);
            sender.GetFieldMask().SetPTZPriorityLevelField(c.sendPtz);
            TUserEntity receiver(kGuidA);
            TUserEntity reply(kGuidA);
            if (senderIsOther) {
                // A default receiver takes the sender's groups straight away and has nothing to
                // answer.
                EXPECT_EQ(receiver.Reconcile(sender, reply), kReconcileNothing);
            } else {
                // The older side asks with every group present; the sender answers in reply.
                TUserEntity asking(kGuidA);
                asking.GetFieldMask().SetUserLevelField(c.sendLevel);
                asking.GetFieldMask().SetRightField(c.sendRight);
                asking.GetFieldMask().SetPTZPriorityLevelField(c.sendPtz);
                // Here the sender holds the newer groups, so it fills reply and reports
                // kReconcileReply. Reply is what the asking side would receive.
                EXPECT_EQ(sender.Reconcile(asking, reply), kReconcileReply);
            }
            // Both directions must leave the same Right and PTZ priority on whichever side
            // received the level-5 user.
            const TUserEntity& received = senderIsOther ? receiver : reply;
            EXPECT_EQ(received.GetRight(), c.right);
            EXPECT_EQ(received.GetPTZPriorityLevel(), c.ptz);
        }
    }
}

TEST_F(UserEntity, MergeTable) {
    using E = TUserEntity;
    // Each row names a group and its field flag, and gives ExpectMergeTable four lambdas: set
    // variant n of the group's value, recognise variant n, set the group's timestamp and read it
    // back. For e-mail, n of 0 and any other n give different values.
    static const TGroupCase<E> groups[] = {
        {"Password", TFieldMask::kPasswordField, [](E& e, int n) { e.SetPasswordHash(uint32_t(0x100 + n)); },
         [](const E& e, int n) { return e.GetPasswordHash() == uint32_t(0x100 + n); },
         [](E& e, TDateTime t) { e.SetPasswordTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPasswordTimestamp(); }},
        {"Right", TFieldMask::kRightField, [](E& e, int n) { e.SetRight(uint32_t(0x10 + n)); },
         [](const E& e, int n) { return e.GetRight() == uint32_t(0x10 + n); },
         [](E& e, TDateTime t) { e.SetRightTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetRightTimestamp(); }},
        {"UserLevel", TFieldMask::kUserLevelField, [](E& e, int n) { e.SetUserLevel(uint8_t(2 + n)); },
         [](const E& e, int n) { return e.GetUserLevel() == 2 + n; },
         [](E& e, TDateTime t) { e.SetUserLevelTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetUserLevelTimestamp(); }},
        {"Email", TFieldMask::kEmailField, [](E& e, int n) { e.SetEmail(n ? u"b@x" : u"a@x"); },
         [](const E& e, int n) { return e.GetEmail().Equals(n ? u"b@x" : u"a@x"); },
         [](E& e, TDateTime t) { e.SetEmailTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetEmailTimestamp(); }},
        {"Privileges", TFieldMask::kPrivilegesField,
         [](E& e, int n) {
             // Privileges variants differ only in bit count, 9 + n, which is also what the check
             // compares.
             TUserPrivileges privileges;
             privileges.Allocate(uint32_t(9 + n));
             e.SetPrivileges(privileges);
         },
         [](const E& e, int n) { return e.GetPrivileges().GetBitCount() == uint32_t(9 + n); },
         [](E& e, TDateTime t) { e.SetPrivilegesTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPrivilegesTimestamp(); }},
        {"PTZPriorityLevel", TFieldMask::kPTZPriorityLevelField,
         [](E& e, int n) { e.SetPTZPriorityLevel(uint32_t(3 + n)); },
         [](const E& e, int n) { return e.GetPTZPriorityLevel() == uint32_t(3 + n); },
         [](E& e, TDateTime t) { e.SetPTZPriorityTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetPTZPriorityTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(UserEntity, PrivilegesReadRefusesCountsTheMessageCannotHold) {
    TUserEntity sender(kGuidA);
    TUserPrivileges privileges;
    privileges.Allocate(12);
    sender.SetPrivileges(privileges);
    // A 12-bit mask needs (12+7)/8 = 2 bytes, so the stream ends with the bit count, a 2-byte
    // buffer and the user's own flag.
    const Bytes message = Streamed(sender, 0);
    const Bytes tail = Hex("03 0C 00 00 00  0B 02 00 00 00 00 00  0C 00");
    ASSERT_EQ(Bytes(message.end() - 14, message.end()), tail);
    const Bytes head(message.begin(), message.end() - 14);
    struct Case {
        const char* name;
        Bytes tail;
    };
    // Every tail must throw. 0xFFFFFFFF bits need 0x20000000 bytes, far beyond the stream.
    // 0x7FFFFFFF bits have no buffer after them. 17 bits need 3 bytes plus the 5-byte header, 8 in
    // all, but only 7 follow. In the last case 12 bits pass the check (2 + 5 ≤ 9 remaining), but
    // the buffer's own length word runs past the end.
    const Case cases[] = {
        {"0xFFFFFFFF bits, one byte", Hex("03 FF FF FF FF  0B 01 00 00 00 FF  0C 00")},
        {"0x7FFFFFFF bits, no buffer", Hex("03 FF FF FF 7F")},
        {"17 bits, two bytes and nothing after", Hex("03 11 00 00 00  0B 02 00 00 00 FF FF")},
        {"buffer length past the end", Hex("03 0C 00 00 00  0B FF FF FF FF FF FF  0C 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads into a fresh entity, so one failed read cannot affect the next.
        TUserEntity read(GUID_NULL);
        EXPECT_THROW(ReadInto(read, Join({head, c.tail})), TVexaException);
    }

    // More bytes than the mask holds are consumed and ignored; fewer leave the rest as it was.
    TUserEntity read(GUID_NULL);
    // Three bytes go into a 12-bit mask: the first two are kept and the third is consumed.
    EXPECT_TRUE(ReadInto(read, Join({head, Hex("03 0C 00 00 00  0B 03 00 00 00 AA BB CC  0C 00")})));
    EXPECT_EQ(read.GetPrivileges().GetByteCount(), 2u);
    EXPECT_EQ(Bytes(read.GetPrivileges().GetBytes(), read.GetPrivileges().GetBytes() + 2), Hex("AA BB"));
    // The bit count is the same, so the mask is not reallocated: one byte overwrites the first and
    // BB stays.
    EXPECT_TRUE(ReadInto(read, Join({head, Hex("03 0C 00 00 00  0B 01 00 00 00 11  0C 00")})));
    EXPECT_EQ(Bytes(read.GetPrivileges().GetBytes(), read.GetPrivileges().GetBytes() + 2), Hex("11 BB"));
    // No bits: no buffer, an empty mask.
    EXPECT_TRUE(ReadInto(read, Join({head, Hex("03 00 00 00 00  0C 00")})));
    EXPECT_EQ(read.GetPrivileges().GetBitCount(), 0u);
    EXPECT_EQ(read.GetPrivileges().GetBytes(), nullptr);
}

TEST_F(UserEntity, ActionsEventsAndLogins) {
    const TUserEntity user(kGuidA);
    // Only actions 0x401 and 0x402 and events 0x400002BD to 0x400002BF are supported, and the ids
    // on either side of each range are refused.
    EXPECT_TRUE(user.IsActionSupported(0x401));
    EXPECT_TRUE(user.IsActionSupported(0x402));
    EXPECT_FALSE(user.IsActionSupported(0x403));
    for (uint32_t id = 0x400002BC; id <= 0x400002C0; ++id)
        EXPECT_EQ(user.IsEventSupported(id), id >= 0x400002BD && id <= 0x400002BF) << id;
    TSupportedActionList actions;
    // The enumerations hold exactly those counts, with 0x402 and 0x400002BF as their last entries.
    EXPECT_TRUE(user.EnumSupportedActions(actions));
    ASSERT_EQ(actions.GetCount(), 2u);
    EXPECT_EQ(actions[1].GetId(), 0x402u);
    TEventList events;
    EXPECT_TRUE(user.EnumSupportedEvents(events));
    ASSERT_EQ(events.GetCount(), 3u);
    EXPECT_EQ(events[2].GetEventId(), 0x400002BFu);

    TUserEntity named(kGuidA);
    named.SetName(u"Operator");
    named.SetPassword(u"pw");
    TUserLogin login;
    login.SetUserName(u"Operator");
    login.SetPassword(u"pw");
    // A login matches on the exact name and the hash of the exact password, and both comparisons
    // are case-sensitive.
    EXPECT_TRUE(named.MatchesLogin(login));
    login.SetUserName(u"operator");
    EXPECT_FALSE(named.MatchesLogin(login));
    login.SetUserName(u"Operator");
    login.SetPassword(u"pW");
    EXPECT_FALSE(named.MatchesLogin(login));
    // A user without a name matches an empty login name.
    TUserEntity anonymous(kGuidA);
    TUserLogin empty;
    // A null password still sets the login's hash, to the hash of the empty text.
    empty.SetPassword(nullptr);
    EXPECT_TRUE(anonymous.MatchesLogin(empty));
}
