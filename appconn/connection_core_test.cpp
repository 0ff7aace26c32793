/*
 * Tests TConnectionCore against fake transports that write to one shared journal.
 * FakeTransportCore replaces the transport seam: modes 1 and 2 build numbered FakeDirectory
 * objects and note whether the synchronizer was already running and which option they got. Each
 * test drives Connect, the forwarders and Disconnect, then checks the journal for the order of
 * creation, calls and deletion. RecordingSinks logs which application callbacks arrived and on
 * which thread, which shows when the synchronizer delivers them.
 */
#include "appconn/connection_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "appconn/fake_transport_testing.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "core/entity.h"
#include "core/streamable_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;

namespace {

using Calls = std::vector<std::string>;

// A core whose modes 1 and 2 build fake transports named "transport 1", "transport 2"...
class FakeTransportCore : public TConnectionCore {
public:
    explicit FakeTransportCore(Journal& journal) : journal(journal) {}
    // Deletes the fake transport while the derived object still exists; the base destructor's own
    // Disconnect then finds no transport.
    ~FakeTransportCore() override { Disconnect(); }

    // The core owns this fake once CreateTransport returns it, so the pointer is only usable while
    // that transport is connected.
    FakeDirectory* last = nullptr;
    // Called with each new transport before the core takes it.
    std::function<void(FakeDirectory&)> prepare;

protected:
    TTransport CreateTransport(uint32_t mode, TDCOMApplicationStub*, uint32_t option) override {
        // An empty TTransport makes Connect fail and disconnect, the same outcome the base gives
        // for unknown modes.
        if (mode != kModeDcom && mode != kModeINet) return {};
        // Records that Connect started the synchronizer before it built the transport, e.g.
        // "synchronizer running 1, option 3".
        journal.Add("synchronizer running " + std::to_string(GetSynchronizer().IsRunning()) + ", option " +
                    std::to_string(option));
        // The counter spans the core's whole life, so a second Connect yields "transport 2" even
        // after the first fake is deleted.
        last = new FakeDirectory(journal, "transport " + std::to_string(++made));
        if (prepare) prepare(*last);
        return last->AsTransport();
    }

private:
    Journal& journal;
    int made = 0;
};

class ConnectionCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }

    Journal journal;
    RecordingSinks sinks;
};

}  // namespace

TEST_F(ConnectionCore, WithoutTransportsConnectFailsCleanlyInEveryMode) {
    TConnectionCore core;
    EXPECT_EQ(core.GetConnectOption(), 0xFFFFFFFFu);
    // Mode 0 is also the initial value of mode, so only mode 3 shows for certain that Connect
    // stored the mode it was given.
    for (uint32_t mode : {3u, 0u}) {
        SCOPED_TRACE(mode);
        // The option is stored even though no transport is built, so GetConnectOption reads 4
        // rather than 0xFFFFFFFF.
        EXPECT_FALSE(core.Connect(mode, sinks.All(), nullptr, nullptr, 4));
        EXPECT_EQ(core.GetMode(), mode);
        EXPECT_EQ(core.GetConnectOption(), 4u);
        EXPECT_FALSE(core.HasTransport());
        EXPECT_FALSE(core.GetDirectoryForwarder().HasTarget());
        EXPECT_FALSE(core.GetArchiverForwarder().HasTarget());
        EXPECT_FALSE(core.GetPlayerForwarder().HasTarget());
        EXPECT_FALSE(core.GetSynchronizer().IsRunning());
        EXPECT_EQ(core.GetSynchronizer().GetSinks().application, nullptr);
        // With no target, the forwarder answers with failure code 1 and does not crash.
        EXPECT_EQ(core.GetDirectoryForwarder().Connect(kGuidA, u"127.0.0.1")->GetCode(), 1u);
    }
}

TEST_F(ConnectionCore, ConnectTargetsEveryForwarderAndDisconnectReleasesTheTransport) {
    FakeTransportCore core(journal);
    ASSERT_TRUE(core.Connect(TConnectionCore::kModeINet, sinks.All(), nullptr, nullptr, 3));
    EXPECT_TRUE(core.GetSynchronizer().IsRunning());
    core.last->SetAnswerCode(0);
    EXPECT_EQ(core.GetDirectoryForwarder().Connect(kGuidA, u"127.0.0.1:5001")->GetCode(), 0u);
    EXPECT_TRUE(core.GetDirectoryForwarder().IsConnected());
    EXPECT_EQ(core.GetArchiverForwarder().StreamCommand9(kGuidA, 1, kGuidB)->GetCode(), 0u);
    EXPECT_TRUE(core.GetPlayerForwarder().IsAvailable());

    EXPECT_TRUE(core.Disconnect());
    EXPECT_FALSE(core.HasTransport());
    EXPECT_FALSE(core.GetSynchronizer().IsRunning());
    // Nothing reaches a transport any more: a failure, never the code 0 of the last call.
    EXPECT_EQ(core.GetDirectoryForwarder().Method108(kGuidA)->GetCode(), 1u);
    EXPECT_EQ(core.GetDirectoryForwarder().GetResult()->GetCode(), 1u);
    EXPECT_EQ(core.GetArchiverForwarder().QueryEvent(kGuidA, TEventQuery())->GetCode(), 1u);
    EXPECT_FALSE(core.GetPlayerForwarder().IsAvailable());
    // The fake is deleted only by Disconnect, after every forwarded call has returned.
    EXPECT_EQ(journal.Entries(), (Calls{"synchronizer running 1, option 3", "created transport 1", "Connect",
                                        "StreamCommand", "deleted transport 1"}));
}

TEST_F(ConnectionCore, ConnectingAgainDeletesTheFirstTransportAndRestartsTheSynchronizerFirst) {
    FakeTransportCore core(journal);
    ASSERT_TRUE(core.Connect(TConnectionCore::kModeDcom, sinks.All(), nullptr, nullptr, 0xFFFFFFFF));
    // Reconnecting disconnects first, which stops the synchronizer and destroys its window; Start
    // then creates a new window.
    const HWND firstWindow = core.GetSynchronizer().GetWindow();
    ASSERT_TRUE(core.Connect(TConnectionCore::kModeINet, sinks.All(), nullptr, nullptr, 0));
    EXPECT_NE(core.GetSynchronizer().GetWindow(), firstWindow);
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_EQ(core.GetMode(), TConnectionCore::kModeINet);
    EXPECT_EQ(journal.Entries(),
              (Calls{"synchronizer running 1, option 4294967295", "created transport 1",
                     "deleted transport 1", "synchronizer running 1, option 0", "created transport 2"}));
}

TEST_F(ConnectionCore, CallbacksFromTheTransportRunOnTheConnectingThreadBeforeDisconnectReturns) {
    FakeTransportCore core(journal);
    // The hook runs on the caller's thread inside GetEntity and posts an event to the synchronizer
    // from there.
    core.prepare = [&](FakeDirectory& fake) {
        fake.duringGetEntity = [&core] {
            EXPECT_TRUE(core.GetSynchronizer().OnRcvEvent(TEventActionRecord(3, kGuidA, 0, nullptr)));
        };
    };
    ASSERT_TRUE(core.Connect(TConnectionCore::kModeINet, sinks.All(), nullptr, nullptr, 0));
    std::thread caller([&] {
        TEntity out(kGuidB);
        core.GetDirectoryForwarder().GetEntity(kGuidA, kGuidB, out);
    });
    caller.join();
    // The event is queued but not yet delivered, because the test thread has not dispatched
    // messages since.
    EXPECT_TRUE(sinks.journal.Entries().empty());
    EXPECT_TRUE(core.Disconnect());
    // The Stop inside Disconnect runs the pending request on this thread, so the sink sees it
    // before Disconnect returns.
    EXPECT_EQ(sinks.journal.Entries(), Calls{"OnRcvEvent 3"});
    EXPECT_EQ(sinks.journal.Threads(), std::vector<DWORD>{TThread_GetCurrentId()});
}

TEST_F(ConnectionCore, DisconnectDuringALongForwardedCallWaitsForItBeforeDeletingTheTransport) {
    using namespace std::chrono_literals;
    FakeTransportCore core(journal);
    std::promise<void> entered;
    core.prepare = [&](FakeDirectory& fake) {
        fake.duringGetEntity = [&] {
            entered.set_value();
            // Longer than a forwarder's lock wait: re-targeting must not give up on it.
            std::this_thread::sleep_for(1500ms);
        };
    };
    ASSERT_TRUE(core.Connect(TConnectionCore::kModeINet, sinks.All(), nullptr, nullptr, 0));
    core.last->SetAnswerCode(0);
    std::future<uint32_t> call = std::async(std::launch::async, [&] {
        TEntity out(kGuidB);
        return core.GetDirectoryForwarder().GetEntity(kGuidA, kGuidB, out)->GetCode();
    });
    // Disconnect must start only after the call is inside the transport, otherwise the test would
    // not exercise the wait.
    entered.get_future().wait();
    EXPECT_TRUE(core.Disconnect());
    EXPECT_EQ(call.get(), 0u);
    EXPECT_EQ(journal.Entries(), (Calls{"synchronizer running 1, option 0", "created transport 1",
                                        "GetEntity begins", "GetEntity ends", "deleted transport 1"}));
    EXPECT_EQ(core.GetDirectoryForwarder().GetResult()->GetCode(), 1u);
}
