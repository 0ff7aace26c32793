// The host object hands the configuration manager out as a pointer valid in the caller's apartment.
#include "tools/host/host_object.h"

#include <gtest/gtest.h>

#include <atomic>

#include "failover/config_mgr_interfaces.h"
#include "failover/module_proxies.h"
#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/apartment_test_support.h"
#include "platform/com/global_interface_table.h"
#include "platform/user/message.h"

namespace {

// Stands for the configuration manager: records the thread SetSoftBroken runs on.
class TFakeManager final : public com::Object<IVexaConfigurationMgr> {
public:
    // Only SetSoftBroken does any work; the other methods answer fixed results.
    HRESULT STDMETHODCALLTYPE SetReplicator(IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetConnectionType(BSTR, DWORD*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE SetSoftBroken(LONG) override {
        calledOn = vexa::user::CurrentThreadId();
        return S_OK;
    }
    std::atomic<DWORD> calledOn{0};
};

class HostObject : public ::testing::Test {
protected:
    // The host is made on this apartment-threaded thread, so the manager is registered in the
    // global interface table from the manager's own apartment.
    void SetUp() override {
        RegisterModuleProxies();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        m_host = new THostObject(1000);
        m_host->AddRef();
        m_manager = new TFakeManager;
        m_manager->AddRef();
        ASSERT_EQ(m_host->SetConfigurationMgr(m_manager), S_OK);
    }
    // The host goes first: its destructor revokes the table's cookie before the test drops its own
    // reference to the manager.
    void TearDown() override {
        m_host->Release();
        m_manager->Release();
        CoUninitialize();
        UnregisterModuleProxies();
    }

    // Calls SetSoftBroken(1) through whatever pointer the apartment was handed, so the fake
    // records the thread the call ran on.
    static HRESULT SoftBreak(IUnknown* manager) {
        IVexaConfigurationMgr* vexa = nullptr;
        HRESULT hr = com::Query(manager, &vexa);
        if (SUCCEEDED(hr)) hr = vexa->SetSoftBroken(1);
        if (vexa) vexa->Release();
        return hr;
    }

    THostObject* m_host = nullptr;
    TFakeManager* m_manager = nullptr;
};

TEST_F(HostObject, TheHostsOwnThreadGetsTheManagerItself) {
    IUnknown* manager = nullptr;
    ASSERT_EQ(m_host->GetConfigurationMgr(&manager), S_OK);
    // On the registering thread the table hands back the manager itself, not a proxy.
    EXPECT_EQ(manager, static_cast<IUnknown*>(m_manager));
    manager->Release();
}

TEST_F(HostObject, AnotherApartmentGetsAPointerWhoseCallsRunOnTheManagersThread) {
    // Called directly (any thread may call the host object) and through a proxy of the host object, as
    // the module's threads reach it.
    DWORD cookie = 0;
    IGlobalInterfaceTable* table = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table)),
              S_OK);
    ASSERT_EQ(
        table->RegisterInterfaceInGlobal(static_cast<IHostServices*>(m_host), IID_IHostServices, &cookie),
        S_OK);
    std::vector<HRESULT> answers;
    std::vector<bool> proxied;
    apartment_test::RunInOtherApartment([&] {
        IHostServices* viaProxy = nullptr;
        ASSERT_EQ(
            table->GetInterfaceFromGlobal(cookie, IID_IHostServices, reinterpret_cast<void**>(&viaProxy)),
            S_OK);
        // Both the host object called directly and its proxy are asked, and each answer is
        // followed by a SoftBreak through the pointer handed out, giving four answers when all
        // succeed.
        for (IHostServices* services : {static_cast<IHostServices*>(m_host), viaProxy}) {
            IUnknown* manager = nullptr;
            answers.push_back(services->GetConfigurationMgr(&manager));
            // True only for a non-null pointer other than the manager, that is, one meant for this
            // other apartment.
            proxied.push_back(manager && manager != static_cast<IUnknown*>(m_manager));
            if (manager) {
                answers.push_back(SoftBreak(manager));
                manager->Release();
            }
        }
        viaProxy->Release();
    });
    EXPECT_EQ(answers, std::vector<HRESULT>(4, S_OK));
    EXPECT_EQ(proxied, (std::vector<bool>{true, true}));
    // The calls made from the other apartment ran on this thread, the manager's own.
    EXPECT_EQ(m_manager->calledOn.load(), vexa::user::CurrentThreadId());
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
    table->Release();
}

// The state cleared reaches the host's thread as its message (the host then makes its replicator anew);
// the state raised does not.
TEST_F(HostObject, AClearedSoftBrokenStateIsPostedToTheHostsThread) {
    constexpr UINT kCleared = WM_USER + 7;
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anything is posted
    m_host->NotifySoftBrokenCleared(vexa::user::CurrentThreadId(), kCleared);
    // Status 1 raises the state, so nothing is posted.
    EXPECT_EQ(m_host->OnSoftBrokenChanged(1), S_OK);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, kCleared, kCleared, PM_REMOVE));
    EXPECT_EQ(m_host->OnSoftBrokenChanged(0), S_OK);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, kCleared, kCleared, PM_REMOVE));
    // A thread message carries no window.
    EXPECT_EQ(msg.hwnd, nullptr);
    // Exactly one notice was posted.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, kCleared, kCleared, PM_REMOVE));
}

TEST_F(HostObject, WithoutAManagerNothingIsHandedOut) {
    // Clearing revokes the cookie and answers S_OK, since no registration is attempted.
    ASSERT_EQ(m_host->SetConfigurationMgr(nullptr), S_OK);
    // A non-null value shows that GetConfigurationMgr clears the out parameter even when it fails.
    IUnknown* manager = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(m_host->GetConfigurationMgr(&manager), E_FAIL);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(m_host->GetConfigurationMgr(nullptr), E_POINTER);
}

}  // namespace
