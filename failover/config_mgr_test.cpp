// The configuration manager's settings, lifecycle, role rule and re-check timer, driven through COM.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "failover/config_mgr_test_support.h"
#include "platform/registry/hive.h"

namespace config_mgr_test {
namespace {

using Apps = std::vector<std::pair<std::u16string, LONG>>;

class TConfigMgrTest : public TConfigMgrFixture {
protected:
    static Apps AppsOf(IConfigurationMgr* manager) {
        Appstruct* records = nullptr;
        DWORD count = 0;
        EXPECT_EQ(manager->GetAppInstanceName(&records, &count), S_OK);
        Apps apps;
        for (DWORD i = 0; i < count; ++i) {
            apps.emplace_back(Text(records[i].bstrAppName), records[i].bStop);
            SysFreeString(records[i].bstrAppName);
        }
        CoTaskMemFree(records);
        return apps;
    }
    static std::vector<GUID> ReplicatorGuidsOf(IConfigurationMgr* manager) {
        GUID* guids = nullptr;
        DWORD count = 0;
        EXPECT_EQ(manager->GetReplicatorGuidList(&guids, &count), S_OK);
        std::vector<GUID> list(guids, guids + count);
        CoTaskMemFree(guids);
        return list;
    }
};

TEST_F(TConfigMgrTest, RoleRule) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        Role expected;
    };
    const std::vector<Case> cases = {
        {"priority 0 is the primary", {{u"DIR1", 0}, {u"DIR2", 1}}, {1, 0, 1}},
        {"priority 2 is a backup", {{u"DIR0", 0}, {u"DIR1", 2}}, {0, 2, 1}},
        {"names match without case", {{u"dir1", 0}}, {1, 0, 1}},
        {"priority 256 is no primary, own priority 0", {{u"DIR1", 256}}, {0, 0, 1}},
        {"not listed", {{u"DIR2", 0}}, {0, -1, 0}},
        {"empty list", {}, {0, -1, 0}},
    };
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    for (const Case& c : cases) {
        StoreList(c.entries, 100.0);
        IConfigurationMgr* manager = Started();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(RoleOf(manager), c.expected) << c.name;
        // The first decision is made before the host is known: never a notification.
        EXPECT_EQ(host_->listChanges, 0) << c.name;
        manager->Shutdown();
    }

    // A stored list cannot hold one name twice (entries are folders named by it); a list set by the host
    // can, and then the entry with the lower priority decides.
    IConfigurationMgr* manager = Started();
    std::vector<CHAR> bytes = BytesOf(MakeList({{u"DIR1", 3}, {u"dir1", 1}, {u"DIR0", 0}}, 101.0));
    ASSERT_EQ(manager->UnstreamPriorityList(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    EXPECT_EQ(RoleOf(manager), (Role{0, 1, 1}));
}

TEST_F(TConfigMgrTest, RecheckTimerReloadsUntilTheSystemIsListedThenNotifiesOnce) {
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    StoreList({{u"DIR2", 0}}, 100.0);
    IConfigurationMgr* manager = Started();
    ASSERT_EQ(RoleOf(manager), (Role{0, -1, 0}));

    // A reload that still misses the system re-arms the one-shot timer.
    AdvanceAndPump(3000);
    EXPECT_EQ(RoleOf(manager), (Role{0, -1, 0}));
    StoreList({{u"DIR2", 0}, {u"dir1", 1}}, 101.0);
    AdvanceAndPump(2999);
    EXPECT_EQ(RoleOf(manager).inList, 0);
    EXPECT_EQ(host_->listChanges, 0);

    AdvanceAndPump(1);
    EXPECT_EQ(RoleOf(manager), (Role{0, 1, 1}));
    EXPECT_EQ(host_->listChanges, 1);
    DATE version = 0;
    manager->GetPriorityListVersion(&version);
    EXPECT_EQ(version, 101.0);

    // In the list the timer stays off, even when the stored list changes again.
    StoreList({{u"DIR1", 0}}, 102.0);
    AdvanceAndPump(3000);
    AdvanceAndPump(30000);
    EXPECT_EQ(host_->listChanges, 1);
    EXPECT_EQ(RoleOf(manager), (Role{0, 1, 1}));
}

TEST_F(TConfigMgrTest, SystemDroppingOutKeepsRoleAndRearmsTheRecheck) {
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    StoreList({{u"DIR1", 0}}, 100.0);
    IConfigurationMgr* manager = Started();
    ASSERT_EQ(RoleOf(manager), (Role{1, 0, 1}));

    std::vector<CHAR> bytes = BytesOf(MakeList({{u"DIR2", 0}}, 101.0));
    ASSERT_EQ(manager->UnstreamPriorityList(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    EXPECT_EQ(RoleOf(manager), (Role{1, 0, 0}));
    EXPECT_EQ(host_->listChanges, 0);

    StoreList({{u"DIR0", 0}, {u"DIR1", 2}}, 102.0);
    AdvanceAndPump(3000);
    EXPECT_EQ(RoleOf(manager), (Role{0, 2, 1}));
    EXPECT_EQ(host_->listChanges, 1);
}

TEST_F(TConfigMgrTest, SettingsReadAtInitialize) {
    IConfigurationMgr* manager = Started();
    ASSERT_NE(manager, nullptr);

    // SystemID missing: the upper-cased host name, written back.
    BSTR systemId = nullptr;
    ASSERT_EQ(manager->GetSystemID(&systemId), S_OK);
    EXPECT_EQ(Text(systemId), u"DIRHOST");
    SysFreeString(systemId);
    TStringEx stored;
    EXPECT_TRUE(registry_.GetString(kFailoverKey, u"SystemID", stored));
    EXPECT_EQ(Text(stored), u"DIRHOST");

    DWORD active = 0;
    EXPECT_TRUE(registry_.GetDword(kFailoverKey, u"ApplicationActive", active));
    EXPECT_EQ(active, 1u);

    // The registration's defaults: two applications and the replicator's class.
    EXPECT_EQ(AppsOf(manager), (Apps{{u"VexarionIVS", 1}, {u"VexarionDirectory", 1}}));
    EXPECT_EQ(ReplicatorGuidsOf(manager), std::vector<GUID>{CLSID_NORVVexaReplicator});

    DWORD port = 0;
    ASSERT_EQ(manager->GetListenPort(&port), S_OK);
    EXPECT_EQ(port, 7999u);
    DWORD storedPort = 0;
    EXPECT_TRUE(registry_.GetDword(kFailoverKey, u"DefaultPort", storedPort));
    EXPECT_EQ(storedPort, 7999u);
}

TEST_F(TConfigMgrTest, SettingsWithoutDefaults) {
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"dir1"));
    EXPECT_TRUE(registry_.SetString(kClassKey, u"SyncApp", u"App1||1|App2"));
    EXPECT_TRUE(registry_.DeleteValue(TRegistry::kLocalMachine, kClassKey, u"ReplicatorGuid"));
    IConfigurationMgr* manager = Started();

    BSTR systemId = nullptr;
    manager->GetSystemID(&systemId);
    EXPECT_EQ(Text(systemId), u"dir1");
    SysFreeString(systemId);

    EXPECT_EQ(AppsOf(manager), (Apps{{u"App1", 1}, {u"App2", 0}}));
    EXPECT_EQ(ReplicatorGuidsOf(manager), std::vector<GUID>{GUID_NULL});
}

TEST_F(TConfigMgrTest, NoApplicationsStillHandsOutAnArray) {
    EXPECT_TRUE(registry_.SetString(kClassKey, u"SyncApp", u""));
    IConfigurationMgr* manager = Started();
    Appstruct* apps = nullptr;
    DWORD count = 7;
    ASSERT_EQ(manager->GetAppInstanceName(&apps, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(apps, nullptr);
    CoTaskMemFree(apps);
}

TEST_F(TConfigMgrTest, ShutdownAndRelease) {
    // Shutdown without Initialize does nothing.
    IConfigurationMgr* fresh = Create();
    EXPECT_EQ(fresh->Shutdown(), S_OK);

    // Released without Shutdown while the re-check runs: the window goes with the object.
    StoreList({{u"ELSEWHERE", 0}}, 1.0);
    IConfigurationMgr* dropped = CreateUnowned();
    ASSERT_NE(dropped, nullptr);
    dropped->Initialize(static_cast<IHostServices*>(host_));
    dropped->Release();
    AdvanceAndPump(3000);
    EXPECT_EQ(host_->listChanges, 0);

    // After Shutdown the re-check is gone too.
    IConfigurationMgr* manager = Started();
    EXPECT_EQ(manager->Shutdown(), S_OK);
    StoreList({{u"DIRHOST", 0}}, 2.0);
    AdvanceAndPump(3000);
    EXPECT_EQ(host_->listChanges, 0);
    EXPECT_EQ(RoleOf(manager).inList, 0);
}

// A raw pointer called from another thread must fail cleanly (no debug assertion, no timer set on a window
// of another thread, no change) instead of racing the owner; other apartments use a marshalled pointer.
TEST_F(TConfigMgrTest, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    StoreList({{u"DIR2", 0}}, 100.0);
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);
    auto* replicator = new TRecordingReplicator;
    replicator->AddRef();

    std::vector<HRESULT> answers;
    std::thread([&] {
        std::vector<CHAR> bytes = BytesOf(MakeList({{u"DIR1", 0}}, 101.0));
        LONG value = 0;
        answers = {manager->UnstreamPriorityList(bytes.data(), static_cast<DWORD>(bytes.size())),
                   vexa->SetSoftBroken(1),
                   vexa->SetReplicator(replicator),
                   vexa->ResyncConfigurationList(),
                   manager->IsPrimary(&value),
                   manager->Shutdown(),
                   manager->Initialize(static_cast<IHostServices*>(host_))};
    }).join();
    EXPECT_EQ(answers, std::vector<HRESULT>(7, RPC_E_WRONG_THREAD));
    EXPECT_EQ(RoleOf(manager), (Role{0, -1, 0}));
    EXPECT_TRUE(host_->softBroken.empty());
    EXPECT_TRUE(host_->logs.empty());

    // The owner's re-check runs on: nothing above stopped or re-armed it.
    StoreList({{u"DIR1", 1}}, 102.0);
    AdvanceAndPump(3000);
    EXPECT_EQ(RoleOf(manager), (Role{0, 1, 1}));
    EXPECT_EQ(host_->listChanges, 1);
    replicator->Release();

    // The last Release may come from another thread while the re-check runs: the window is closed on
    // its own thread and never calls into the freed object.
    StoreList({{u"ELSEWHERE", 0}}, 103.0);
    IConfigurationMgr* dropped = CreateUnowned();
    ASSERT_NE(dropped, nullptr);
    dropped->Initialize(static_cast<IHostServices*>(host_));
    std::thread([dropped] { dropped->Release(); }).join();
    StoreList({{u"DIR1", 0}}, 104.0);
    AdvanceAndPump(3000);
    AdvanceAndPump(3000);
    EXPECT_EQ(host_->listChanges, 1);
}

}  // namespace
}  // namespace config_mgr_test

namespace config_mgr_test {
namespace {

// Makes the hive file unreadable under the running manager: this process lets the file go, and the next
// call opens garbage.
void SpoilHive(const std::string& folder) {
    registry::CheckpointAndCloseHives();
    registry::Hive::Forget(folder);
    std::ofstream garbage(folder + "/local.db", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 4096; ++i) garbage.put(static_cast<char>(i * 13));
}

size_t CountLines(const std::vector<std::u16string>& logs, std::u16string_view part) {
    return static_cast<size_t>(std::count_if(
        logs.begin(), logs.end(), [&](const std::u16string& l) { return l.find(part) != l.npos; }));
}

// A list read in part could make a backup believe it is the primary: a list that cannot be read is never
// taken, the one held stays, and the host is told why, once.
TEST_F(TConfigMgrTest, AStoredListThatCannotBeReadIsNotTaken) {
    ASSERT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    StoreList({{u"DIR0", 0}, {u"DIR1", 2}}, 100.0);
    IConfigurationMgr* manager = Started();
    ASSERT_EQ(RoleOf(manager), (Role{0, 2, 1}));

    SpoilHive(folder_.Path());
    EXPECT_EQ(VexaOf(manager)->ResyncConfigurationList(), S_OK);
    EXPECT_EQ(VexaOf(manager)->ResyncConfigurationList(), S_OK);
    EXPECT_EQ(RoleOf(manager), (Role{0, 2, 1}));
    NORVPriority* records = nullptr;
    DWORD count = 0;
    ASSERT_EQ(manager->GetPriorityList(&records, &count), S_OK);
    EXPECT_EQ(count, 2u);
    for (DWORD i = 0; i < count; ++i) {
        SysFreeString(records[i].bstrName);
        SysFreeString(records[i].bstrIP);
    }
    CoTaskMemFree(records);
    const std::string file = folder_.Path() + "/local.db";
    EXPECT_EQ(CountLines(host_->logs, u"The stored priority list could not be read"), 1u);
    EXPECT_EQ(CountLines(host_->logs, std::u16string(file.begin(), file.end())), 1u);
    EXPECT_EQ(host_->listChanges, 0);
    registry::Hive::Forget(folder_.Path());
    std::filesystem::remove(file);
}

TEST_F(TConfigMgrTest, TheRecheckKeepsTryingAStoredListThatCannotBeRead) {
    ASSERT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    StoreList({{u"DIR0", 0}}, 100.0);
    IConfigurationMgr* manager = Started();
    ASSERT_EQ(RoleOf(manager), (Role{0, -1, 0}));

    SpoilHive(folder_.Path());
    AdvanceAndPump(3000);
    AdvanceAndPump(3000);
    EXPECT_EQ(RoleOf(manager), (Role{0, -1, 0}));
    EXPECT_EQ(CountLines(host_->logs, u"could not be read"), 1u) << "once per reason, not once per try";

    // Readable again, with the system listed: taken, and the host told.
    registry::Hive::Forget(folder_.Path());
    std::filesystem::remove(folder_.Path() + "/local.db");
    StoreList({{u"DIR0", 0}, {u"DIR1", 1}}, 101.0);
    AdvanceAndPump(3000);
    EXPECT_EQ(RoleOf(manager), (Role{0, 1, 1}));
    EXPECT_EQ(host_->listChanges, 1);
}

}  // namespace
}  // namespace config_mgr_test
