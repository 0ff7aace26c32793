// A replicator that failed to start is tried again a period later, a bounded number of times in a row; a
// start that works ends the tries and cancels the one scheduled.
#include "tools/host/replicator_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/user/message.h"

namespace {

constexpr UINT kRetry = WM_USER + 3;

// Takes the retry messages that reached this thread within `within`.
int RetriesWithin(std::chrono::milliseconds within) {
    int seen = 0;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, kRetry, kRetry, PM_REMOVE)) ++seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
}

// Waits (20 s at most) for one retry message.
bool RetryArrives() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, kRetry, kRetry, PM_REMOVE)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(ReplicatorRetry, EachFailureSchedulesOneTryUntilTheBoundAndASuccessStartsTheCountAgain) {
    MSG peek;
    PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    host::TReplicatorRetry retry(vexa::user::CurrentThreadId(), kRetry, 10, 3);
    for (unsigned expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(retry.Failed(), expected);
        EXPECT_TRUE(RetryArrives()) << expected;
    }
    EXPECT_EQ(retry.Failed(), 0u) << "no try is left";
    EXPECT_EQ(RetriesWithin(std::chrono::milliseconds(100)), 0);
    retry.Succeeded();
    EXPECT_EQ(retry.Failed(), 1u);
    EXPECT_TRUE(RetryArrives());
}

TEST(ReplicatorRetry, ASuccessOrTheEndCancelsTheTryScheduled) {
    MSG peek;
    PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
    {
        host::TReplicatorRetry retry(vexa::user::CurrentThreadId(), kRetry, 50, 3);
        EXPECT_EQ(retry.Failed(), 1u);
        retry.Succeeded();
        EXPECT_EQ(RetriesWithin(std::chrono::milliseconds(200)), 0);
        // An hour away: the end does not wait for it.
        host::TReplicatorRetry later(vexa::user::CurrentThreadId(), kRetry, 3600 * 1000, 3);
        EXPECT_EQ(later.Failed(), 1u);
    }
    EXPECT_EQ(RetriesWithin(std::chrono::milliseconds(100)), 0);
}

}  // namespace
