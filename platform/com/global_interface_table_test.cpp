// The global interface table: registered in one apartment, fetched in any, revoked.
#include "platform/com/global_interface_table.h"

#include "platform/com/activation.h"
#include "platform/com/apartment_test_support.h"

namespace apartment_test {
namespace {

// Each test runs in a single-threaded apartment of the test thread with the test proxies
// registered, and holds one reference to the table.
class GlobalInterfaceTable : public ApartmentFixture {
protected:
    void SetUp() override {
        ApartmentFixture::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&m_table)),
                  S_OK);
    }
    void TearDown() override {
        // The reference is given back before the base TearDown calls CoUninitialize and leaves the
        // apartment.
        if (m_table) m_table->Release();
        ApartmentFixture::TearDown();
    }
    IGlobalInterfaceTable* m_table = nullptr;
};

TEST_F(GlobalInterfaceTable, IsOneObjectPerProcess) {
    IGlobalInterfaceTable* again = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&again)),
              S_OK);
    // Both creations answer the same pointer because the table is one object per process.
    EXPECT_EQ(again, m_table);
    again->Release();
}

TEST_F(GlobalInterfaceTable, RegisteredInOneApartmentFetchedInAnyRevoked) {
    DWORD cookie = 0;
    ICounter* registered = nullptr;
    // The constructor returns only after start has run on the owner thread, so cookie and
    // registered are already set when they are checked below.
    ApartmentThread owner([&] {
        TCounter::Make(&registered);
        EXPECT_EQ(m_table->RegisterInterfaceInGlobal(registered, IID_ICounter, &cookie), S_OK);
        registered->Release();  // the table holds it now
    });
    ASSERT_NE(cookie, 0u);

    // Another apartment gets a proxy whose calls run on the owner.
    ICounter* proxy = nullptr;
    // The test thread is in another apartment, so the fetch yields a proxy, and Where reporting
    // the owner's thread id shows the call crossed over.
    ASSERT_EQ(m_table->GetInterfaceFromGlobal(cookie, IID_ICounter, reinterpret_cast<void**>(&proxy)), S_OK);
    EXPECT_NE(proxy, registered);
    DWORD where = 0;
    EXPECT_EQ(proxy->Where(&where), S_OK);
    EXPECT_EQ(where, owner.Id());

    // The owner's own apartment gets the object itself; so does the table's entry made from a proxy.
    HRESULT ownFetch = E_FAIL;
    DWORD proxyCookie = 0;
    // Registering the proxy itself makes a second entry; when fetched on the owner thread it must
    // resolve to the original object, not to a proxy of a proxy.
    ASSERT_EQ(m_table->RegisterInterfaceInGlobal(proxy, IID_ICounter, &proxyCookie), S_OK);
    // RunHook runs this on the owner thread, so both fetches happen in the object's own apartment.
    // Any pointer other than registered becomes E_UNEXPECTED, and the loop stops at the first
    // failure so ownFetch keeps it.
    Hook() = [&] {
        for (DWORD each : {cookie, proxyCookie}) {
            void* mine = nullptr;
            ownFetch = m_table->GetInterfaceFromGlobal(each, IID_ICounter, &mine);
            if (SUCCEEDED(ownFetch) && mine != registered) ownFetch = E_UNEXPECTED;
            if (mine) static_cast<IUnknown*>(mine)->Release();
            if (FAILED(ownFetch)) return;
        }
    };
    EXPECT_EQ(proxy->RunHook(), S_OK);
    EXPECT_EQ(ownFetch, S_OK);

    EXPECT_EQ(m_table->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(m_table->RevokeInterfaceFromGlobal(proxyCookie), S_OK);
    // Set to a non-null value beforehand to show that the failed fetch writes null.
    void* revoked = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_table->GetInterfaceFromGlobal(cookie, IID_ICounter, &revoked), E_INVALIDARG);
    EXPECT_EQ(revoked, nullptr);
    EXPECT_EQ(m_table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    // The proxy fetched before still works; the object goes with it, on its own thread.
    LONG total = 0;
    // The fetched proxy holds its own reference, so revoking both entries leaves the counter
    // alive. Releasing the proxy then destroys the counter on the owner thread, which the test
    // thread waits for while pumping its messages.
    EXPECT_EQ(proxy->Add(4, &total), S_OK);
    const size_t destroyedBefore = DestroyedOn().size();
    proxy->Release();
    ASSERT_TRUE(PumpUntil([&] { return DestroyedOn().size() > destroyedBefore; }));
    EXPECT_EQ(DestroyedOn().back(), owner.Id());
}

TEST_F(GlobalInterfaceTable, EntriesOfAnEndedApartmentAreDisconnected) {
    DWORD cookie = 0;
    {
        // Leaving the block destroys owner, which stops its loop and calls CoUninitialize, ending
        // the apartment while the entry still holds the counter.
        ApartmentThread owner([&] {
            ICounter* counter = nullptr;
            TCounter::Make(&counter);
            EXPECT_EQ(m_table->RegisterInterfaceInGlobal(counter, IID_ICounter, &cookie), S_OK);
            counter->Release();
        });
    }
    void* out = reinterpret_cast<void*>(1);
    // The entry outlives its apartment: a fetch answers RPC_E_DISCONNECTED with a null out, yet
    // revoking still succeeds.
    EXPECT_EQ(m_table->GetInterfaceFromGlobal(cookie, IID_IUnknown, &out), RPC_E_DISCONNECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_table->RevokeInterfaceFromGlobal(cookie), S_OK);
}

TEST_F(GlobalInterfaceTable, Refusals) {
    ICounter* counter = nullptr;
    TCounter::Make(&counter);
    // Set to 7 so the test can see the failure reset it to 0.
    DWORD cookie = 7;
    EXPECT_EQ(m_table->RegisterInterfaceInGlobal(nullptr, IID_ICounter, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(m_table->RegisterInterfaceInGlobal(counter, IID_ICounter, nullptr), E_INVALIDARG);
    // The counter lacks IStream, so registration passes on the object's own E_NOINTERFACE.
    EXPECT_EQ(m_table->RegisterInterfaceInGlobal(counter, IID_IStream, &cookie), E_NOINTERFACE);
    EXPECT_EQ(m_table->GetInterfaceFromGlobal(0, IID_IUnknown, nullptr), E_INVALIDARG);
    // This thread never enters an apartment, so both registering and fetching answer
    // CO_E_NOTINITIALIZED.
    std::thread([&] {
        DWORD none = 0;
        EXPECT_EQ(m_table->RegisterInterfaceInGlobal(counter, IID_ICounter, &none), CO_E_NOTINITIALIZED);
        void* out = nullptr;
        EXPECT_EQ(m_table->GetInterfaceFromGlobal(1, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    }).join();
    counter->Release();
}

}  // namespace
}  // namespace apartment_test
