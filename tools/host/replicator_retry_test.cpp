// A replicator that failed to start is tried again a period later, a bounded number of times in a row; a
// start that works ends the tries and cancels the one scheduled.
#include "tools/host/replicator_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/user/message.h"

namespace {

constexpr UINT kRetry = WM_USER + 3;
// Scheduled by a retry of its own after a try that must not come would have come: when it arrives, the
// other is either there before it or was never posted.
constexpr UINT kSentinel = WM_USER + 4;

// Takes the messages of that kind already on this thread's queue.
int Waiting(UINT message) {
    int seen = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, message, message, PM_REMOVE)) ++seen;
    return seen;
}

// Waits (20 s at most) for one message of that kind.
bool Arrives(UINT message) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, message, message, PM_REMOVE)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// No message of `message` within `periodMs` from now: a sentinel scheduled a period later comes alone.
bool NoneWithin(UINT message, unsigned periodMs) {
    host::TReplicatorRetry sentinel(vexa::user::CurrentThreadId(), kSentinel, periodMs, 1);
    return sentinel.Failed() == 1 && Arrives(kSentinel) && Waiting(message) == 0;
}

TEST(ReplicatorRetry, EachFailureSchedulesOneTryUntilTheBoundAndASuccessStartsTheCountAgain) {
    MSG peek;
    PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    host::TReplicatorRetry retry(vexa::user::CurrentThreadId(), kRetry, 10, 3);
    for (unsigned expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(retry.Failed(), expected);
        EXPECT_TRUE(Arrives(kRetry)) << expected;
    }
    EXPECT_EQ(retry.Failed(), 0u) << "no try is left";
    EXPECT_TRUE(NoneWithin(kRetry, 100));
    retry.Succeeded();
    EXPECT_EQ(retry.Failed(), 1u);
    EXPECT_TRUE(Arrives(kRetry));
}

TEST(ReplicatorRetry, ASuccessOrTheEndCancelsTheTryScheduled) {
    MSG peek;
    PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
    {
        // A period far longer than the success takes to follow, on any machine.
        host::TReplicatorRetry retry(vexa::user::CurrentThreadId(), kRetry, 1000, 3);
        EXPECT_EQ(retry.Failed(), 1u);
        retry.Succeeded();
        EXPECT_TRUE(NoneWithin(kRetry, 1200));
        // An hour away: the end does not wait for it.
        host::TReplicatorRetry later(vexa::user::CurrentThreadId(), kRetry, 3600 * 1000, 3);
        EXPECT_EQ(later.Failed(), 1u);
    }
    EXPECT_EQ(Waiting(kRetry), 0);
}

}  // namespace
