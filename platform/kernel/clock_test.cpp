/*
 * Checks the tick clock against a real sleep, then uses a frozen clock to check the 32-bit wrap,
 * the return to the real clock, and the deadline arithmetic built on it.
 */
#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Clock, RealClockIsMonotonicAndTicks) {
    ULONGLONG a = GetTickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ULONGLONG b = GetTickCount64();
    // A sleep of 20 ms must show as at least 15, leaving slack for whole-millisecond readings.
    EXPECT_GE(b, a + 15);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount64() & 0xFFFFFFFFu) - GetTickCount(), 0u);
}

TEST(Clock, FakeFreezesAdvancesAndRestores) {
    {
        // Five below 2^32, so advancing by 10 carries past 32 bits: the low word goes from
        // 0xFFFFFFFB to 5.
        test_clock::FakeTickCount fake(0x1'0000'0000ull - 5);
        EXPECT_EQ(GetTickCount64(), 0x1'0000'0000ull - 5);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFFBu);
        DWORD start = GetTickCount();
        fake.Advance(10);
        EXPECT_EQ(GetTickCount64(), 0x1'0000'0005ull);
        // The 32-bit reading wraps; unsigned subtraction still gives the elapsed time.
        EXPECT_EQ(GetTickCount(), 5u);
        EXPECT_EQ(GetTickCount() - start, 10u);
    }
    ULONGLONG real = GetTickCount64();
    EXPECT_NE(real, 0x1'0000'0005ull);
    // The clock is real again here, so this freezes it at the real reading plus 1000.
    test_clock::AdvanceFakeTickCount(1000);
    EXPECT_GE(GetTickCount64(), real + 1000);
    test_clock::UseRealTickCount();
}

using vexa::kernel::DeadlineAfter;
using vexa::kernel::kNoDeadline;
using vexa::kernel::RemainingMs;

TEST(DeadlineTest, DeadlinesAndWhatIsLeftOfThemFollowTheTickClock) {
    test_clock::FakeTickCount clock(1'000);
    EXPECT_EQ(DeadlineAfter(INFINITE), kNoDeadline);
    EXPECT_EQ(DeadlineAfter(0), 1'000u);
    const uint64_t deadline = DeadlineAfter(50);
    // 51, not 50, because DeadlineAfter adds one millisecond.
    EXPECT_EQ(RemainingMs(deadline), 51u);
    test_clock::AdvanceFakeTickCount(60);
    EXPECT_EQ(RemainingMs(deadline), 0u);
    EXPECT_EQ(RemainingMs(kNoDeadline), INFINITE);
    // The longest finite time-out stays finite once the extra millisecond is added.
    EXPECT_EQ(RemainingMs(DeadlineAfter(INFINITE - 1)), INFINITE - 1);
}
