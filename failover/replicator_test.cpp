// The replicator's thread, connection and timers: the first connect and its retries, the connection check,
// the soft-broken watchdog of a primary, and the shut-down, against a fake directory on a frozen clock.
#include "failover/replicator_test_support.h"

namespace failover_test {
namespace {

constexpr const char16_t* kEstablished = u"log: Connection established with directory\r\n";
constexpr const char16_t* kLost = u"log: Connection lost with directory\r\n";

using TReplicatorTest = TReplicatorFixture;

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

TEST_F(TReplicatorTest, AHostWithoutAConfigurationManagerStillConnects) {
    host_->manager.Reset();
    Start(0);
    ASSERT_TRUE(Connected(1));
    EXPECT_EQ(directory_.Recorded().addresses, std::vector<std::u16string>{u"1 127.0.0.1"});
}

}  // namespace
}  // namespace failover_test
