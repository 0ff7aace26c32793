// The directory connection tester: a try at once when started, one 5000 ms after each failure with the
// synchronised applications controlled and the failure logged, and on success the soft-broken state
// cleared on the configuration manager, which stops the tester. Run against a fake directory, with a real
// configuration manager in the test's apartment and a frozen tick clock.
#include "failover/directory_connection_tester.h"

#include "Os/active_object_message_testing.h"
#include "core/registry.h"
#include "failover/config_mgr.h"
#include "failover/replicator_test_support.h"
#include "platform/base/code_page.h"
#include "platform/winsock/host_lookup.h"

namespace failover_test {
namespace {

constexpr const char16_t* kFailed = u"log: CDirectoryConnectionTester : Connection failed\r\n";
constexpr const char16_t* kSuccess = u"log: CDirectoryConnectionTester : Connection success\r\n";
constexpr const char16_t* kStarting = u"log: Starting Directory Connection tester\r\n";

class TDirectoryConnectionTesterTest : public TReplicatorFixture {
protected:
    void SetUp() override {
        TReplicatorFixture::SetUp();
        ASSERT_TRUE(registry_.SetString(TConfigMgrSettings::FailoverKey(), u"SystemID", u"DIR1"));
        SetSyncApp(u"App1|1|App2|0");
        // The tester looks the system's name up among the addresses.
        TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
        list.AddEntry(u"DIR1", u"DIR1", 7999, 7999, 0);
        list.SetListVersion(10.0);
        ASSERT_TRUE(store_.SaveAllFields(list));
    }
    void TearDown() override {
        tester_.reset();
        if (configMgr_) configMgr_->Shutdown();
        configMgr_.Reset();
        host_->manager.Reset();
        TReplicatorFixture::TearDown();
    }

    void SetSyncApp(const WCHAR* value) {
        ASSERT_TRUE(registry_.SetString(TConfigMgrSettings().ClassKey(), u"SyncApp", value));
    }
    // The real configuration manager, initialised with the recording host, which hands it out.
    IConfigurationMgr* StartManager() {
        EXPECT_EQ(com::CreatePlainInstance<CNORVVexaConfigMgr>(nullptr, IID_IConfigurationMgr,
                                                               configMgr_.PutVoid()),
                  S_OK);
        EXPECT_EQ(configMgr_->Initialize(static_cast<IHostServices*>(host_.get())), S_OK);
        host_->manager = com::Ref<IUnknown>(configMgr_.get());
        return configMgr_.get();
    }
    // A tester of the test's own, started as the manager starts its one.
    CDirectoryConnectionTester& StartTester() {
        tester_ = std::make_unique<CDirectoryConnectionTester>();
        EXPECT_EQ(tester_->Initialize(static_cast<IHostNotify*>(host_.get())), S_OK);
        EXPECT_EQ(tester_->StartTest(com::Bstr(u"DIR1").get()), S_OK);
        SettleTester();
        return *tester_;
    }
    // The tester has handled its queue and the timers due on the clock as it stands (see Settle).
    void SettleTester() {
        EXPECT_TRUE(tester_->Send(Call([] {})));
        EXPECT_TRUE(tester_->Send(Call([] {})));
    }
    void AdvanceTester(ULONGLONG ms) {
        clock_.Advance(ms);
        SettleTester();
    }
    LONG SoftBroken() {
        LONG state = -1;
        EXPECT_EQ(configMgr_->IsSoftBroken(&state), S_OK);
        return state;
    }

    TRegistry registry_{TRegistry::kLocalMachine, TStringEx()};
    com::Ref<IConfigurationMgr> configMgr_;
    std::unique_ptr<CDirectoryConnectionTester> tester_;
};

TEST_F(TDirectoryConnectionTesterTest, AReachableDirectoryClearsTheStateAtOnce) {
    StartManager();
    StartTester();
    EXPECT_EQ(host_->journal, (std::vector<std::u16string>{kSuccess, u"soft broken: 0"}));
    const TFakeDirectory::Record record = directory_.Recorded();
    EXPECT_EQ(record.tries, 1);
    EXPECT_EQ(record.addresses, std::vector<std::u16string>{u"2 DIR1:7999"});
    EXPECT_EQ(record.connects, 0) << "a try registers nothing";
    AdvanceTester(20000);
    EXPECT_EQ(directory_.Recorded().tries, 1) << "no timer after a success";
}

TEST_F(TDirectoryConnectionTesterTest, EachFailureControlsTheSynchronisedApplicationsThenLogs) {
    struct Case {
        const WCHAR* syncApp;
        std::vector<std::u16string> perFailure;
    };
    const Case cases[] = {
        {u"App1|1|App2|0", {u"control: App1", u"control: App2", kFailed}},
        {u"", {kFailed}},  // no synchronised applications: a failure only logs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.syncApp, c.syncApp + std::char_traits<char16_t>::length(c.syncApp)));
        SetSyncApp(c.syncApp);
        StartManager();
        host_->journal.clear();
        directory_.RefuseNext(2);
        StartTester();
        EXPECT_EQ(host_->journal, c.perFailure);
        AdvanceTester(4999);
        EXPECT_EQ(directory_.Recorded().tries % 3, 1) << "the next try waits 5000 ms";
        AdvanceTester(1);
        AdvanceTester(5000);
        std::vector<std::u16string> expected = c.perFailure;
        expected.insert(expected.end(), c.perFailure.begin(), c.perFailure.end());
        expected.push_back(kSuccess);
        expected.push_back(u"soft broken: 0");
        EXPECT_EQ(host_->journal, expected);
        tester_.reset();
        configMgr_->Shutdown();
        configMgr_.Reset();
    }
    EXPECT_EQ(directory_.Recorded().tries, 6);
}

TEST_F(TDirectoryConnectionTesterTest, AStopEndsTheTriesAndDropsTheClientOnTheTestersThread) {
    StartManager();
    directory_.SetReachable(false);
    CDirectoryConnectionTester& tester = StartTester();
    EXPECT_EQ(host_->Count(kFailed), 1u);
    EXPECT_EQ(directory_.Alive(), 1u);
    EXPECT_EQ(tester.StopTest(), S_OK);
    SettleTester();
    EXPECT_EQ(directory_.Alive(), 0u);
    AdvanceTester(20000);
    EXPECT_EQ(directory_.Recorded().tries, 1);

    // Started again, it makes a new client and tries again.
    EXPECT_EQ(tester.Initialize(static_cast<IHostNotify*>(host_.get())), S_OK);
    EXPECT_EQ(tester.StartTest(com::Bstr(u"DIR1").get()), S_OK);
    SettleTester();
    EXPECT_EQ(directory_.Recorded().tries, 2);
    EXPECT_EQ(directory_.Recorded().clientsMade, 2);
}

// The entries carry addresses: SystemID is found as it is, else by the addresses its name resolves to (the
// local host's name also by its interfaces'), else it is tried over DCOM.
TEST_F(TDirectoryConnectionTesterTest, TheSystemIsFoundByItsNameOrItsAddressElseTriedOverDcom) {
    struct Case {
        const WCHAR* systemId;
        const char16_t* tried;
        bool dcomLogged;
    };
    const Case cases[] = {
        {u"DIR1", u"2 DIR1:7999", false},
        {u"dirhost-b", u"2 127.0.0.7:7001", false},  // its second address is the entry's
        {u"DIRHOST", u"2 192.0.2.5:7002", false},    // the local host: an interface's address
        {u"DIR9", u"1 DIR9", true},
    };
    winsock::SetHostForTesting("dirhost", {{192, 0, 2, 5}});
    const winsock::testing::FakeHostTable names{{{"DIRHOST-B", {{127, 0, 0, 6}, {127, 0, 0, 7}}}}};
    TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
    list.AddEntry(u"DIR1", u"DIR1", 7999, 7999, 0);
    list.AddEntry(u"B", u"127.0.0.7", 7001, 7001, 1);
    list.AddEntry(u"C", u"192.0.2.5", 7002, 7002, 2);
    list.SetListVersion(11.0);
    ASSERT_TRUE(store_.SaveAllFields(list));
    StartManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(text::Utf16ToUtf8(c.systemId));
        host_->journal.clear();
        const size_t before = directory_.Recorded().addresses.size();
        tester_ = std::make_unique<CDirectoryConnectionTester>();
        EXPECT_EQ(tester_->Initialize(static_cast<IHostNotify*>(host_.get())), S_OK);
        EXPECT_EQ(tester_->StartTest(com::Bstr(c.systemId).get()), S_OK);
        SettleTester();
        const std::vector<std::u16string> addresses = directory_.Recorded().addresses;
        ASSERT_EQ(addresses.size(), before + 1);
        EXPECT_EQ(addresses.back(), c.tried);
        EXPECT_EQ(host_->Count(u"log: CDirectoryConnectionTester : no priority list entry has the address " +
                               std::u16string(c.systemId) + u"; connecting over DCOM\r\n"),
                  c.dcomLogged ? 1u : 0u);
        tester_.reset();
    }
}

TEST_F(TDirectoryConnectionTesterTest, WithoutAConfigurationManagerNothingIsTried) {
    host_->manager.Reset();
    StartTester();
    EXPECT_EQ(directory_.Recorded().tries, 0);
    EXPECT_TRUE(host_->journal.empty());
}

// The manager's own tester, through its soft-broken state.
TEST_F(TDirectoryConnectionTesterTest, TheManagersSoftBrokenStateStartsAndStopsItsTester) {
    IConfigurationMgr* manager = StartManager();
    com::Ref<IVexaConfigurationMgr> vexa;
    ASSERT_EQ(manager->QueryInterface(IID_IVexaConfigurationMgr, vexa.PutVoid()), S_OK);
    ASSERT_EQ(vexa->SetSoftBroken(1), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return host_->Count(u"soft broken: 0") == 1; }));
    EXPECT_EQ(host_->journal,
              (std::vector<std::u16string>{kStarting, u"soft broken: 1", kSuccess, u"soft broken: 0"}));
    EXPECT_EQ(SoftBroken(), 0);
    ASSERT_TRUE(WaitUntil([&] { return directory_.Alive() == 0; })) << "the success stopped the tester";

    // Soft broken again against a silent directory; the shut-down ends the tries.
    directory_.SetReachable(false);
    ASSERT_EQ(vexa->SetSoftBroken(1), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return host_->Count(kFailed) == 1; }));
    EXPECT_EQ(SoftBroken(), 1);
    EXPECT_EQ(manager->Shutdown(), S_OK);
    EXPECT_EQ(directory_.Alive(), 0u);
    const int tries = directory_.Recorded().tries;
    clock_.Advance(20000);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(directory_.Recorded().tries, tries);
}

}  // namespace
}  // namespace failover_test
