/*
 * Drives TVexaAppSynchronizer from the thread that owns the fixture, either posting callbacks
 * there or from a second thread, then pumping single messages or calling Stop to see when and
 * where the recording sinks are reached. PostingCallbacks pairs each posting callback with the
 * journal line its request writes, so a journal can be compared with the posting order. Each test
 * starts with some set of sinks and stops on the same thread, because Start and Stop are bound to
 * the thread that started. The sinks member outlives the synchronizer, whose destructor stops it
 * if a test did not.
 */
#include "appconn/vexa_app_synchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/app_command_kinds.h"
#include "core/class_ids.h"
#include "core/streamable_test_support.h"
#include "entities/entity_classes.h"
#include "platform/user/message_box.h"

using namespace streamable_test;

namespace {

// An archiver callback's answer as "accepted": code 0 always, S_OK when the request was taken.
bool Accepted(const TResult& answer) {
    EXPECT_EQ(answer.GetCode(), 0u);
    EXPECT_TRUE(answer.IsSuccess());
    // S_OK means taken and S_FALSE means refused, so returning the comparison lets the same
    // EXPECT_TRUE and EXPECT_FALSE checks serve both the bool callbacks and the TResult ones.
    return answer.GetHResult() == S_OK;
}

// Two entities, so the list-taking callbacks write a count of 2, as in "AddEntity 2".
TEntityList TwoEntities() {
    TEntityList list;
    list.Add(TEntity(kGuidA));
    list.Add(TEntity(kGuidB));
    return list;
}

// One posting callback with the journal line its request should produce once it has run on the
// sink.
struct Callback {
    std::string expected;  // what the recording sink writes when the request runs
    std::function<bool(TVexaAppSynchronizer&)> call;
};

// Every callback that posts, in the order of the interfaces.
std::vector<Callback> PostingCallbacks() {
    // The lambdas below capture these by value, so the returned vector stays usable after this
    // function's locals are gone.
    const TResult status(2, GUID_NULL);
    TEventActionRecordList events(0, 0);
    // One event and two sequences give the counts in "QueryEventResult 1" and "QuerySequenceResult
    // 2"; W5 9, M3 3, A1 4 and port 7000 reappear as the numbers in the query and StartDevice
    // lines.
    events.Append(std::make_unique<TEventActionRecord>(1, kGuidA, 0, nullptr));
    TVideoSequenceList sequences(0, 0, GUID_NULL);
    sequences.Append(std::make_unique<TVideoSequence>());
    sequences.Append(std::make_unique<TVideoSequence>());
    TConnectionInfo connection;
    connection.Port = 7000;
    TEventQuery eventQuery;
    eventQuery.W5 = 9;
    TMotionQuery motionQuery;
    motionQuery.M3 = 3;
    TSequenceQuery sequenceQuery;
    sequenceQuery.A1 = 4;
    TGuidList guids;
    guids.Add(kGuidA);
    return {
        {"SendCommand kind 5 code 9 param 7",
         [](TVexaAppSynchronizer& s) {
             // Only Param1 is set here, and it shows up as "param 7"; the kind 5 and code 9 in the
             // expected line come from the command type itself.
             TFourDwordCommand command;
             command.Param1 = 7;
             return s.SendCommand(command);
         }},
        {"SendStatus 2", [status](TVexaAppSynchronizer& s) { return s.SendStatus(status); }},
        {"DoAction 1073741824 5",
         [](TVexaAppSynchronizer& s) {
             // The journal prints the event id in decimal, so 0x40000000 appears as 1073741824,
             // followed by the action's 5.
             return s.DoAction(TEventDescriptor(0x40000000, kGuidA, 0, nullptr),
                               TEventActionRecord(5, kGuidB, 0, nullptr));
         }},
        {"InvalidateConfig 3",
         [](TVexaAppSynchronizer& s) { return s.InvalidateConfig(kGuidA, TFieldMask(3u)); }},
        {"UpdateEntitiesConfig 2",
         [](TVexaAppSynchronizer& s) { return s.UpdateEntitiesConfig(TwoEntities()); }},
        {"AddEntity 2", [](TVexaAppSynchronizer& s) { return s.AddEntity(TwoEntities()); }},
        {"RemoveEntity 1", [guids](TVexaAppSynchronizer& s) { return s.RemoveEntity(guids); }},
        {"SetEntityConfig 2", [](TVexaAppSynchronizer& s) { return s.SetEntityConfig(TEntity(kGuidC)); }},
        {"StartDevice 7000",
         [connection](TVexaAppSynchronizer& s) { return s.StartDevice(kGuidA, connection); }},
        {"StopDevice", [](TVexaAppSynchronizer& s) { return s.StopDevice(kGuidA); }},
        {"OnRcvEvent 8",
         [](TVexaAppSynchronizer& s) { return s.OnRcvEvent(TEventActionRecord(8, kGuidA, 0, nullptr)); }},
        {"NotifyGuid", [](TVexaAppSynchronizer& s) { return Accepted(s.NotifyGuid(kGuidA)); }},
        {"QueryEvent 9",
         [eventQuery](TVexaAppSynchronizer& s) { return Accepted(s.QueryEvent(kGuidA, eventQuery)); }},
        {"QueryMotion 3",
         [motionQuery](TVexaAppSynchronizer& s) { return Accepted(s.QueryMotion(kGuidA, motionQuery)); }},
        {"QuerySequence 4",
         [sequenceQuery](TVexaAppSynchronizer& s) {
             return Accepted(s.QuerySequence(kGuidA, sequenceQuery));
         }},
        {"OpenSequence 11",
         [connection](TVexaAppSynchronizer& s) {
             return Accepted(s.OpenSequence(kGuidA, 11, TVideoSequence(), 1, connection));
         }},
        {"StreamCommand 4",
         [](TVexaAppSynchronizer& s) {
             return Accepted(s.StreamCommand(kGuidA, kGuidB, TStreamCommand(4, kGuidA, 1, 2)));
         }},
        {"ExportSequence 12",
         [connection](TVexaAppSynchronizer& s) {
             return Accepted(s.ExportSequence(kGuidA, 12, TVideoSequence(), 1, 0, connection));
         }},
        {"QueryMotion2 3",
         [motionQuery](TVexaAppSynchronizer& s) { return Accepted(s.QueryMotion2(kGuidA, motionQuery)); }},
        {"QueryEventResult 1",
         [events](TVexaAppSynchronizer& s) { return s.QueryEventResult(kGuidA, kGuidB, events, 1); }},
        {"QuerySequenceResult 2",
         [sequences](TVexaAppSynchronizer& s) {
             return s.QuerySequenceResult(kGuidA, kGuidB, sequences, 1);
         }},
        {"SequenceCompleted 13",
         [status](TVexaAppSynchronizer& s) { return s.SequenceCompleted(kGuidA, kGuidB, 13, &status); }},
        {"ExportSequenceResult 14",
         [status, connection](TVexaAppSynchronizer& s) {
             return s.ExportSequenceResult(kGuidA, kGuidB, 14, &status, connection);
         }},
        {"ExportSequenceCompleted 15",
         [status](TVexaAppSynchronizer& s) {
             return s.ExportSequenceCompleted(kGuidA, kGuidB, 15, &status);
         }},
        {"OpenSequenceResult 16",
         [status, connection](TVexaAppSynchronizer& s) {
             return s.OpenSequenceResult(kGuidA, kGuidB, 16, &status, connection);
         }},
    };
}

// The full journal expected once every request has run, in posting order.
std::vector<std::string> ExpectedEntries(const std::vector<Callback>& callbacks) {
    std::vector<std::string> out;
    for (const Callback& c : callbacks) out.push_back(c.expected);
    return out;
}

// Dispatches one message of any window on this thread and answers false on an empty queue, which
// ends the drain loops; a turn message dispatched this way runs exactly one request.
bool PumpOne() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    DispatchMessageW(&msg);
    return true;
}

// A command of a kind the factory does not know.
class ForeignCommand : public TAppCommandKind<ForeignCommand, 99, 77> {
public:
    void StreamOwn(TTypedStream&, bool) {}
    void AssignOwn(const ForeignCommand&) {}
};

// An entity whose class the entity factory never builds.
class UnbuildableEntity : public TEntity {
public:
    // Class id 10 is the one the test treats as unbuildable, so SetEntityConfig must refuse it
    // without posting.
    UnbuildableEntity() : TEntity(kGuidA) { SetClassId(10); }
};

class Synchronizer : public ::testing::Test {
protected:
    // Registered once per suite so the entity factory can rebuild the copies that SetEntityConfig
    // and the entity lists carry.
    static void SetUpTestSuite() { RegisterEntityClasses(); }

    RecordingSinks sinks;
    TVexaAppSynchronizer synchronizer;
};

}  // namespace

TEST_F(Synchronizer, CallbacksRunInOrderOnlyWhileTheOwnerPumpsAndAllBeforeStopReturns) {
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    const std::vector<Callback> callbacks = PostingCallbacks();
    // Posting from another thread mirrors the transport; each callback must return at once, before
    // any sink runs.
    std::thread transport([&] {
        for (const Callback& c : callbacks) {
            SCOPED_TRACE(c.expected);
            EXPECT_TRUE(c.call(synchronizer));
        }
    });
    transport.join();
    // Nothing ran yet because this thread has not dispatched a message.
    EXPECT_TRUE(sinks.journal.Entries().empty());
    EXPECT_EQ(synchronizer.GetPendingCount(), static_cast<LONG>(callbacks.size()));

    // One dispatched turn runs only the first request, so the queue keeps the rest.
    ASSERT_TRUE(PumpOne());
    EXPECT_EQ(sinks.journal.Entries(), std::vector<std::string>{callbacks.front().expected});

    // Stop runs every remaining request here, in order, before it returns.
    EXPECT_TRUE(synchronizer.Stop());
    EXPECT_EQ(sinks.journal.Entries(), ExpectedEntries(callbacks));
    // Every sink call happened on the starting thread, including the one run through the pump.
    for (DWORD thread : sinks.journal.Threads()) EXPECT_EQ(thread, TThread_GetCurrentId());
    EXPECT_FALSE(synchronizer.IsRunning());
    const TApplicationSinks cleared = synchronizer.GetSinks();
    EXPECT_EQ(cleared.application, nullptr);
    EXPECT_EQ(cleared.event, nullptr);
}

TEST_F(Synchronizer, AStoppedSynchronizerRefusesEveryCallbackAndCallsNoSink) {
    const std::vector<Callback> callbacks = PostingCallbacks();
    // Round 0 checks a never-started synchronizer; round 1 checks one that was started and
    // stopped, which must refuse just the same.
    for (int round = 0; round < 2; ++round) {
        for (const Callback& c : callbacks) {
            SCOPED_TRACE(c.expected);
            EXPECT_FALSE(c.call(synchronizer));
        }
        const TApplicationSinks given = sinks.All();
        ASSERT_TRUE(synchronizer.Start(&given));
        EXPECT_TRUE(synchronizer.Stop());
    }
    // With the sinks cleared, the immediate answers fall back to 0 and TCapabilities(false) rather
    // than reaching a sink.
    EXPECT_EQ(synchronizer.GetSupportedInterface(), 0);
    EXPECT_EQ(synchronizer.GetCapabilities(), TCapabilities(false));
    EXPECT_TRUE(sinks.journal.Entries().empty());
}

TEST_F(Synchronizer, ImmediateAnswersComeFromTheApplicationSinkOnTheCallersThread) {
    TApplicationSinks given;
    // With no application sink the immediate answer is still 0, even while running.
    ASSERT_TRUE(synchronizer.Start(&given));
    EXPECT_EQ(synchronizer.GetSupportedInterface(), 0);
    EXPECT_TRUE(synchronizer.Stop());
    given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    // Answered on this second thread without any pumping, straight from the application sink.
    std::thread caller([&] {
        EXPECT_EQ(synchronizer.GetSupportedInterface(), 0x2D);
        EXPECT_EQ(synchronizer.GetCapabilities(), TCapabilities(true));
    });
    caller.join();
    EXPECT_TRUE(synchronizer.Stop());
}

TEST_F(Synchronizer, RequestsWithoutTheirSinkOnlyDropTheirCopies) {
    TApplicationSinks none;
    // Every sink is null: the requests are accepted and, when run, only drop their copies.
    ASSERT_TRUE(synchronizer.Start(&none));
    for (const Callback& c : PostingCallbacks()) {
        SCOPED_TRACE(c.expected);
        EXPECT_TRUE(c.call(synchronizer));
    }
    EXPECT_TRUE(synchronizer.Stop());
    EXPECT_TRUE(sinks.journal.Entries().empty());
}

TEST_F(Synchronizer, CopiesTheCallersArgumentsAndClonesWhatItCannotCopy) {
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    {
        // The caller may destroy its arguments once the callback returned.
        ForeignCommand foreign;
        foreign.Param1 = 5;
        EXPECT_TRUE(synchronizer.SendCommand(foreign));
        auto list = std::make_unique<TEntityList>(TwoEntities());
        EXPECT_TRUE(synchronizer.AddEntity(*list));
        // Destroying the caller's list before the request runs still yields "AddEntity 2", so the
        // request holds its own copy.
        list.reset();
        // Entities whose class the factory cannot build are refused at once; results of an unknown type
        // post a request that calls nothing.
        EXPECT_FALSE(synchronizer.SetEntityConfig(UnbuildableEntity()));
        // A null outcome is accepted but its request calls no sink, which is why it is absent from
        // the journal below.
        EXPECT_TRUE(synchronizer.SequenceCompleted(kGuidA, kGuidB, 1, nullptr));
    }
    EXPECT_TRUE(synchronizer.Stop());
    // The foreign command arrives as a kind-0 command with its base fields.
    EXPECT_EQ(sinks.journal.Entries(),
              (std::vector<std::string>{"SendCommand kind 0 code 77 param 5", "AddEntity 2"}));
}

TEST_F(Synchronizer, RequestsPastTheThreadsMessageQueueAreTakenAndTheThreadGetsOneTurnMessageAtATime) {
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    // More than the thread's message queue holds (10000): never refused, never held back for their number.
    constexpr LONG kRequests = 12000;
    std::thread transport([&] {
        for (LONG i = 0; i < kRequests; ++i) ASSERT_TRUE(synchronizer.StopDevice(kGuidA)) << i;
    });
    transport.join();
    EXPECT_EQ(synchronizer.GetPendingCount(), kRequests);
    // One turn message asks for the first request; a message posted now comes before the second.
    constexpr UINT kOther = WM_USER + 7;
    // Posted after the first turn message, so it waits behind it in the thread's queue.
    ASSERT_TRUE(PostThreadMessageW(vexa::user::CurrentThreadId(), kOther, 0, 0));
    MSG msg;
    // The first message is the turn, which runs one request.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_EQ(sinks.journal.Entries().size(), 1u);
    // The next turn is asked for only after that run, so it lands behind kOther.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kOther) << "the next turn waits behind what came meanwhile";
    ASSERT_TRUE(PumpOne());
    EXPECT_EQ(sinks.journal.Entries().size(), 2u);

    // Stop drains the roughly 12000 requests still waiting, far more than one message queue could
    // have held.
    EXPECT_TRUE(synchronizer.Stop());  // every request left runs
    EXPECT_EQ(sinks.journal.Entries().size(), static_cast<size_t>(kRequests));
    EXPECT_EQ(synchronizer.GetPendingCount(), 0);
    // Stopped: refused, and a refused archiver request says so in its HRESULT.
    EXPECT_FALSE(synchronizer.StopDevice(kGuidA));
    const TResult answer = synchronizer.QueryEvent(kGuidA, TEventQuery());
    EXPECT_EQ(answer.GetCode(), 0u);
    EXPECT_EQ(answer.GetHResult(), S_FALSE);
}

TEST_F(Synchronizer, ARefusedTurnLeavesTheRequestsForTheNextTurnInOrder) {
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    // The window system refuses turn messages from here on, yet the callback is still accepted and
    // waits in the synchronizer's queue.
    vexa::user::testing::SetPostRefusal(
        [](const MSG& m) { return m.message == CWndActiveObjImp::kRequestMessage; });
    EXPECT_TRUE(synchronizer.StopDevice(kGuidA)) << "accepted: it waits for a turn";
    vexa::user::testing::SetPostRefusal({});
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "no turn was asked for";
    // This callback asks for a turn again, and that turn now reaches the queue, so both requests
    // become reachable.
    EXPECT_TRUE(synchronizer.InvalidateConfig(kGuidA, TFieldMask(1u)));
    EXPECT_EQ(synchronizer.GetPendingCount(), 2);
    // Each dispatched turn runs one request and asks for the next, until the queue is empty.
    while (PumpOne()) {
    }
    EXPECT_EQ(sinks.journal.Entries(), (std::vector<std::string>{"StopDevice", "InvalidateConfig 1"}));
    EXPECT_TRUE(synchronizer.Stop());
}

// Notes the charge each request carries when it reaches the sink.
class ChargeNotingSinks : public RecordingSinks {
public:
    // Records the bytes of the charge carried while the sink runs, or 0 when none is carried.
    bool StopDevice(TGuid) override {
        const std::shared_ptr<TCallbackCharge> carried = TCallbackCharge::Carried();
        carried_.push_back(carried ? carried->Bytes() : 0);
        return true;
    }
    std::vector<size_t> carried_;
};

TEST_F(Synchronizer, ARequestKeepsTheChargeCarriedWhereItWasMadeUntilItHasRun) {
    ChargeNotingSinks noting;
    const TApplicationSinks given = noting.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    const std::shared_ptr<TCallbackBudget>& budget = synchronizer.GetBudget();
    ASSERT_TRUE(budget);
    std::thread stub([&] {
        // The carry makes this charge of 100 the one carried on this thread while it lives, so
        // both requests posted inside it keep that charge.
        const TCallbackCharge::TCarry carry(budget->Take(100));
        EXPECT_TRUE(synchronizer.StopDevice(kGuidA));
        EXPECT_TRUE(synchronizer.StopDevice(kGuidB));
    });
    stub.join();
    // This one is posted on the test thread with no carry in force.
    EXPECT_TRUE(synchronizer.StopDevice(kGuidA));  // made outside a call's delivery: carries nothing
    // The charge stays held while either of the stub's requests is still waiting.
    EXPECT_EQ(budget->Held(), TCallbackBudget::ChargeOf(100)) << "held while the requests wait";
    ASSERT_TRUE(PumpOne());
    // Only the first request ran, so the second keeps the charge held.
    EXPECT_EQ(budget->Held(), TCallbackBudget::ChargeOf(100)) << "one of the call's requests still waits";
    EXPECT_TRUE(synchronizer.Stop());
    // The first two requests carried the charge while they ran; the third carried nothing.
    EXPECT_EQ(noting.carried_,
              (std::vector<size_t>{TCallbackBudget::ChargeOf(100), TCallbackBudget::ChargeOf(100), 0}));
    // Released once the last request that kept it has run.
    EXPECT_EQ(budget->Held(), 0u);
    // Running a request does not leave its charge carried on this thread afterwards.
    EXPECT_EQ(TCallbackCharge::Carried(), nullptr);
}

TEST_F(Synchronizer, StopOrStartFromAnotherThreadIsRefusedAndChangesNothing) {
    // The refused Start and Stop below assert; answering that message box with Ignore lets the
    // test go on.
    user::SetMessageBoxAnswer(IDIGNORE);
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    ASSERT_TRUE(synchronizer.StopDevice(kGuidA));
    std::thread other([&] {
        EXPECT_FALSE(synchronizer.Stop());
        TApplicationSinks none;
        EXPECT_FALSE(synchronizer.Start(&none));
    });
    other.join();
    // Nothing changed: still running with the same sinks, and the waiting request runs at the
    // proper Stop.
    EXPECT_TRUE(synchronizer.IsRunning());
    EXPECT_EQ(synchronizer.GetSinks().device, static_cast<TDeviceCallback*>(&sinks));
    EXPECT_TRUE(synchronizer.Stop());
    EXPECT_EQ(sinks.journal.Entries(), std::vector<std::string>{"StopDevice"});
}
