// The replicator's thread, connection and timers: the first connect and its retries, the connection check,
// the soft-broken watchdog of a primary, and the shut-down, against a fake directory on a frozen clock.
#include "Os/trace_capture.h"
#include "failover/replicator_test_support.h"
#include "failover/slow_config_database.h"
#include "platform/user/window.h"
#include "platform/user/window_timer.h"

namespace failover_test {
namespace {

constexpr const char16_t* kEstablished = u"log: Connection established with directory\r\n";
constexpr const char16_t* kLost = u"log: Connection lost with directory: the connection was reset\r\n";

using TReplicatorTest = TReplicatorFixture;

// How many replicator threads have ended while traces were captured (each says so last thing).
size_t ReplicatorThreadsEnded() {
    Debug_LockTrace();
    size_t ended = 0;
    for (const std::u16string& trace : TraceCapture::Traces())
        ended += trace.find(u"TThread_Main: End") != std::u16string::npos &&
                 trace.find(u"CNORVVexaReplicator::Run") != std::u16string::npos;
    Debug_UnlockTrace();
    return ended;
}

TEST_F(TReplicatorTest, ConnectsToThePrimaryAtItsPortAndRegistersWithTheManager) {
    IReplicator* replicator = Start(0);
    ASSERT_TRUE(Connected(1));
    ASSERT_TRUE(WaitUntil([&] { return host_->Count(kEstablished) == 1; }));
    const TFakeDirectory::Record record = directory_.Recorded();
    EXPECT_EQ(record.addresses, std::vector<std::u16string>{u"2 127.0.0.1:7999"});
    EXPECT_EQ(record.clientsMade, 1);
    EXPECT_EQ(manager_->asked, std::vector<std::u16string>{kPrimaryIp});
    EXPECT_EQ(manager_->replicators, std::vector<bool>{true});
    // A backup has no watchdog: it never asks for the period.
    EXPECT_TRUE(host_->periodAskedFor.empty());
    EXPECT_EQ(replicator->KeepAlive(), S_OK);
    EXPECT_EQ(replicator->Initialize(static_cast<IHostServices*>(host_.get()), 0, nullptr, nullptr),
              E_UNEXPECTED);

    // The manager lets go of the replicator at the shut-down, which returns once the thread has ended.
    EXPECT_EQ(replicator->Shutdown(), S_OK);
    EXPECT_EQ(manager_->replicators, (std::vector<bool>{true, false}));
    EXPECT_FALSE(manager_->held);
    EXPECT_EQ(replicator->KeepAlive(), S_OK);
}

// A quit message waiting in the caller's queue does not cut Shutdown's wait short: the thread's last calls
// into the caller's apartment are served and the thread has ended when it returns; the quit is kept.
TEST_F(TReplicatorTest, ShutdownReturnsOnceTheThreadHasEndedEvenWithAQuitWaiting) {
    TraceCapture traces;
    IReplicator* replicator = Start(0);
    ASSERT_TRUE(Connected(1));
    PostQuitMessage(7);
    EXPECT_EQ(replicator->Shutdown(), S_OK);
    EXPECT_EQ(manager_->replicators, (std::vector<bool>{true, false})) << "served before Shutdown returned";
    EXPECT_EQ(ReplicatorThreadsEnded(), 1u);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "kept for the caller's own loop";
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "posted again once";
}

// A host that lets go of the replicator without Shutdown while its thread is inside a directory call and a
// quit message waits in the host's queue: the last reference goes on the host's thread, wherever it was
// held (by the host, or by the manager the replicator registered with), and the replicator shuts down
// there, its thread ended, before anything of it goes; the quit is kept.
TEST_F(TReplicatorTest, AReplicatorReleasedWithoutShutdownShutsDownBeforeItGoes) {
    struct Case {
        const char* name;
        bool withManager;
    };
    const Case cases[] = {
        {"the host held the last reference", false},
        {"the manager held the last reference", true},
    };
    // The caught connect goes on at a timer of this thread, which a wait dispatches only after any quit.
    static TFakeDirectory* gate = nullptr;
    gate = &directory_;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = u"TReplicatorTestGate";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, u"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    TraceCapture traces;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_->manager = c.withManager ? com::Ref<IUnknown>(manager_.get()) : com::Ref<IUnknown>();
        const size_t ended = ReplicatorThreadsEnded();
        directory_.HoldConnects();
        com::Ref<IReplicator> replicator;
        ASSERT_EQ(
            com::CreatePlainInstance<CNORVVexaReplicator>(nullptr, IID_IReplicator, replicator.PutVoid()),
            S_OK);
        ASSERT_EQ(replicator->Initialize(static_cast<IHostServices*>(host_.get()), 0,
                                         com::Bstr(kPrimaryIp).get(), nullptr),
                  S_OK);
        ASSERT_TRUE(WaitUntil([&] { return directory_.ConnectsWaiting() == 1; }));
        Pump();  // what the thread let go of before its connect
        ASSERT_EQ(static_cast<bool>(manager_->held), c.withManager);
        ASSERT_EQ(SetTimer(window, 1, 10, [](HWND, UINT, UINT_PTR, DWORD) { gate->ReleaseConnects(); }), 1u);
        clock_.Advance(10);
        PostQuitMessage(3);
        replicator.Reset();
        if (c.withManager) manager_->held.Reset();
        EXPECT_EQ(ReplicatorThreadsEnded(), ended + 1) << "the thread ended before the replicator went";
        EXPECT_EQ(directory_.Alive(), 0u) << "its client went with its shut-down";
        MSG msg{};
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 3u);
        KillTimer(window, 1);
    }
    directory_.ReleaseConnects();  // a case that failed leaves none caught
    DestroyWindow(window);
}

TEST_F(TReplicatorTest, AnAddressNoEntryCarriesIsReachedOverDcomAndSaidSo) {
    Start(0, u"10.9.9.9");
    ASSERT_TRUE(Connected(1));
    EXPECT_EQ(directory_.Recorded().addresses, std::vector<std::u16string>{u"1 10.9.9.9"});
    EXPECT_EQ(
        host_->Count(
            u"log: Replicator: no priority list entry has the address 10.9.9.9; connecting over DCOM\r\n"),
        1u);
}

TEST_F(TReplicatorTest, AConnectionTypeOfZeroMeansDcomAtTheBareAddress) {
    manager_->connectionTypes[kPrimaryIp] = 0;
    Start(0);
    ASSERT_TRUE(Connected(1));
    EXPECT_EQ(directory_.Recorded().addresses, std::vector<std::u16string>{u"1 127.0.0.1"});
}

// A directory that never answers: a connect every 5000 ms, nothing logged, and for a primary one
// SetSoftBroken(1) exactly 1.5 host periods after the start; after it no timer runs.
TEST_F(TReplicatorTest, ASilentDirectoryMakesAPrimarySoftBrokenOnceAfterOneAndAHalfPeriods) {
    struct Case {
        DWORD period;
        HRESULT answer;
        ULONGLONG watchdog;
        bool defaultLogged;
    };
    const Case cases[] = {
        {20000, S_OK, 30000, false},
        {1001, S_OK, 1501, false},
        // A host that cannot give the period gets the default one, and is told.
        {1001, E_FAIL, 30000, true},
        {0, S_OK, 30000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.answer);
        directory_.SetReachable(false);
        host_->period = c.period;
        host_->periodAnswer = c.answer;
        host_->journal.clear();
        manager_->softBroken.clear();
        manager_->softBrokenAt.clear();
        const ULONGLONG start = GetTickCount64();
        const size_t before = directory_.Recorded().addresses.size() + 1;
        host_->periodAskedFor.clear();
        IReplicator* replicator = Start(1);
        Settle();
        ASSERT_EQ(directory_.Recorded().addresses.size(), before);
        EXPECT_EQ(host_->periodAskedFor, std::vector<std::u16string>{u"VexarionDirectory"});

        Advance(c.watchdog - 1);
        EXPECT_TRUE(manager_->softBroken.empty());
        EXPECT_EQ(directory_.Recorded().addresses.size(), before + (c.watchdog - 1) / 5000);
        Advance(1);
        EXPECT_EQ(manager_->softBroken, std::vector<LONG>{1});
        EXPECT_EQ(manager_->softBrokenAt, std::vector<ULONGLONG>{start + c.watchdog});

        const size_t tries = directory_.Recorded().addresses.size();
        Advance(25000);
        EXPECT_EQ(manager_->softBroken, std::vector<LONG>{1});
        EXPECT_EQ(directory_.Recorded().addresses.size(), tries) << "no connect after the watchdog";
        EXPECT_EQ(host_->Count(kEstablished), 0u);
        EXPECT_EQ(host_->Count(
                      u"log: Replicator: the host gives no period for VexarionDirectory; the watchdog uses "
                      u"30000 ms\r\n"),
                  c.defaultLogged ? 1u : 0u);
        replicator->Shutdown();
    }
}

TEST_F(TReplicatorTest, ABackupHasNoWatchdog) {
    directory_.SetReachable(false);
    Start(0);
    Settle();
    Advance(40000);
    EXPECT_TRUE(manager_->softBroken.empty());
    EXPECT_TRUE(host_->periodAskedFor.empty());
    EXPECT_EQ(directory_.Recorded().addresses.size(), 9u) << "a connect at the start and every 5000 ms";
}

TEST_F(TReplicatorTest, AConnectionLostAndRegainedBeforeTheWatchdogSignalsNothing) {
    host_->period = 20000;
    Start(1);
    ASSERT_TRUE(Connected(1));
    Advance(40000);  // the watchdog of the start is off since the connect
    directory_.SetReachable(false);
    Advance(10000);  // the check finds the connection lost
    ASSERT_EQ(host_->Count(kLost), 1u);
    directory_.SetReachable(true);
    Advance(5000);  // the reconnect
    ASSERT_TRUE(Connected(2));
    Advance(40000);
    EXPECT_TRUE(manager_->softBroken.empty());
    EXPECT_EQ(host_->Count(kEstablished), 2u);
    EXPECT_EQ(host_->Count(kLost), 1u);
}

TEST_F(TReplicatorTest, AConnectionLostForOneAndAHalfPeriodsMakesAPrimarySoftBroken) {
    host_->period = 20000;
    Start(1);
    ASSERT_TRUE(Connected(1));
    directory_.SetReachable(false);
    Advance(10000);
    ASSERT_EQ(host_->Count(kLost), 1u);
    const ULONGLONG lost = GetTickCount64();
    Advance(29999);
    EXPECT_TRUE(manager_->softBroken.empty());
    Advance(1);
    EXPECT_EQ(manager_->softBrokenAt, std::vector<ULONGLONG>{lost + 30000});
    EXPECT_EQ(host_->periodAskedFor.size(), 2u) << "asked at the start and after the loss";
}

// A directory that takes every connect and loses each connection before the next check: the host hears of
// the first loss, the first reconnect and the loss after it at once (with how long the connection held, to
// its loss), then a line a minute with the count, and the return once a connection has held for a minute.
// The figures count from that loss, seen a second after the connect: none of the time told as connected.
TEST_F(TReplicatorTest, AConnectionThatKeepsBreakingIsToldOnceAMinuteAndItsReturnOnceItHolds) {
    Start(0);
    ASSERT_TRUE(Connected(1));
    const size_t from = host_->journal.size();
    for (int cycle = 0; cycle < 12; ++cycle) {  // 3 minutes of 15 s: lost at a check, back at a connect
        directory_.SetReachable(false);
        Advance(10000);
        directory_.SetReachable(true);
        Advance(5000);
    }
    ASSERT_TRUE(Connected(13));
    const std::vector<std::u16string> lines(host_->journal.begin() + static_cast<std::ptrdiff_t>(from),
                                            host_->journal.end());
    EXPECT_EQ(
        lines,
        (std::vector<std::u16string>{
            kLost,
            kEstablished,
            // Lost within the first second after the connect, found at the check.
            u"log: Connection lost with directory: the connection held 1 s: the connection was reset\r\n",
            u"log: Connection with directory 127.0.0.1:7999 still failing after 5 tries in 69 s: "
            u"lost 1 s after the connect: the connection was reset\r\n",
            u"log: Connection with directory 127.0.0.1:7999 still failing after 9 tries in 129 s: "
            u"lost 1 s after the connect: the connection was reset\r\n",
        }));

    Advance(60000);  // the last connection holds
    ASSERT_EQ(host_->journal.size(), from + lines.size() + 1);
    EXPECT_EQ(host_->journal.back(),
              u"log: Connection with directory 127.0.0.1:7999 back after 11 failed tries in 164 s; the "
              u"connection has held for 60 s\r\n");
    // A loss after it is a new outage, told at once.
    directory_.SetReachable(false);
    Advance(10000);
    EXPECT_EQ(host_->journal.back(), kLost);
}

TEST_F(TReplicatorTest, AHostWithoutAConfigurationManagerStillConnects) {
    host_->manager.Reset();
    Start(0);
    ASSERT_TRUE(Connected(1));
    EXPECT_EQ(directory_.Recorded().addresses, std::vector<std::u16string>{u"1 127.0.0.1"});
}

// The directory's events wait on the replicator's own list holding their call's share of the connection's
// budget, which goes back once the last of them is taken up; a close for the budget is told to the host at
// once, not behind the events still waiting, and so is a shut-down taken.
TEST_F(TReplicatorTest, EventsOnTheOwnListHoldTheirCallsChargeAndAnOverflowOrAShutDownGoesBeforeThem) {
    constexpr uint32_t kEvents = 200;
    TEntityList update;
    for (uint32_t i = 0; i < kEvents; ++i) {
        TEntity entity(GUID{0x0C0C0000u + i, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}}, 6);
        entity.SetName(u"listed");
        update.Add(entity);
    }
    directory_.SendUpdateOnConnect(update);
    directory_.ChargeUpdateOnConnect(1000);
    const replicator_testing::SlowStore slow(10);  // 2 s for the update
    IReplicator* replicator = Start(0);
    ASSERT_TRUE(WaitUntil([&] { return directory_.Recorded().connects == 1; }));
    const std::shared_ptr<TCallbackBudget> budget = directory_.Budget();
    ASSERT_TRUE(budget);
    EXPECT_EQ(budget->Held(), TCallbackBudget::ChargeOf(1000)) << "held while the update's events wait";

    const auto told = [&] {
        return std::count_if(host_->journal.begin(), host_->journal.end(), [](const std::u16string& entry) {
            return entry.rfind(
                       u"log: Replicator: the directory's changes waiting for the local store passed "
                       u"128 MiB; the connection was closed",
                       0) == 0;
        });
    };
    budget->ReportOverflow();  // as the connection does when the budget closes it
    ASSERT_TRUE(WaitUntil([&] { return told() == 1; }));
    EXPECT_LT(directory_.Recorded().fetched.size(), kEvents / 2) << "told before the events waiting";
    EXPECT_EQ(budget->Held(), TCallbackBudget::ChargeOf(1000));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(replicator->Shutdown(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "not behind the events";
    EXPECT_LT(directory_.Recorded().fetched.size(), kEvents);
    EXPECT_EQ(budget->Held(), 0u) << "the events left went with the thread";
    EXPECT_EQ(told(), 1);
}

}  // namespace
}  // namespace failover_test
