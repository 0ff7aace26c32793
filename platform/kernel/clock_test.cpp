#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Clock, RealClockIsMonotonicAndTicks) {
    ULONGLONG a = GetTickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ULONGLONG b = GetTickCount64();
    EXPECT_GE(b, a + 15);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount64() & 0xFFFFFFFFu) - GetTickCount(), 0u);
}

TEST(Clock, FakeFreezesAdvancesAndRestores) {
    {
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
    test_clock::AdvanceFakeTickCount(1000);
    EXPECT_GE(GetTickCount64(), real + 1000);
    test_clock::UseRealTickCount();
}
