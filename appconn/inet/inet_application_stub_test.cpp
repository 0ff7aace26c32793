/*
 * Exercises TINetApplicationStub from two sides: Dispatch is called directly on the test thread
 * with argument blocks built by TINetArgumentWriter, and the stub's own thread is started, held
 * and stopped. RecordingSinks subclasses write one journal line per operation reached, with the
 * values that arrived, so each expectation compares journal lines. The dispatch tests cover every
 * method ID, the class checks on configuration lists, the directory-address substitution, and cut
 * or lying blocks. The thread tests use HoldingSinks to block the stub's thread inside a call,
 * then check queueing, budget refusal, the drain on stop, restart and empty sync answers.
 */
#include "appconn/inet/inet_application_stub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Os/trace_capture.h"
#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/app_command_factory.h"
#include "appconn/records/appconn_classes.h"
#include "core/result_factory.h"
#include "core/streamable_test_support.h"
#include "net/framing/framing_test_support.h"

namespace {

using streamable_test::kGuidA;
using streamable_test::kGuidB;
using namespace inet_method;

// The recording sinks, with the connection record's address and the GUIDs the device calls get.
class Sinks : public RecordingSinks {
public:
    // Appends " B" only when the GUID read after the connection record is kGuidB, so a misread
    // argument order shows up as " ?" in the journal.
    bool StartDevice(TGuid device, const TConnectionInfo& c) override {
        journal.Add("StartDevice " + std::to_string(c.IpAddress) + (device == kGuidB ? " B" : " ?"));
        return true;
    }
    // The journal line holds the u32, the sequence's Value, the flag, the record's address and an
    // A marker, so each argument of OpenSequence is checked in reading order.
    TResult OpenSequence(const GUID& guid, uint32_t v, const TVideoSequence& s, uint32_t flag,
                         const TConnectionInfo& c) override {
        journal.Add("OpenSequence " + std::to_string(v) + " " + std::to_string(s.Value) + " " +
                    std::to_string(flag) + " " + std::to_string(c.IpAddress) +
                    (guid == kGuidA ? " A" : " ?"));
        return TResult(0, GUID_NULL);
    }
    // The mask is printed as its raw value; the cut-block test relies on this to see the
    // all-fields mask as 4294967295.
    bool InvalidateConfig(TGuid entity, const TFieldMask& m) override {
        journal.Add("InvalidateConfig " + std::to_string(m.GetValue()) + (entity == kGuidB ? " B" : " ?"));
        return true;
    }
};

// Wraps the writer's bytes as they stand, length word included, so the stub sees exactly what a
// peer would send.
TMethodCall Call(WORD id, TINetArgumentWriter& arguments) {
    return TMethodCall(id, arguments.GetData(), arguments.GetSize());
}

// Registering the classes lets the stub's factory reads build the objects; the fixture's stub is
// never started, so Dispatch runs on the test thread.
struct Fixture : ::testing::Test {
    Fixture() { RegisterApplicationConnectionClasses(); }
    Sinks sinks;
    TINetApplicationStub stub{sinks.All()};

    // Dispatches one call and returns every journal line so far, not only the ones this call
    // added.
    std::vector<std::string> Deliver(WORD id, TINetArgumentWriter& arguments) {
        stub.Dispatch(Call(id, arguments));
        return sinks.journal.Entries();
    }
};

// Port 7001 is set but never checked; only the address shows in the journal, and 0xFFFFFFFF is the
// address that gets replaced.
TConnectionInfo Connection(uint32_t address) {
    TConnectionInfo connection;
    connection.IpAddress = address;
    connection.Port = 7001;
    return connection;
}

// Each application method with a well-formed block reaches its operation with the values sent.
TEST_F(Fixture, EachMethodReachesItsCallback) {
    // Each case sends distinct numbers (3, 55, 33, 11, 31, 41 to 44) so a journal line shows the
    // value came from its own argument.
    const TResult outcome(3, kGuidB);
    TVideoSequence sequence;
    sequence.Value = 9;
    TEventActionRecordList events(1, 2);
    events.Append(std::make_unique<TEventActionRecord>(17, kGuidB, 3, u"n"));
    TVideoSequenceList sequences(3, 4, kGuidA);
    TEntityList entities;
    const TEntity entity(kGuidB, 13);
    (void)entities.Add(entity);
    TGuidList guids;
    (void)guids.Add(kGuidA);
    TEventQuery eventQuery;
    eventQuery.W5 = 55;
    TMotionQuery motionQuery;
    motionQuery.M3 = 33;
    TSequenceQuery sequenceQuery;
    sequenceQuery.A1 = 11;
    TStreamCommand streamCommand;
    streamCommand.Kind = 4;
    const auto command = TAppCommandFactory::NewCommand(kGuidA, 5, 7, 8);

    // An empty delivered string expects no journal line at all, for IDs that are only traced,
    // dropped or unknown.
    struct Case {
        WORD id;
        std::function<void(TINetArgumentWriter&)> write;
        std::string delivered;  // empty: nothing
    };
    // Both the 0x14xx IDs and the older 0x2xx IDs are listed, and both must reach the same
    // operation; kQueryMotion2 and 0x1700 have no application method and must reach nothing.
    const Case cases[] = {
        {kAppSendStatus, [&](auto& w) { w.Result(&outcome); }, "SendStatus 3"},
        {kAppSendCommand, [&](auto& w) { w.Command(*command); }, "SendCommand kind 0 code 5 param 7"},
        {kAppGetSupportedInterface, [&](auto& w) { w.Guid(kGuidA); }, ""},
        {kAppDoAction,
         [&](auto& w) {
             // Descriptor 4 and record 6 come back as "DoAction 4 6", so both stamped arguments
             // are read in order.
             w.Stamped(TEventDescriptor(4, kGuidA, 0, nullptr))
                 .Stamped(TEventActionRecord(6, kGuidA, 0, nullptr));
         },
         "DoAction 4 6"},
        {kAppInvalidateConfig, [&](auto& w) { w.Stamped(TFieldMask(5u)).Guid(kGuidB); },
         "InvalidateConfig 5 B"},
        {kAppUpdateEntitiesConfig, [&](auto& w) { w.Stamp().Dword(0); }, ""},  // not an object at all
        {kAppUpdateEntitiesConfig, [&](auto&) {}, ""},
        {kAppSetEntityConfig, [&](auto& w) { w.Entity(entity, 1); }, "SetEntityConfig 2"},
        {kAppStartDevice, [&](auto& w) { w.Stamped(Connection(0x0A000001)).Guid(kGuidB); },
         "StartDevice 167772161 B"},
        {kAppStopDevice, [&](auto& w) { w.Guid(kGuidB); }, "StopDevice"},
        {kAppQueryEvent, [&](auto& w) { w.Guid(kGuidA).Stamped(eventQuery); }, "QueryEvent 55"},
        {kQueryEvent, [&](auto& w) { w.Guid(kGuidA).Stamped(eventQuery); },
         "QueryEvent 55"},  // the older number
        {kAppQueryMotion, [&](auto& w) { w.Guid(kGuidA).Stamped(motionQuery); }, "QueryMotion 33"},
        {kQueryMotion, [&](auto& w) { w.Guid(kGuidA).Stamped(motionQuery); }, "QueryMotion 33"},
        {kAppQuerySequence, [&](auto& w) { w.Guid(kGuidA).Stamped(sequenceQuery); }, "QuerySequence 11"},
        {kQuerySequence, [&](auto& w) { w.Guid(kGuidA).Stamped(sequenceQuery); }, "QuerySequence 11"},
        {kAppOpenSequence,
         [&](auto& w) { w.Guid(kGuidA).Dword(31).Stamped(sequence).Bool(true).Stamped(Connection(5)); },
         "OpenSequence 31 9 1 5 A"},
        {kOpenSequence,
         [&](auto& w) { w.Guid(kGuidA).Dword(31).Stamped(sequence).Bool(false).Stamped(Connection(5)); },
         "OpenSequence 31 9 0 5 A"},
        {kAppStreamCommand, [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Stamped(streamCommand); },
         "StreamCommand 4"},
        {kStreamCommand, [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Stamped(streamCommand); },
         "StreamCommand 4"},
        {kAppExportSequence,
         [&](auto& w) {
             // ExportSequence reads two bools where OpenSequence reads one; an extra or missing
             // read would shift the connection record and drop the call.
             w.Guid(kGuidA).Dword(32).Stamped(sequence).Bool(true).Bool(false).Stamped(Connection(5));
         },
         "ExportSequence 32"},
        {kExportSequence,
         [&](auto& w) {
             w.Guid(kGuidA).Dword(32).Stamped(sequence).Bool(true).Bool(false).Stamped(Connection(5));
         },
         "ExportSequence 32"},
        {kAppQueryEventResult, [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Stamped(events).Dword(1); },
         "QueryEventResult 1"},
        {kAppQuerySequenceResult, [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Stamped(sequences).Dword(1); },
         "QuerySequenceResult 0"},
        {kAppSequenceCompleted, [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Dword(41).Result(&outcome); },
         "SequenceCompleted 41"},
        {kAppExportSequenceResult,
         [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Dword(42).Result(&outcome).Stamped(Connection(5)); },
         "ExportSequenceResult 42"},
        {kAppExportSequenceCompleted,
         [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Dword(43).Result(&outcome); },
         "ExportSequenceCompleted 43"},
        {kAppOpenSequenceResult,
         [&](auto& w) { w.Guid(kGuidA).Guid(kGuidB).Dword(44).Result(&outcome).Stamped(Connection(5)); },
         "OpenSequenceResult 44"},
        {kAppOnRcvEvent, [&](auto& w) { w.Body(TEventActionRecord(8, kGuidA, 0, nullptr)); }, "OnRcvEvent 8"},
        {kAppAddEntity, [&](auto& w) { w.Stamp().Dword(64); }, ""},
        {kQueryMotion2, [&](auto& w) { w.Guid(kGuidA).Stamped(motionQuery); }, ""},  // no application method
        {0x1700, [&](auto& w) { w.Guid(kGuidA); }, ""},
    };
    // Each case gets a fresh sink and stub, so a stray delivery from an earlier case cannot
    // satisfy a later expectation.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.delivered);
        Sinks fresh;
        TINetApplicationStub own(fresh.All());
        TINetArgumentWriter arguments;
        c.write(arguments);
        // The stub is never started; Dispatch alone decodes and delivers on this thread.
        own.Dispatch(Call(c.id, arguments));
        const std::vector<std::string> expected =
            c.delivered.empty() ? std::vector<std::string>() : std::vector<std::string>{c.delivered};
        EXPECT_EQ(expected, fresh.journal.Entries());
    }
}

// UpdateEntitiesConfig and AddEntity deliver only a TEntityList and RemoveEntity only a TGuidList;
// the same object under the other ID must be dropped.
TEST_F(Fixture, TheConfigurationListsAreDeliveredOnlyAsTheirOwnClass) {
    TEntityList entities;
    (void)entities.Add(TEntity(kGuidB, 13));
    TGuidList guids;
    (void)guids.Add(kGuidA);
    struct Case {
        WORD id;
        const TStreamable& object;
        std::string delivered;
    };
    const Case cases[] = {
        {kAppUpdateEntitiesConfig, entities, "UpdateEntitiesConfig 1"},
        {kAppUpdateEntitiesConfig, guids, ""},
        {kAppAddEntity, entities, "AddEntity 1"},
        {kAppAddEntity, guids, ""},
        {kAppRemoveEntity, guids, "RemoveEntity 1"},
        {kAppRemoveEntity, entities, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.delivered);
        Sinks fresh;
        TINetApplicationStub own(fresh.All());
        // The object is written through the factory alone, with no argument writer, so the block
        // holds just the object as the stub's factory read expects it.
        TMemoryStream block(64);
        TObjectFactory::WriteObject(c.object, block, 0);
        own.Dispatch(TMethodCall(c.id, block.GetData(), block.GetSize()));
        EXPECT_EQ(c.delivered.empty() ? std::vector<std::string>() : std::vector<std::string>{c.delivered},
                  fresh.journal.Entries());
    }
}

// With the directory at 0x0A000002 (167772162), only the 0xFFFFFFFF record is rewritten, in both
// StartDevice and OpenSequence; 0 and 0x0A000009 (167772169) pass unchanged. The default
// TVideoSequence shows as Value -1.
TEST_F(Fixture, AConnectionRecordForTheDirectoryItselfGetsTheDirectorysAddress) {
    stub.SetDirectoryAddress(0x0A000002);
    for (const uint32_t address : {0xFFFFFFFFu, 0u, 0x0A000009u}) {
        TINetArgumentWriter start;
        start.Stamped(Connection(address)).Guid(kGuidB);
        stub.Dispatch(Call(kAppStartDevice, start));
        TINetArgumentWriter open;
        open.Guid(kGuidA).Dword(1).Stamped(TVideoSequence()).Bool(true).Stamped(Connection(address));
        stub.Dispatch(Call(kAppOpenSequence, open));
    }
    EXPECT_EQ((std::vector<std::string>{"StartDevice 167772162 B", "OpenSequence 1 -1 1 167772162 A",
                                        "StartDevice 0 B", "OpenSequence 1 -1 1 0 A",
                                        "StartDevice 167772169 B", "OpenSequence 1 -1 1 167772169 A"}),
              sinks.journal.Entries());
}

// Cut anywhere, a block delivers nothing, except where a default stands in for the unreadable argument.
TEST_F(Fixture, ACutBlockIsDroppedUnlessADefaultStandsIn) {
    TINetArgumentWriter open;
    open.Guid(kGuidA).Dword(31).Stamped(TVideoSequence()).Bool(true).Stamped(Connection(5));
    const std::vector<BYTE> whole(open.GetData(), open.GetData() + open.GetSize());
    // Every prefix from 8 bytes to one short of the whole is sent; OpenSequence has no default for
    // any argument, so none may reach the sink.
    for (size_t size = 8; size < whole.size(); ++size) {
        std::vector<BYTE> cut(whole.begin(), whole.begin() + size);
        cut[0] = static_cast<BYTE>(size);  // the length word agrees with the bytes
        stub.Dispatch(TMethodCall(kAppOpenSequence, cut.data(), static_cast<DWORD>(cut.size())));
    }
    std::vector<BYTE> lying = whole;
    // A length word one byte past the block must drop the call, since the stub reads only within
    // the bytes received.
    lying[0] = static_cast<BYTE>(whole.size() + 1);  // a length word past the bytes received
    stub.Dispatch(TMethodCall(kAppOpenSequence, lying.data(), static_cast<DWORD>(lying.size())));
    EXPECT_TRUE(sinks.journal.Entries().empty());

    // Four bytes that are not the stamp, then the GUID: the record is unreadable, the GUID is not.
    std::vector<BYTE> unstamped = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0x08};
    const auto* guid = reinterpret_cast<const BYTE*>(&kGuidB);
    unstamped.insert(unstamped.end(), guid, guid + 16);
    unstamped[0] = static_cast<BYTE>(unstamped.size());
    const DWORD size = static_cast<DWORD>(unstamped.size());
    // The same bytes go to the two methods that have defaults: InvalidateConfig gets the
    // all-fields mask (4294967295) and StartDevice a default record with address 0, and both still
    // read GUID B.
    stub.Dispatch(TMethodCall(kAppInvalidateConfig, unstamped.data(), size));
    stub.Dispatch(TMethodCall(kAppStartDevice, unstamped.data(), size));
    EXPECT_EQ((std::vector<std::string>{"InvalidateConfig 4294967295 B", "StartDevice 0 B"}),
              sinks.journal.Entries());
}

// With every sink null, the StopDevice block is not read and nothing is delivered; MethodName
// still knows the ID and returns null for 0x1700.
TEST(INetApplicationStub, WithoutSinksNothingIsReadAndNothingDelivered) {
    TINetApplicationStub stub(TApplicationSinks{});
    TINetArgumentWriter arguments;
    arguments.Guid(kGuidB);
    stub.Dispatch(Call(kAppStopDevice, arguments));  // no sink to reach: nothing happens
    EXPECT_EQ(std::u16string(u"INETAPP_APPMETHOD_STOPDEVICE"),
              TINetApplicationStub::MethodName(kAppStopDevice));
    EXPECT_EQ(nullptr, TINetApplicationStub::MethodName(0x1700));
}

// A sink that holds the stub's thread in its first call until released, and notes the charge each call
// carries.
class HoldingSinks : public Sinks {
public:
    // Notes the charge the delivering thread carries (0 when none), counts the call, then blocks
    // until Release; once released, later calls pass straight through. StopDevice writes no
    // journal line, so the journal holds only the other calls.
    bool StopDevice(TGuid) override {
        std::unique_lock lock(m_mutex);
        const std::shared_ptr<TCallbackCharge> carried = TCallbackCharge::Carried();
        m_carried.push_back(carried ? carried->Bytes() : 0);
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        return true;
    }
    // Returns once the stub's thread is inside StopDevice, so the tests know the thread is held
    // before they queue more.
    void WaitForFirstCall() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_calls > 0; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<size_t> Carried() {
        std::lock_guard lock(m_mutex);
        return m_carried;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    std::vector<size_t> m_carried;
    bool m_released = false;
};

// A stub whose thread is held by the application in its first call.
struct HeldStub {
    // The stub is declared after the sinks and writers, so it is built after them and destroyed
    // before them. The first call is refused because the thread is not started yet; the second is
    // taken and holds the thread.
    explicit HeldStub(std::shared_ptr<TCallbackBudget> budget = nullptr)
        : stub(sinks.All(), std::move(budget)) {
        stop.Guid(kGuidB);
        invalidate.Stamped(TFieldMask(1u)).Guid(kGuidB);
        EXPECT_FALSE(stub.QueueAsyncCall(Call(kAppStopDevice, stop), 0, 0));  // not started
        EXPECT_TRUE(stub.StartThread());
        EXPECT_TRUE(stub.QueueAsyncCall(Call(kAppStopDevice, stop), 0, 0));
        sinks.WaitForFirstCall();
    }
    HoldingSinks sinks;
    TINetArgumentWriter stop;
    TINetArgumentWriter invalidate;
    TINetApplicationStub stub;
};

// While the thread is held, 2000 StopDevice calls and one InvalidateConfig must all be taken at
// once, and the sync call answered, before any of them is delivered.
TEST(INetApplicationStubThread, TheConnectionsReaderNeverWaitsForTheApplication) {
    HeldStub held;
    // Far more than the 128 calls that once held the reader: each is queued at once.
    constexpr int kQueued = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kQueued; ++i)
        ASSERT_TRUE(held.stub.QueueAsyncCall(Call(kAppStopDevice, held.stop), 0, 0)) << i;
    EXPECT_TRUE(held.stub.QueueAsyncCall(Call(kAppInvalidateConfig, held.invalidate), 0, 0));
    TSyncMethodCall sync(kAppStopDevice, nullptr, 0);
    EXPECT_TRUE(held.stub.RunSyncCall(sync, 0, 0)) << "answered while the thread is held";
    // Five seconds is a loose bound: only a reader blocked on the held thread would take that
    // long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The held call has left the queue, so 2000 StopDevice calls plus the InvalidateConfig remain.
    EXPECT_EQ(held.stub.GetQueuedCount(), static_cast<size_t>(kQueued + 1));
    EXPECT_EQ(held.sinks.Calls(), 1);

    held.sinks.Release();
    // StopThread delivers all 2001 queued calls before it returns, giving 1 + 2000 StopDevice
    // calls and the single InvalidateConfig line.
    EXPECT_TRUE(held.stub.StopThread());  // what was queued still runs, in order
    EXPECT_EQ(held.sinks.Calls(), 1 + kQueued);
    EXPECT_EQ(held.sinks.journal.Entries(), std::vector<std::string>{"InvalidateConfig 1 B"});
    EXPECT_EQ(held.stub.GetQueuedCount(), 0u);
    EXPECT_FALSE(held.stub.QueueAsyncCall(Call(kAppStopDevice, held.stop), 0, 0));  // stopped: refused
    EXPECT_FALSE(held.stub.RunSyncCall(sync, 0, 0));
}

// One StopDevice call costs ChargeOf(its size); a budget of 4 charges fits the held call and three
// more, so the fifth call, an InvalidateConfig, is refused.
TEST(INetApplicationStubThread, ACallPastTheBudgetIsRefusedWithOneLineAndWhatWasTakenIsStillDelivered) {
    const TMethodCall probe = [] {
        TINetArgumentWriter stop;
        stop.Guid(kGuidB);
        return Call(kAppStopDevice, stop);
    }();
    const size_t charge = TCallbackBudget::ChargeOf(probe.GetSize());
    // Room for the held call and three more.
    auto budget = std::make_shared<TCallbackBudget>(4 * charge);
    HeldStub held(budget);
    // The held call is still in progress, so its charge stays held while the sink runs.
    EXPECT_EQ(budget->Held(), charge);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(held.stub.QueueAsyncCall(probe, 0, 0)) << i;
    EXPECT_EQ(budget->Held(), 4 * charge);
    {
        TraceCapture traces;
        // The refusal writes one trace line naming the method and its ID, and no queue-full line.
        EXPECT_FALSE(held.stub.QueueAsyncCall(Call(kAppInvalidateConfig, held.invalidate), 0, 0));
        EXPECT_NE(std::u16string::npos,
                  traces.Text().find(u"; INETAPP_APPMETHOD_INVALIDATECONFIG (0x1200) not taken"));
        const auto count = [&](const std::u16string& fragment) {
            size_t lines = 0;
            for (const std::u16string& line : traces.Traces()) lines += line.find(fragment) != line.npos;
            return lines;
        };
        EXPECT_EQ(count(u"TINetApplicationStub::QueueAsyncCall"), 1u);
        EXPECT_EQ(count(u"QUEUE FULL"), 0u);
    }
    // A refusal does not stop the stub; it keeps taking calls.
    EXPECT_TRUE(held.stub.IsTaking()) << "the connection decides what a refusal ends";
    held.sinks.Release();
    EXPECT_TRUE(held.stub.StopThread());
    EXPECT_EQ(held.sinks.Calls(), 4);
    EXPECT_TRUE(held.sinks.journal.Entries().empty());
    // Each call carried its own charge while it was delivered, and every charge went back.
    EXPECT_EQ(held.sinks.Carried(), std::vector<size_t>(4, charge));
    EXPECT_EQ(budget->Held(), 0u);
}

// StopThread runs on its own thread because it waits for the held call; meanwhile the stub must
// stop taking calls at once.
TEST(INetApplicationStubThread, StoppingWhileTheApplicationHoldsTheThreadDeliversEverythingQueuedInOrder) {
    HoldingSinks holding;
    TINetApplicationStub stub(holding.All());
    ASSERT_TRUE(stub.StartThread());
    TINetArgumentWriter stop;
    stop.Guid(kGuidB);
    ASSERT_TRUE(stub.QueueAsyncCall(Call(kAppStopDevice, stop), 0, 0));
    holding.WaitForFirstCall();
    // The loop value goes into the record's address, so the journal shows the three StartDevice
    // calls in the order they were queued.
    for (const uint32_t port : {1u, 2u, 3u}) {
        TINetArgumentWriter start;
        start.Stamped(Connection(port)).Guid(kGuidB);
        ASSERT_TRUE(stub.QueueAsyncCall(Call(kAppStartDevice, start), 0, 0));
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        EXPECT_TRUE(stub.StopThread());
        stopped = true;
    });
    // The stop has begun once calls are no longer taken; it cannot end while the call in progress is held.
    EXPECT_TRUE(net_testing::Eventually([&] { return !stub.IsTaking(); }));
    EXPECT_FALSE(stopped.load()) << "the call in progress ends first";
    TINetArgumentWriter late;
    late.Guid(kGuidA);
    EXPECT_FALSE(stub.QueueAsyncCall(Call(kAppStopDevice, late), 0, 0)) << "stopping: no call is taken";
    holding.Release();
    // Joining shows StopThread has returned once the held call and the three queued calls have
    // run.
    stopper.join();
    EXPECT_EQ((std::vector<std::string>{"StartDevice 1 B", "StartDevice 2 B", "StartDevice 3 B"}),
              holding.journal.Entries());
    // Started again, it takes and delivers calls again.
    ASSERT_TRUE(stub.StartThread());
    ASSERT_TRUE(stub.QueueAsyncCall(Call(kAppStopDevice, stop), 0, 0));
    EXPECT_TRUE(stub.StopThread());
    EXPECT_EQ(holding.Calls(), 2);
}

// RunSyncCall is refused before the start; once started it returns true with no return data while
// the queued calls go to the thread.
TEST(INetApplicationStubThread, CallsRunOnTheStubsThreadInArrivalOrderAndASyncCallIsAnsweredEmpty) {
    Sinks sinks;
    TINetApplicationStub stub(sinks.All());
    TSyncMethodCall sync(kAppStopDevice, nullptr, 0);
    EXPECT_FALSE(stub.RunSyncCall(sync, 0, 0));  // not started
    ASSERT_TRUE(stub.StartThread());
    for (const uint32_t port : {1u, 2u, 3u}) {
        TINetArgumentWriter start;
        TConnectionInfo connection;
        connection.IpAddress = port;
        start.Stamped(connection).Guid(kGuidB);
        ASSERT_TRUE(stub.QueueAsyncCall(Call(kAppStartDevice, start), 0, 0));
    }
    EXPECT_TRUE(stub.RunSyncCall(sync, 0, 0));
    EXPECT_EQ(0u, sync.GetReturnDataSize());
    EXPECT_TRUE(stub.StopThread());
    EXPECT_EQ((std::vector<std::string>{"StartDevice 1 B", "StartDevice 2 B", "StartDevice 3 B"}),
              sinks.journal.Entries());
    // Each journal line also records the delivering thread's ID; none may be the test thread, so
    // delivery happened on the stub's thread.
    for (const DWORD thread : sinks.journal.Threads()) EXPECT_NE(TThread_GetCurrentId(), thread);
}

}  // namespace
