// The connection to the directory under faults: a directory stopped (SIGSTOP) while the backup pushes loses
// the connection within the send bound (or the liveness check's) instead of holding the backup, and after it
// resumes the backup sends what did not arrive; a directory that leaves a synchronous TestConnection
// unanswered still passes the check, which sends one connection test; a primary named by its host name finds
// its entry by address and clears its soft-broken state; the host's log names the address and the cause of
// failed reconnects.
#include <signal.h>

#include <string>

#include "core/registry.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/applications/site_entity.h"
#include "failover/config_mgr.h"
#include "failover/config_mgr_settings.h"
#include "platform/base/code_page.h"
#include "platform/winsock/host_lookup.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char16_t* kTesterFailed = u"log: CDirectoryConnectionTester : Connection failed\r\n";

// A site only the backup holds.
GUID LocalOnly(uint32_t n) {
    return GUID{0x10CA2000u + n, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 0, 2}};
}

std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Resumes a stopped program whatever way the case ends.
struct TResumeAtEnd {
    TChildProcess& program;
    ~TResumeAtEnd() { program.Signal(SIGCONT); }
};

TEST_P(DirectoryProgramEndToEnd,
       AStoppedDirectoryLosesTheConnectionWithinTheBoundAndTheBackupSendsTheRestAfterIt) {
    TDirectoryProcess* process = &Standin();
    // Far more than the sockets' buffers hold: the pushes fill them while the directory is stopped.
    constexpr uint32_t kLocalOnly = 72;
    const std::u16string filler(64 * 1024, u'x');
    for (uint32_t i = 1; i <= kLocalOnly; ++i) {
        TSiteEntity site(LocalOnly(i));
        site.SetName((u"made on the backup " + Utf16(std::to_string(i))).c_str());
        site.SetNameTimestamp(TDateTime::NowUtc());
        site.SetDescription(filler.c_str());
        site.SetDescriptionTimestamp(TDateTime::NowUtc());
        Store(site);
    }
    StartDirectory({3, Group()});
    StartReplicator(0);
    // The bulk list has left the directory once its registration is logged; the pushes answer it.
    ASSERT_TRUE(WaitUntil([&] { return process->Program().CountLines(": RegisterApplication ") > 0; }));
    process->Program().Signal(SIGSTOP);
    const TResumeAtEnd resume{process->Program()};

    // The replicator's thread got through its pushes and its check while the directory stays stopped.
    // Lost by the bound that passes first: the send's, while the pushes fill the sockets' buffers, or the
    // liveness check's when a connection check comes first (the pushes take that long under
    // ThreadSanitizer on a busy machine).
    ASSERT_TRUE(LoggedStarting(kLost));
    const std::u16string lost = Host().journal[FindStarting(kLost)];
    EXPECT_TRUE(lost == std::u16string(kLost) + u"a send took longer than 8 s\r\n" ||
                lost == std::u16string(kLost) + u"no answer to the liveness check within 3 s\r\n")
        << text::Utf16ToUtf8(lost);
    EXPECT_TRUE(
        Logged(u"log: Replicator: the connection was lost while sending the 72 entities only this "
               u"system holds; what did not reach the directory goes after the next connect\r\n"));
    process->Program().Signal(SIGCONT);

    ASSERT_TRUE(WaitUntil([&] { return Directory().Registrations() >= 2; }));
    ASSERT_TRUE(WaitUntil([&] {
        for (uint32_t i = 1; i <= kLocalOnly; ++i)
            if (!process->Program().CountLines(": PushNewEntity " + TDirectoryLog::Text(LocalOnly(i))))
                return false;
        return true;
    }));
    ASSERT_TRUE(CaughtUp());
    ExpectSynced(3);
    // Every one reached the directory (above); a few of those before, at and after the cut are compared
    // whole.
    for (uint32_t i = 1; i <= kLocalOnly; i += 7) EXPECT_TRUE(InStep(LocalOnly(i))) << i;
    EXPECT_TRUE(InStep(LocalOnly(kLocalOnly)));
}

TEST_P(DirectoryProgramEndToEnd, ADirectoryThatLeavesATestCallUnansweredStillPassesTheCheck) {
    TDirectoryProcess* process = &Standin();
    StartDirectory({1, Group()});
    TChildProcess& program = process->Program();
    const size_t from = program.LineCount();
    ASSERT_TRUE(program.Send("answertest off"));
    ASSERT_TRUE(program.WaitForLine("answertest off", from, 10s));
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));

    // Each check asks GetEntity of the null GUID; two checks, 10 s apart, or a loss.
    const std::string probe = ": GetEntity " + TDirectoryLog::Text(GUID_NULL);
    ASSERT_TRUE(WaitUntil([&] { return program.CountLines(probe) >= 2 || CountStarting(kLost) > 0; }));
    EXPECT_EQ(CountStarting(kLost), 0u);
    EXPECT_EQ(program.CountLines(": TestConnection "), 2u) << "one connection test per check";
    EXPECT_EQ(program.CountLines(": TestConnection code 2, "), 0u) << "the test is posted";
}

TEST_P(DirectoryProgramEndToEnd, APrimaryNamedByItsHostNameClearsItsSoftBrokenStateWhenTheDirectoryReturns) {
    StartDirectory({1, {}});
    // The system's name resolves to the directory's address, which its entry carries.
    const winsock::testing::FakeHostTable names{{{"directory-host", {{127, 0, 0, 1}}}}};
    ASSERT_EQ(Directory().Address(), u"127.0.0.1");
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    ASSERT_TRUE(registry.SetString(TConfigMgrSettings::FailoverKey(), u"SystemID", u"DIRECTORY-HOST"));
    TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
    const DWORD type = Directory().ConnectionType();
    ASSERT_TRUE(list.AddEntry(u"DIRECTORY-HOST", Directory().Address().c_str(), type, type, 0));
    ASSERT_TRUE(list.SetListVersion(10.0));
    ASSERT_TRUE(m_store.SaveAllFields(list));

    com::Ref<IConfigurationMgr> manager;
    ASSERT_EQ(com::CreatePlainInstance<CNORVVexaConfigMgr>(nullptr, IID_IConfigurationMgr, manager.PutVoid()),
              S_OK);
    ASSERT_EQ(manager->Initialize(static_cast<IHostServices*>(m_host.get())), S_OK);
    m_host->manager = com::Ref<IUnknown>(manager.get());
    LONG primary = 0;
    ASSERT_EQ(manager->IsPrimary(&primary), S_OK);
    ASSERT_EQ(primary, 1);
    com::Ref<IVexaConfigurationMgr> failover;
    ASSERT_EQ(manager.Query(failover), S_OK);

    // The directory refuses the first try, then takes the next one.
    ASSERT_TRUE(Directory().SetRefusing(true));
    ASSERT_EQ(failover->SetSoftBroken(1), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Host().Count(kTesterFailed) >= 1; }));
    ASSERT_TRUE(Directory().SetRefusing(false));
    EXPECT_TRUE(Logged(u"soft broken: 0"));
    LONG state = -1;
    EXPECT_EQ(manager->IsSoftBroken(&state), S_OK);
    EXPECT_EQ(state, 0);
    for (const std::u16string& entry : Host().journal)
        EXPECT_EQ(entry.find(u"connecting over DCOM"), std::u16string::npos) << "found by its address";

    m_host->manager.Reset();
    EXPECT_EQ(manager->Shutdown(), S_OK);
}

TEST_P(DirectoryProgramEndToEnd, TheHostsLogNamesTheAddressAndTheCauseOfFailedReconnects) {
    StartDirectory({1, Group()});
    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected));
    const std::u16string address =
        Directory().Address() + u":" + Utf16(std::to_string(Directory().ConnectionType()));
    const std::u16string failed = u"log: Connection with directory " + address + u" failed: ";
    const std::u16string refused =
        failed + u"the directory refused the application; trying again every 5 s\r\n";
    const std::u16string silent = failed + u"no answer to the hello within 10 s; trying again every 5 s\r\n";

    // Refused: every hello is answered with the directory's refusal.
    ASSERT_TRUE(Directory().SetRefusing(true));
    ASSERT_TRUE(Directory().Drop());
    // The stand-in says who closed the connection.
    EXPECT_TRUE(WaitUntil([&] { return Standin().Program().CountLines(": closed by the directory") > 0; }));
    EXPECT_EQ(Standin().Program().CountLines(": closed by the application"), 0u);
    ASSERT_TRUE(LoggedStarting(kLost));
    ASSERT_TRUE(Logged(refused));
    // Silent: no hello is answered.
    ASSERT_TRUE(Directory().SetSilent(true));
    ASSERT_TRUE(Directory().SetRefusing(false));
    ASSERT_TRUE(Logged(silent));
    ASSERT_TRUE(Directory().SetSilent(false));
    ASSERT_TRUE(Logged(kConnected, Find(silent)));

    const size_t connected = Find(kConnected, Find(silent));
    ASSERT_GT(connected, 0u);
    const std::u16string& back = Host().journal[connected - 1];
    EXPECT_EQ(back.rfind(u"log: Connection with directory " + address + u" back after ", 0), 0u)
        << "the return";
    EXPECT_EQ(Host().Count(refused), 1u) << "the first failure of a kind alone, within the minute";
    EXPECT_EQ(Host().Count(silent), 1u);
}

}  // namespace
}  // namespace e2e
