// TGlobalInterfaceTable: one holder per process, counted by its users; interfaces registered in one
// apartment and fetched in another.
#include "core/com/global_interface_table.h"

#include "platform/com/apartment_test_support.h"

namespace apartment_test {
namespace {

using GlobalInterfaceTableHolder = ApartmentFixture;

TEST_F(GlobalInterfaceTableHolder, OneHolderLivesUntilItsLastUserReleasesIt) {
    // A holder made outside any apartment cannot create its table, and says so to every user.
    TGlobalInterfaceTable* failed = nullptr;
    // A plain thread is in no apartment, so creating the table fails and the holder keeps
    // CO_E_NOTINITIALIZED.
    std::thread([&] { failed = TGlobalInterfaceTable::Acquire(); }).join();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->GetResult(), CO_E_NOTINITIALIZED);
    // Later acquires get the same failed holder without retrying creation; three uses are now
    // counted.
    EXPECT_EQ(TGlobalInterfaceTable::Acquire(), failed);
    EXPECT_EQ(TGlobalInterfaceTable::Acquire(), failed);
    DWORD cookie = 0;
    // Calls on the failed holder return the stored failure without reaching any table.
    EXPECT_EQ(failed->RegisterInterface(nullptr, &cookie, IID_IUnknown), CO_E_NOTINITIALIZED);
    EXPECT_EQ(failed->RevokeInterface(1), CO_E_NOTINITIALIZED);
    TGlobalInterfaceTable::ReleaseInstance();
    TGlobalInterfaceTable::ReleaseInstance();
    // One use is left: the same holder is still there.
    EXPECT_EQ(TGlobalInterfaceTable::Acquire()->GetResult(), CO_E_NOTINITIALIZED);
    TGlobalInterfaceTable::ReleaseInstance();
    // The fourth release reaches zero uses and deletes the failed holder, so the next Acquire
    // creates a new one.
    TGlobalInterfaceTable::ReleaseInstance();

    // Made anew inside an apartment, the table works.
    TGlobalInterfaceTable* table = TGlobalInterfaceTable::Acquire();
    EXPECT_EQ(table->GetResult(), S_OK);
    TGlobalInterfaceTable::ReleaseInstance();
}

TEST_F(GlobalInterfaceTableHolder, RegisteredInOneApartmentFetchedInAnother) {
    TGlobalInterfaceTable* table = TGlobalInterfaceTable::Acquire();
    DWORD cookie = 0;
    ApartmentThread owner([&] {
        ICounter* counter = nullptr;
        TCounter::Make(&counter);
        // The owner thread counts a use of its own, released at the end of the test.
        EXPECT_EQ(TGlobalInterfaceTable::Acquire()->RegisterInterface(counter, &cookie, IID_ICounter), S_OK);
        counter->Release();
    });
    ICounter* proxy = nullptr;
    // Fetched from another apartment, the counter comes back as a proxy whose calls run on the
    // owner's thread, as Where shows.
    ASSERT_EQ(table->GetInterface(cookie, reinterpret_cast<void**>(&proxy), IID_ICounter), S_OK);
    DWORD where = 0;
    EXPECT_EQ(proxy->Where(&where), S_OK);
    EXPECT_EQ(where, owner.Id());
    proxy->Release();

    EXPECT_EQ(table->RevokeInterface(cookie), S_OK);
    void* revoked = nullptr;
    // A revoked cookie is unknown to the table: the call fails with E_INVALIDARG, which GetResult
    // then reports.
    EXPECT_EQ(table->GetInterface(cookie, &revoked, IID_ICounter), E_INVALIDARG);
    EXPECT_EQ(table->GetResult(), E_INVALIDARG);
    TGlobalInterfaceTable::ReleaseInstance();  // the owner's use
    TGlobalInterfaceTable::ReleaseInstance();
}

TEST_F(GlobalInterfaceTableHolder, ThreadsAcquireAndReleaseTogether) {
    // This use stays held throughout, so the count never reaches zero and every thread must get
    // the same holder.
    TGlobalInterfaceTable* kept = TGlobalInterfaceTable::Acquire();
    std::vector<std::thread> threads;
    std::atomic<int> others{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Each thread enters its own single-threaded apartment; four threads run 100
            // acquire-release rounds each.
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            for (int round = 0; round < 100; ++round) {
                if (TGlobalInterfaceTable::Acquire() != kept) ++others;
                TGlobalInterfaceTable::ReleaseInstance();
            }
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(others.load(), 0);
    TGlobalInterfaceTable::ReleaseInstance();
}

}  // namespace
}  // namespace apartment_test
