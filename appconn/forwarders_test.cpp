/*
 * Drives the directory, archiver and player forwarders against a fake transport that journals each
 * call it receives. The directory tests run every operation in three states (with a target,
 * without one, and with the lock held by another holder) and check the bool answer, the code left
 * in the forwarder's own result and the journal. The other tests check that every operation copies
 * the target's code, that stream command shortcuts build the right record, how the not-supported
 * results are shared, and the player's availability check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appconn/archiver_forwarder.h"
#include "appconn/directory_forwarder.h"
#include "appconn/fake_transport_testing.h"
#include "appconn/player_forwarder.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "core/entity.h"
#include "core/streamable_test_support.h"
#include "platform/user/message_box.h"

using namespace streamable_test;

namespace {

using Calls = std::vector<std::string>;
// After set-up the first fake answers 7, a code that neither the forwarder's failure (1) nor
// SetTarget (0) produces, so code 7 shows that the target's answer was copied.
constexpr uint32_t kTargetsCode = 7;

enum class State { Target, None, LockHeld };

const char* Name(State state) {
    switch (state) {
        case State::Target:
            return "target";
        case State::None:
            return "none";
        default:
            return "lock held over 1 s";
    }
}

// One forwarder in a state, with the transport it had before (answering code 7) and a second one.
struct DirectoryFixture {
    Journal journal;
    FakeDirectory* first = new FakeDirectory(journal, "first");
    FakeDirectory* second = new FakeDirectory(journal, "second");
    TTransport ownFirst = first->AsTransport();
    TTransport ownSecond = second->AsTransport();
    // Members are destroyed in reverse order, so forwarder goes before the transports it may still
    // point at, and journal goes after all of them.
    TDirectoryForwarder forwarder;

    // LockHeld is set up like Target, and the test itself holds the lock around the operation.
    // Every state starts with code 0: Method108 leaves it for Target and LockHeld, and
    // SetTarget(nullptr) sets it for None.
    explicit DirectoryFixture(State state) {
        first->SetAnswerCode(0);
        EXPECT_TRUE(forwarder.SetTarget(first));
        // A successful call leaves code 0 behind; the states below must not answer with it.
        EXPECT_EQ(forwarder.Method108(kGuidA)->GetCode(), 0u);
        first->SetAnswerCode(kTargetsCode);
        if (state == State::None) {
            EXPECT_TRUE(forwarder.SetTarget(nullptr));
        }
    }
    Calls CallsAfterSetUp() {
        Calls calls = journal.Entries();
        calls.erase(calls.begin(), calls.begin() + 3);  // "created first", "created second", "Method108"
        return calls;
    }
};

}  // namespace

// Each row lists the expected code, answer and journal per state, indexed by the State value:
// Target 0, None 1, LockHeld 2. A code of 0 afterwards means the operation left the result alone.
TEST(DirectoryForwarder, AnswersByTargetStateForEveryKindOfOperation) {
    // Sets IDIGNORE as the answer to any message box shown during the test.
    user::SetMessageBoxAnswer(IDIGNORE);
    struct Operation {
        const char* name;
        // Runs the operation; returns a bool answer where the operation has one (else true).
        std::function<bool(DirectoryFixture&)> run;
        // Expected code of the forwarder's result, bool answer and transport calls per state.
        uint32_t code[3];
        bool answer[3];
        Calls calls[3];
    };
    // The unqualified GetResult leaves no journal entry yet copies the target's code 7, and gives
    // 1 without a target or the lock. IsConnected and IsAlive answer false in both failing states
    // without touching the code. SetTarget returns false only while the lock is held.
    const Operation operations[] = {
        {"forward",
         [](DirectoryFixture& f) {
             // True only when the returned pointer is the forwarder's own result, not the
             // target's.
             return f.forwarder.Method108(kGuidA) == f.forwarder.TDirectoryProxy::GetResult();
         },
         {kTargetsCode, 1, 1},
         {true, true, true},
         {{"Method108"}, {}, {}}},
        {"result",
         [](DirectoryFixture& f) { return f.forwarder.GetResult() != nullptr; },
         {kTargetsCode, 1, 1},
         {true, true, true},
         {{}, {}, {}}},
        {"IsConnected",
         [](DirectoryFixture& f) { return f.forwarder.IsConnected(); },
         {0, 0, 0},
         {true, false, false},
         {{}, {}, {}}},
        {"IsAlive",
         [](DirectoryFixture& f) { return f.forwarder.IsAlive(); },
         {0, 0, 0},
         {true, false, false},
         {{}, {}, {}}},
        {"Disconnect",
         [](DirectoryFixture& f) {
             f.forwarder.Disconnect();
             return true;
         },
         {0, 1, 1},
         {true, true, true},
         {{"Disconnect"}, {}, {}}},
        {"SetTarget",
         [](DirectoryFixture& f) { return f.forwarder.SetTarget(f.second); },
         {0, 0, 0},
         {true, true, false},
         {{}, {}, {}}},
    };
    for (State state : {State::Target, State::None, State::LockHeld}) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(Name(state)) + " x " + op.name);
            const int s = static_cast<int>(state);
            DirectoryFixture f(state);
            bool answer = false;
            if (state == State::LockHeld) {
                // LockHolder keeps the forwarder's lock for its scope, which ends before the
                // checks below, so they run unblocked.
                LockHolder<TDirectoryForwarder> holder(f.forwarder);
                answer = op.run(f);
            } else {
                answer = op.run(f);
            }
            EXPECT_EQ(answer, op.answer[s]);
            EXPECT_EQ(f.forwarder.TDirectoryProxy::GetResult()->GetCode(), op.code[s]);
            EXPECT_EQ(f.CallsAfterSetUp(), op.calls[s]);
            // Where SetTarget took effect the forwarder now reaches the second transport.
            if (std::string(op.name) == "SetTarget") {
                // After a SetTarget that took effect, the second fake answers 3. Under a held lock
                // SetTarget failed, so the first fake still answers 7.
                f.second->SetAnswerCode(3);
                EXPECT_EQ(f.forwarder.Method108(kGuidA)->GetCode(),
                          state == State::LockHeld ? kTargetsCode : 3u);
            }
        }
    }
}

// With a target set, every directory operation returns the forwarder's own result carrying the
// target's code, and the journal lists the fake's entries in call order, GetEntity writing two.
TEST(DirectoryForwarder, EveryOperationReachesTheTargetAndCopiesItsResult) {
    Journal journal;
    FakeDirectory* fake = new FakeDirectory(journal, "fake");
    TTransport owned = fake->AsTransport();
    TDirectoryForwarder forwarder;
    ASSERT_TRUE(forwarder.SetTarget(fake));
    fake->SetAnswerCode(kTargetsCode);
    TEntity entity(kGuidB);
    TResult probe(2, GUID_NULL);
    const std::vector<std::function<TResult*()>> calls = {
        [&] { return forwarder.Connect(kGuidA, u"host:7000"); },
        [&] { return forwarder.UnregisterApplication(kGuidA); },
        [&] { return forwarder.Method106(kGuidA, entity); },
        [&] { return forwarder.Method108(kGuidA); },
        [&] { return forwarder.Method109(kGuidA, entity); },
        [&] { return forwarder.Method10A(kGuidA, entity); },
        [&] { return forwarder.TestConnection(kGuidA, probe); },
        [&] { return forwarder.GetEntity(kGuidA, kGuidB, entity); },
        [&] { return forwarder.UpdateApplication(kGuidA, entity); },
        [&] { return forwarder.PushNewEntity(kGuidA, entity, 1); },
        [&] { return forwarder.Method110(kGuidA, kGuidB); },
        [&] { return forwarder.Method111(kGuidA, kGuidB, kGuidC); },
        [&] { return forwarder.Method112(kGuidA, kGuidB, kGuidC); },
        [&] { return forwarder.PushEntity(kGuidA, entity); },
    };
    for (const auto& call : calls) {
        TResult* answer = call();
        EXPECT_EQ(answer, forwarder.TDirectoryProxy::GetResult());
        EXPECT_EQ(answer->GetCode(), kTargetsCode);
    }
    EXPECT_EQ(
        journal.Entries(),
        (Calls{"created fake", "Connect", "UnregisterApplication", "Method106", "Method108", "Method109",
               "Method10A", "TestConnection", "GetEntity begins", "GetEntity ends", "UpdateApplication",
               "PushNewEntity", "Method110", "Method111", "Method112", "PushEntity"}));
}

// Before any target, the archiver forwarder's result has code 6. Each shortcut sends a
// TStreamCommand whose Kind is its number, whose Guid is the first GUID and whose Value is 10,
// while the second GUID reaches the fake separately.
TEST(ArchiverForwarder, StreamCommandShortcutsBuildTheirRecordAndReachTheTarget) {
    Journal journal;
    FakeDirectory* fake = new FakeDirectory(journal, "fake");
    TTransport owned = fake->AsTransport();
    TArchiverForwarder forwarder;
    EXPECT_EQ(forwarder.TArchiverProxy::GetResult()->GetCode(), 6u);
    ASSERT_TRUE(forwarder.SetTarget(&fake->archiver));
    struct Case {
        const char* name;
        std::function<TResult*(TArchiverProxy&)> call;
        uint8_t kind;
        int32_t flag;
        int64_t longValue;
    };
    // StreamCommand3(..., 1, 2) puts 2 in the high 32 bits and 1 in the low ones: (2 << 32) | 1 =
    // 0x200000001. StreamCommand4 keeps the whole flag, so 0xFFFFFFFE read as int32 is -2, and the
    // bool shortcuts send 1 or 0.
    const Case cases[] = {
        {"1", [](TArchiverProxy& a) { return a.StreamCommand1(kGuidA, 10, kGuidB); }, 1, 0, 0},
        {"2", [](TArchiverProxy& a) { return a.StreamCommand2(kGuidA, 10, kGuidB); }, 2, 0, 0},
        {"3", [](TArchiverProxy& a) { return a.StreamCommand3(kGuidA, 10, kGuidB, 1, 2); }, 3, 0,
         0x200000001},
        // The whole 32-bit flag.
        {"4", [](TArchiverProxy& a) { return a.StreamCommand4(kGuidA, 10, kGuidB, 0xFFFFFFFE); }, 4, -2, 0},
        {"5", [](TArchiverProxy& a) { return a.StreamCommand5(kGuidA, 10, kGuidB); }, 5, 0, 0},
        {"6", [](TArchiverProxy& a) { return a.StreamCommand6(kGuidA, 10, kGuidB); }, 6, 0, 0},
        {"7 true", [](TArchiverProxy& a) { return a.StreamCommand7(kGuidA, 10, kGuidB, true); }, 7, 1, 0},
        {"7 false", [](TArchiverProxy& a) { return a.StreamCommand7(kGuidA, 10, kGuidB, false); }, 7, 0, 0},
        {"8 true", [](TArchiverProxy& a) { return a.StreamCommand8(kGuidA, 10, kGuidB, true); }, 8, 1, 0},
        {"9", [](TArchiverProxy& a) { return a.StreamCommand9(kGuidA, 10, kGuidB); }, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each call, so a shortcut that did not reach the target leaves defaults and
        // fails the checks.
        fake->archiver.lastCommand = TStreamCommand();
        TResult* answer = c.call(forwarder);
        EXPECT_EQ(answer, forwarder.TArchiverProxy::GetResult());
        EXPECT_EQ(answer->GetCode(), 0u);
        const TStreamCommand& sent = fake->archiver.lastCommand;
        EXPECT_EQ(sent.Kind, c.kind);
        EXPECT_EQ(sent.Guid, kGuidA);
        EXPECT_EQ(fake->archiver.lastSecond, kGuidB);
        EXPECT_EQ(sent.Value, 10);
        EXPECT_EQ(sent.Flag, c.flag);
        EXPECT_EQ(sent.LongValue, c.longValue);
    }
    // The Alt entries pass on to the queries of the same name.
    TEventQuery events;
    TMotionQuery motion;
    TSequenceQuery sequence;
    forwarder.QueryEventAlt(kGuidA, events);
    forwarder.QueryMotionAlt(kGuidA, motion);
    forwarder.QuerySequenceAlt(kGuidA, sequence);
    forwarder.QueryMotion2Alt(kGuidA, motion);
    // The last four entries are compared, one per Alt call, in call order.
    const Calls calls = journal.Entries();
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              (Calls{"QueryEvent", "QueryMotion", "QuerySequence", "QueryMotion2"}));
}

TEST(ArchiverForwarder, NotSupportedAnswersOneSharedResultWithCode6AndNoTargetAnswersCode1) {
    Journal journal;
    FakeDirectory* fake = new FakeDirectory(journal, "fake");
    TTransport owned = fake->AsTransport();
    TArchiverForwarder forwarder;
    // NotSupported1 answers the same object from the forwarder and from the fake archiver, with
    // code 6 even after a caller sets it to 0. NotSupported2 answers another object, and neither
    // is the forwarder's own result.
    TResult* shared = forwarder.NotSupported1(1, 2);
    EXPECT_EQ(shared, fake->archiver.NotSupported1(3, 4));
    EXPECT_EQ(shared->GetCode(), 6u);
    shared->SetCode(0);
    EXPECT_EQ(fake->archiver.NotSupported1(0, 0)->GetCode(), 6u);
    EXPECT_NE(forwarder.NotSupported2(0, 0), shared);
    EXPECT_EQ(forwarder.NotSupported2(0, 0)->GetCode(), 6u);
    EXPECT_NE(shared, forwarder.TArchiverProxy::GetResult());

    // Before any target the forwarder's own result says "not supported"; a call without a target fails.
    EXPECT_EQ(forwarder.TArchiverProxy::GetResult()->GetCode(), 6u);
    // Without a target the shortcut fails with code 1. SetTarget then sets the forwarder's code to
    // 0.
    EXPECT_EQ(forwarder.StreamCommand1(kGuidA, 1, kGuidB)->GetCode(), 1u);
    EXPECT_FALSE(forwarder.HasTarget());
    EXPECT_TRUE(forwarder.SetTarget(&fake->archiver));
    EXPECT_TRUE(forwarder.HasTarget());
    EXPECT_EQ(forwarder.GetResult()->GetCode(), 0u);
}

// The player forwarder calls its target only while IsAvailable holds: a target is set, the lock is
// taken, and the player's last result is not a failure. Otherwise the call answers code 1 and the
// journal shows no call.
TEST(PlayerForwarder, ForwardsOnlyToAnAvailableTargetAndReadsAvailabilityUnderItsLock) {
    user::SetMessageBoxAnswer(IDIGNORE);
    Journal journal;
    FakeDirectory* fake = new FakeDirectory(journal, "fake");
    TTransport owned = fake->AsTransport();
    TPlayerForwarder forwarder;
    const TResult outcome(0, GUID_NULL);
    EXPECT_FALSE(forwarder.IsAvailable());
    EXPECT_EQ(forwarder.SequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetCode(), 1u);

    ASSERT_TRUE(forwarder.SetTarget(&fake->player));
    EXPECT_TRUE(forwarder.IsAvailable());
    EXPECT_EQ(forwarder.SequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetCode(), 0u);
    {
        // With the lock held elsewhere, IsAvailable answers false instead of reading availability
        // unlocked.
        LockHolder<TPlayerForwarder> holder(forwarder);
        EXPECT_FALSE(forwarder.IsAvailable());
    }
    // A player whose last result is a failure is not called.
    fake->player.SetAnswerCode(9);
    EXPECT_FALSE(forwarder.IsAvailable());
    EXPECT_EQ(forwarder.ExportSequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetCode(), 1u);
    EXPECT_EQ(forwarder.GetResult(), forwarder.TPlayerProxy::GetResult());
    // Only the one SequenceCompleted made while the player was available reached the fake.
    EXPECT_EQ(journal.Entries(), (Calls{"created fake", "SequenceCompleted"}));
}
