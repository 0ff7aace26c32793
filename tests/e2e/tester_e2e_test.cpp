// The directory connection tester end to end: the real configuration manager, told the system is soft
// broken, starts it; it tries the directory that bears the local system's name at once and every 5 s,
// controls each synchronised application and logs each failure, and on the first success clears the
// soft-broken state.
#include "core/registry.h"
#include "failover/config_mgr.h"
#include "tests/e2e/directory_suite.h"

namespace e2e {
namespace {

constexpr const char16_t* kFailed = u"log: CDirectoryConnectionTester : Connection failed\r\n";
constexpr const char16_t* kSuccess = u"log: CDirectoryConnectionTester : Connection success\r\n";

TEST_P(DirectoryEndToEnd, TheTesterClearsTheSoftBrokenStateOnceTheDirectoryAnswers) {
    struct Case {
        const char* name;
        int refusals;  // tries the directory refuses before it accepts
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"answering at once", 0, {kSuccess}},
        {"two refusals first",
         2,
         {u"control: App1", u"control: App2", kFailed, u"control: App1", u"control: App2", kFailed,
          kSuccess}},
    };
    StartDirectory({1, {}});
    // The system is the directory's host: the tester finds its entry by that address.
    const std::u16string system = Directory().Address();
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    ASSERT_TRUE(registry.SetString(TConfigMgrSettings::FailoverKey(), u"SystemID", system.c_str()));
    ASSERT_TRUE(registry.SetString(TConfigMgrSettings().ClassKey(), u"SyncApp", u"App1|1|App2|0"));
    TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
    ASSERT_TRUE(list.AddEntry(system.c_str(), system.c_str(), Directory().ConnectionType(),
                              Directory().ConnectionType(), 0));
    ASSERT_TRUE(list.SetListVersion(10.0));
    ASSERT_TRUE(m_store.SaveAllFields(list));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com::Ref<IConfigurationMgr> manager;
        ASSERT_EQ(
            com::CreatePlainInstance<CNORVVexaConfigMgr>(nullptr, IID_IConfigurationMgr, manager.PutVoid()),
            S_OK);
        ASSERT_EQ(manager->Initialize(static_cast<IHostServices*>(m_host.get())), S_OK);
        com::Ref<IVexaConfigurationMgr> failover;
        ASSERT_EQ(manager.Query(failover), S_OK);
        m_host->manager = com::Ref<IUnknown>(manager.get());
        m_host->journal.clear();
        m_host->journalAt.clear();
        ASSERT_TRUE(Directory().SetRefusing(c.refusals > 0));

        ASSERT_EQ(failover->SetSoftBroken(1), S_OK);
        if (c.refusals > 0) {
            ASSERT_TRUE(WaitUntil([&] { return m_host->Count(kFailed) == static_cast<size_t>(c.refusals); }));
            ASSERT_TRUE(Directory().SetRefusing(false));  // the next try is 5 s away
        }
        ASSERT_TRUE(Logged(u"soft broken: 0"));
        std::vector<std::u16string> tries;
        for (const std::u16string& entry : m_host->journal)
            if (entry.rfind(u"control: ", 0) == 0 ||
                entry.find(u"CDirectoryConnectionTester") != std::u16string::npos)
                tries.push_back(entry);
        EXPECT_EQ(tries, c.expected);
        LONG state = -1;
        EXPECT_EQ(manager->IsSoftBroken(&state), S_OK);
        EXPECT_EQ(state, 0);

        m_host->manager.Reset();
        EXPECT_EQ(manager->Shutdown(), S_OK);
    }
}

}  // namespace
}  // namespace e2e
