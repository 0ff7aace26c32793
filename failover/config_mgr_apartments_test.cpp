// The configuration manager reached from other apartments: through the global interface table its
// methods run on its own thread, calls back into the caller's apartment work, and the end of its
// apartment disconnects the callers.
#include <atomic>
#include <thread>

#include "failover/config_mgr_test_support.h"
#include "platform/com/apartment_test_support.h"
#include "platform/com/global_interface_table.h"

namespace config_mgr_test {
namespace {

// Adds a global interface table to the manager fixture, so each test can hand the manager to
// another apartment and get back a pointer that is valid there.
class TConfigMgrApartmentsTest : public TConfigMgrFixture {
protected:
    void SetUp() override {
        TConfigMgrFixture::SetUp();
        // The table is created in the test thread's apartment; if it cannot be created, the test
        // stops in SetUp.
        ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, table_.PutVoid()),
                  S_OK);
    }
    void TearDown() override {
        // The table reference is dropped before the base fixture tears down its own state.
        table_.Reset();
        TConfigMgrFixture::TearDown();
    }

    // Returns 0 when registration fails. The EXPECT records the failure but does not stop the
    // test, so later table calls then fail on that cookie.
    DWORD Register(IConfigurationMgr* manager) {
        DWORD cookie = 0;
        EXPECT_EQ(table_->RegisterInterfaceInGlobal(manager, IID_IConfigurationMgr, &cookie), S_OK);
        return cookie;
    }

    com::Ref<IGlobalInterfaceTable> table_;
};

TEST_F(TConfigMgrApartmentsTest, ACallFromAnotherApartmentRunsOnTheManagersThread) {
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    // DIR1 is listed first with priority 0, which makes it primary under the role rule. That is
    // where the expected Role{1, 0, 1} comes from. The 2 on DIR1's entry is the connection type
    // the test expects for 10.0.0.1.
    StoreList({{u"DIR1", 0, u"10.0.0.1", 2}, {u"DIR2", 1, u"10.0.0.2"}}, 100.0);
    IConfigurationMgr* manager = Started();
    const DWORD cookie = Register(manager);

    std::vector<HRESULT> raw;
    Role role{};
    std::u16string systemId;
    DWORD entries = 0;
    DWORD connectionType = 0;
    HRESULT softBroken = E_FAIL;
    apartment_test::RunInOtherApartment([&] {
        // A raw pointer stays refused on this thread...
        LONG value = 0;
        // Shutdown is refused along with IsPrimary, so the manager is still running for the proxy
        // calls that follow.
        raw = {manager->IsPrimary(&value), manager->Shutdown()};
        // ...a pointer valid in this apartment runs each call on the manager's thread.
        com::Ref<IConfigurationMgr> proxy;
        ASSERT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IConfigurationMgr, proxy.PutVoid()), S_OK);
        // A different pointer shows the table handed out a proxy and not the manager itself.
        ASSERT_NE(proxy.get(), manager);
        role = RoleOf(proxy.get());
        BSTR id = nullptr;
        EXPECT_EQ(proxy->GetSystemID(&id), S_OK);
        systemId = Text(id);
        SysFreeString(id);
        NORVPriority* list = nullptr;
        EXPECT_EQ(proxy->GetPriorityList(&list, &entries), S_OK);
        // The caller owns the returned names, addresses and array, so each BSTR is freed before
        // the CoTaskMemAlloc block.
        for (DWORD i = 0; i < entries; ++i) {
            SysFreeString(list[i].bstrName);
            SysFreeString(list[i].bstrIP);
        }
        CoTaskMemFree(list);
        com::Ref<IVexaConfigurationMgr> vexa;
        ASSERT_EQ(proxy->QueryInterface(IID_IVexaConfigurationMgr, vexa.PutVoid()), S_OK);
        BSTR ip = SysAllocString(u"10.0.0.1");
        EXPECT_EQ(vexa->GetConnectionType(ip, &connectionType), S_OK);
        SysFreeString(ip);
        // Soft broken 1 starts the connection tester. That is why exactly one "Starting" line is
        // expected in the host's log.
        softBroken = vexa->SetSoftBroken(1);
    });
    EXPECT_EQ(raw, std::vector<HRESULT>(2, RPC_E_WRONG_THREAD));
    EXPECT_EQ(role, (Role{1, 0, 1}));
    EXPECT_EQ(systemId, u"DIR1");
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(connectionType, 2u);
    // The manager ran SetSoftBroken at home: it logged to and notified its host there.
    EXPECT_EQ(softBroken, S_OK);
    EXPECT_EQ(host_->softBroken, std::vector<LONG>{1});
    EXPECT_EQ(host_->logs, std::vector<std::u16string>{u"Starting Directory Connection tester\r\n"});
    LONG isSoftBroken = 0;
    // The raw pointer works here because this is the manager's own thread.
    EXPECT_EQ(manager->IsSoftBroken(&isSoftBroken), S_OK);
    EXPECT_EQ(isSoftBroken, 1);
    EXPECT_EQ(table_->RevokeInterfaceFromGlobal(cookie), S_OK);
}

TEST_F(TConfigMgrApartmentsTest, ACallBackIntoTheCallersApartmentDoesNotDeadlock) {
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    // DIR1 is not in the stored list, so the manager starts with the system out of the list.
    // Unstreaming a version 101 list that names DIR1 at priority 0 should then make it primary.
    StoreList({{u"DIR2", 0}}, 100.0);
    IConfigurationMgr* manager = Started();
    const DWORD cookie = Register(manager);

    const std::vector<CHAR> bytes = BytesOf(MakeList({{u"DIR1", 0}}, 101.0));
    DWORD callerThread = 0;
    DWORD resyncThread = 0;
    size_t received = 0;
    HRESULT unstreamed = E_FAIL;
    apartment_test::RunInOtherApartment([&] {
        callerThread = vexa::user::CurrentThreadId();
        // The replicator lives in this apartment; the manager holds a proxy of it.
        struct TThreadRecordingReplicator final : com::Object<IVexaReplicator> {
            HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* list, DWORD size) override {
                thread = vexa::user::CurrentThreadId();
                received.emplace_back(list, list + size);
                return S_OK;
            }
            DWORD thread = 0;
            std::vector<std::vector<CHAR>> received;
        };
        // The manual AddRef, paired with the Release at the end, keeps the replicator alive until
        // the manager has given up its proxy.
        auto* replicator = new TThreadRecordingReplicator;
        replicator->AddRef();
        com::Ref<IVexaConfigurationMgr> vexa;
        ASSERT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IVexaConfigurationMgr, vexa.PutVoid()), S_OK);
        ASSERT_EQ(vexa->SetReplicator(static_cast<IVexaReplicator*>(replicator)), S_OK);
        com::Ref<IConfigurationMgr> proxy;
        ASSERT_EQ(vexa->QueryInterface(IID_IConfigurationMgr, proxy.PutVoid()), S_OK);
        // The manager hands the list on to the replicator while this thread waits for the call.
        std::vector<CHAR> list = bytes;
        // While this thread is blocked in the outgoing call, the manager calls
        // ResyncConfigurationList back into this apartment. COM dispatches that call on this
        // thread, which resyncThread == callerThread confirms.
        unstreamed = proxy->UnstreamPriorityList(list.data(), static_cast<DWORD>(list.size()));
        resyncThread = replicator->thread;
        received = replicator->received.size();
        // The index is guarded so that a missing call fails on the count and does not read out of
        // range.
        if (received == 1) {
            EXPECT_EQ(replicator->received[0], bytes);
        }
        // The manager's proxy to the replicator is dropped while this apartment still exists.
        EXPECT_EQ(vexa->SetReplicator(nullptr), S_OK);
        replicator->Release();
    });
    EXPECT_EQ(unstreamed, S_OK);
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(resyncThread, callerThread);
    EXPECT_EQ(RoleOf(manager), (Role{1, 0, 1}));
    EXPECT_EQ(table_->RevokeInterfaceFromGlobal(cookie), S_OK);
}

TEST_F(TConfigMgrApartmentsTest, AManagerWhoseApartmentEndedAnswersDisconnected) {
    std::atomic<DWORD> cookie{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    // The manager lives on its own single-threaded apartment. That thread pumps messages so calls
    // from the test thread are dispatched to it.
    std::thread owner([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        IConfigurationMgr* manager = CreateUnowned();
        DWORD registered = 0;
        if (!manager || FAILED(manager->Initialize(nullptr)) ||
            FAILED(table_->RegisterInterfaceInGlobal(manager, IID_IConfigurationMgr, &registered))) {
            failed = true;
        }
        // The table's registration keeps the manager alive after this Release.
        if (manager) manager->Release();  // the table holds it
        // A nonzero cookie tells the test thread the manager is ready. The failed flag keeps that
        // wait from spinning forever.
        cookie = registered;
        while (!stop) {
            Pump();
            std::this_thread::yield();
        }
        // Leaving the apartment releases the manager here, on its own thread, without Shutdown.
        CoUninitialize();
    });
    while (cookie == 0 && !failed) std::this_thread::yield();
    // The owner thread is stopped and joined before FAIL returns, because destroying a joinable
    // std::thread terminates the process.
    if (failed) {
        stop = true;
        owner.join();
        FAIL() << "the manager could not be made and registered on its own thread";
    }
    com::Ref<IConfigurationMgr> proxy;
    ASSERT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IConfigurationMgr, proxy.PutVoid()), S_OK);
    LONG inList = -1;
    EXPECT_EQ(proxy->IsSystemInList(&inList), S_OK);
    // Nothing was stored in this test, so the system is not in the list.
    EXPECT_EQ(inList, 0);
    stop = true;
    owner.join();
    // After CoUninitialize the manager's stub is gone, so the proxy and the table both answer
    // RPC_E_DISCONNECTED. Revoking the cookie still succeeds.
    EXPECT_EQ(proxy->IsSystemInList(&inList), RPC_E_DISCONNECTED);
    com::Ref<IConfigurationMgr> again;
    EXPECT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IConfigurationMgr, again.PutVoid()),
              RPC_E_DISCONNECTED);
    EXPECT_EQ(table_->RevokeInterfaceFromGlobal(cookie), S_OK);
}

}  // namespace
}  // namespace config_mgr_test
