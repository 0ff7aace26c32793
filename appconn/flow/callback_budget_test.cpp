/*
 * Checks TCallbackBudget against its contract: charges are refused past the limit and given back
 * with their last copy, a lone call above the limit is taken, a charge keeps its budget alive, the
 * carried charge is scoped per thread, the overflow listener runs, and the limit holds under eight
 * competing threads.
 */
#include "appconn/flow/callback_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(CallbackBudget, ChargesUpToTheLimitAndGivesBackWithTheLastCopy) {
    // ChargeOf(100) is 100 * 6 + 256 = 856, so the budget below holds exactly three such calls,
    // 2568 bytes.
    const size_t call = TCallbackBudget::ChargeOf(100);
    EXPECT_EQ(call, 100 * TCallbackBudget::kBytesPerReceivedByte + TCallbackBudget::kBytesPerCall);
    auto budget = std::make_shared<TCallbackBudget>(3 * call);
    std::vector<std::shared_ptr<TCallbackCharge>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(budget->Take(100));
        ASSERT_TRUE(held.back()) << i;
    }
    EXPECT_EQ(budget->Held(), 3 * call);
    EXPECT_FALSE(budget->Take(100)) << "past the limit";
    // Take(0) still costs kBytesPerCall, 256 bytes, and 2568 + 256 passes the limit.
    EXPECT_FALSE(budget->Take(0)) << "even the smallest call";
    EXPECT_EQ(budget->Held(), 3 * call);

    std::shared_ptr<TCallbackCharge> copy = held.front();  // the charge travels with what is made of the call
    held.erase(held.begin());
    // The erased vector entry is gone, but copy still owns the charge, so nothing is given back
    // yet.
    EXPECT_EQ(budget->Held(), 3 * call);
    copy.reset();
    EXPECT_EQ(budget->Held(), 2 * call);
    EXPECT_TRUE(budget->Take(100));  // taken and given back at once: the result is not kept
    held.clear();
    EXPECT_EQ(budget->Held(), 0u);
}

TEST(CallbackBudget, WhileNothingIsHeldACallLargerThanTheLimitIsTaken) {
    auto budget = std::make_shared<TCallbackBudget>(1000);
    // ChargeOf(10000) is 60256, far above the limit of 1000, yet it is taken because nothing is
    // held.
    std::shared_ptr<TCallbackCharge> large = budget->Take(10000);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->Bytes(), TCallbackBudget::ChargeOf(10000));
    // With 60256 held, even ChargeOf(1) = 262 is refused until the large charge goes.
    EXPECT_FALSE(budget->Take(1));
    large.reset();
    EXPECT_TRUE(budget->Take(1));
}

TEST(CallbackBudget, AChargeOutlivesItsBudgetsOwner) {
    std::shared_ptr<TCallbackCharge> charge;
    {
        auto budget = std::make_shared<TCallbackBudget>();
        charge = budget->Take(10);
    }
    ASSERT_TRUE(charge);
    // The charge owns a shared_ptr to its budget, so the budget still exists when the charge gives
    // its bytes back.
    charge.reset();  // gives back to the budget it keeps alive
}

TEST(CallbackBudget, TheCarriedChargeIsSetForAScopeAndRestoredAfterIt) {
    auto budget = std::make_shared<TCallbackBudget>();
    EXPECT_EQ(TCallbackCharge::Carried(), nullptr);
    std::shared_ptr<TCallbackCharge> outer = budget->Take(1);
    {
        const TCallbackCharge::TCarry carryOuter(outer);
        EXPECT_EQ(TCallbackCharge::Carried(), outer);
        {
            const TCallbackCharge::TCarry carryNone(nullptr);
            EXPECT_EQ(TCallbackCharge::Carried(), nullptr);
        }
        EXPECT_EQ(TCallbackCharge::Carried(), outer);
        // A fresh thread sees no carried charge, so Carried() is kept per thread.
        std::thread other([] { EXPECT_EQ(TCallbackCharge::Carried(), nullptr) << "carried per thread"; });
        other.join();
    }
    EXPECT_EQ(TCallbackCharge::Carried(), nullptr);
    const size_t held = budget->Held();
    outer.reset();
    // Had the scope kept a copy, resetting outer would not lower Held().
    EXPECT_LT(budget->Held(), held) << "the scope kept no copy";
}

TEST(CallbackBudget, TheOverflowListenerRunsOnEachReportUntilItIsCleared) {
    TCallbackBudget budget;
    budget.ReportOverflow();  // none set: nothing
    std::atomic<int> reports{0};
    budget.SetOverflowListener([&] { ++reports; });
    budget.ReportOverflow();
    std::thread reader([&] { budget.ReportOverflow(); });
    reader.join();
    EXPECT_EQ(reports.load(), 2);
    budget.SetOverflowListener(nullptr);
    budget.ReportOverflow();
    EXPECT_EQ(reports.load(), 2);
}

TEST(CallbackBudget, TakingFromManyThreadsNeverPassesTheLimit) {
    const size_t call = TCallbackBudget::ChargeOf(10);
    auto budget = std::make_shared<TCallbackBudget>(50 * call);
    std::atomic<size_t> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Eight threads each take and drop ChargeOf(10) = 316 bytes 2000 times against a limit of
        // 50 calls; each charge goes at the end of its iteration, and most records the highest
        // Held() any thread saw.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::shared_ptr<TCallbackCharge> charge = budget->Take(10);
                const size_t held = budget->Held();
                size_t seen = most.load();
                // compare_exchange_weak reloads seen on failure, so the loop ends once most is at
                // least held.
                while (held > seen && !most.compare_exchange_weak(seen, held)) {
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(most.load(), 50 * call);
    EXPECT_EQ(budget->Held(), 0u);
}

}  // namespace
