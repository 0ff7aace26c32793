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
    return answer.GetHResult() == S_OK;
}

TEntityList TwoEntities() {
    TEntityList list;
    list.Add(TEntity(kGuidA));
    list.Add(TEntity(kGuidB));
    return list;
}

struct Callback {
    std::string expected;  // what the recording sink writes when the request runs
    std::function<bool(TVexaAppSynchronizer&)> call;
};

// Every callback that posts, in the order of the interfaces.
std::vector<Callback> PostingCallbacks() {
    const TResult status(2, GUID_NULL);
    TEventActionRecordList events(0, 0);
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
             TFourDwordCommand command;
             command.Param1 = 7;
             return s.SendCommand(command);
         }},
        {"SendStatus 2", [status](TVexaAppSynchronizer& s) { return s.SendStatus(status); }},
        {"DoAction 1073741824 5",
         [](TVexaAppSynchronizer& s) {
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

std::vector<std::string> ExpectedEntries(const std::vector<Callback>& callbacks) {
    std::vector<std::string> out;
    for (const Callback& c : callbacks) out.push_back(c.expected);
    return out;
}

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
    UnbuildableEntity() : TEntity(kGuidA) { SetClassId(10); }
};

class Synchronizer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }

    RecordingSinks sinks;
    TVexaAppSynchronizer synchronizer;
};

}  // namespace

TEST_F(Synchronizer, CallbacksRunInOrderOnlyWhileTheOwnerPumpsAndAllBeforeStopReturns) {
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    const std::vector<Callback> callbacks = PostingCallbacks();
    std::thread transport([&] {
        for (const Callback& c : callbacks) {
            SCOPED_TRACE(c.expected);
            EXPECT_TRUE(c.call(synchronizer));
        }
    });
    transport.join();
    EXPECT_TRUE(sinks.journal.Entries().empty());
    EXPECT_EQ(synchronizer.GetPendingCount(), static_cast<LONG>(callbacks.size()));

    ASSERT_TRUE(PumpOne());
    EXPECT_EQ(sinks.journal.Entries(), std::vector<std::string>{callbacks.front().expected});

    EXPECT_TRUE(synchronizer.Stop());
    EXPECT_EQ(sinks.journal.Entries(), ExpectedEntries(callbacks));
    for (DWORD thread : sinks.journal.Threads()) EXPECT_EQ(thread, TThread_GetCurrentId());
    EXPECT_FALSE(synchronizer.IsRunning());
    const TApplicationSinks cleared = synchronizer.GetSinks();
    EXPECT_EQ(cleared.application, nullptr);
    EXPECT_EQ(cleared.event, nullptr);
}

TEST_F(Synchronizer, AStoppedSynchronizerRefusesEveryCallbackAndCallsNoSink) {
    const std::vector<Callback> callbacks = PostingCallbacks();
    for (int round = 0; round < 2; ++round) {
        for (const Callback& c : callbacks) {
            SCOPED_TRACE(c.expected);
            EXPECT_FALSE(c.call(synchronizer));
        }
        const TApplicationSinks given = sinks.All();
        ASSERT_TRUE(synchronizer.Start(&given));
        EXPECT_TRUE(synchronizer.Stop());
    }
    EXPECT_EQ(synchronizer.GetSupportedInterface(), 0);
    EXPECT_EQ(synchronizer.GetCapabilities(), TCapabilities(false));
    EXPECT_TRUE(sinks.journal.Entries().empty());
}

TEST_F(Synchronizer, ImmediateAnswersComeFromTheApplicationSinkOnTheCallersThread) {
    TApplicationSinks given;
    ASSERT_TRUE(synchronizer.Start(&given));
    EXPECT_EQ(synchronizer.GetSupportedInterface(), 0);
    EXPECT_TRUE(synchronizer.Stop());
    given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    std::thread caller([&] {
        EXPECT_EQ(synchronizer.GetSupportedInterface(), 0x2D);
        EXPECT_EQ(synchronizer.GetCapabilities(), TCapabilities(true));
    });
    caller.join();
    EXPECT_TRUE(synchronizer.Stop());
}

TEST_F(Synchronizer, RequestsWithoutTheirSinkOnlyDropTheirCopies) {
    TApplicationSinks none;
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
        list.reset();
        // Entities whose class the factory cannot build are refused at once; results of an unknown type
        // post a request that calls nothing.
        EXPECT_FALSE(synchronizer.SetEntityConfig(UnbuildableEntity()));
        EXPECT_TRUE(synchronizer.SequenceCompleted(kGuidA, kGuidB, 1, nullptr));
    }
    EXPECT_TRUE(synchronizer.Stop());
    // The foreign command arrives as a kind-0 command with its base fields.
    EXPECT_EQ(sinks.journal.Entries(),
              (std::vector<std::string>{"SendCommand kind 0 code 77 param 5", "AddEntity 2"}));
}

TEST_F(Synchronizer, AFullQueueHoldsBackASenderUntilTheOwnerRunsOneTheSenderGivesUpOrTheSynchronizerStops) {
    const TApplicationSinks given = sinks.All();
    ASSERT_TRUE(synchronizer.Start(&given));
    // The owner's own callbacks are never held back nor refused for the count.
    for (LONG i = 0; i <= TVexaAppSynchronizer::kMaxPendingRequests; ++i)
        ASSERT_TRUE(synchronizer.StopDevice(kGuidA));
    std::atomic<bool> never{false};
    synchronizer.WaitForRoom(never);  // on the owner's thread: at once

    struct Case {
        const char* name;
        std::function<void(std::atomic<bool>& giveUp)> release;
    };
    const Case cases[] = {
        {"the owner runs requests", [](std::atomic<bool>&) { ASSERT_TRUE(PumpOne()); }},
        {"the sender gives up", [](std::atomic<bool>& giveUp) { giveUp = true; }},
        // Runs every pending request first.
        {"the synchronizer stops", [&](std::atomic<bool>&) { EXPECT_TRUE(synchronizer.Stop()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (synchronizer.GetPendingCount() < TVexaAppSynchronizer::kMaxPendingRequests)
            ASSERT_TRUE(synchronizer.StopDevice(kGuidA));
        std::atomic<bool> giveUp{false};
        std::atomic<bool> passed{false};
        std::thread sender([&] {
            synchronizer.WaitForRoom(giveUp);
            passed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(passed.load()) << "held while the queue is full";
        // One request run leaves the queue full still; the second makes room.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!passed.load() && std::chrono::steady_clock::now() < end) {
            c.release(giveUp);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sender.join();
        EXPECT_TRUE(passed.load());
    }
    EXPECT_FALSE(synchronizer.IsRunning());
    const std::vector<std::string> ran = sinks.journal.Entries();
    EXPECT_GT(ran.size(), static_cast<size_t>(TVexaAppSynchronizer::kMaxPendingRequests));
    for (const std::string& entry : ran) EXPECT_EQ(entry, "StopDevice");
    // Stopped: refused, and a refused archiver request says so in its HRESULT.
    EXPECT_FALSE(synchronizer.StopDevice(kGuidA));
    const TResult answer = synchronizer.QueryEvent(kGuidA, TEventQuery());
    EXPECT_EQ(answer.GetCode(), 0u);
    EXPECT_EQ(answer.GetHResult(), S_FALSE);
}

TEST_F(Synchronizer, StopOrStartFromAnotherThreadIsRefusedAndChangesNothing) {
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
    EXPECT_TRUE(synchronizer.IsRunning());
    EXPECT_EQ(synchronizer.GetSinks().device, static_cast<TDeviceCallback*>(&sinks));
    EXPECT_TRUE(synchronizer.Stop());
    EXPECT_EQ(sinks.journal.Entries(), std::vector<std::string>{"StopDevice"});
}
