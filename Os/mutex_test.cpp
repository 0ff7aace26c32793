#include "Os/mutex.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Os/trace_capture.h"

namespace {

bool TakeElsewhere(TMutex h, DWORD timeout) {
    return std::async(std::launch::async, [h, timeout] {
               const bool taken = TMutex_Wait(h, timeout);
               if (taken) TMutex_Release(h);
               return taken;
           }).get();
}

TEST(MutexTest, HolderMayTakeItAgainAndReleasesOncePerTake) {
    TMutex h = TMutex_New();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(TMutex_Wait(h, INFINITE));
    ASSERT_TRUE(TMutex_Wait(h, 0));
    TMutex_Release(h);
    EXPECT_FALSE(TakeElsewhere(h, 0));
    TMutex_Release(h);
    EXPECT_TRUE(TakeElsewhere(h, 0));
    TMutex_Delete(h);
}

TEST(MutexTest, TimeOutIsTracedWhateverTheZone) {
    TMutex h = TMutex_New();
    ASSERT_TRUE(TMutex_Wait(h, INFINITE));
    {
        TraceCapture capture;
        EXPECT_FALSE(TakeElsewhere(h, 0));
        EXPECT_FALSE(TMutex_Wait(nullptr, 0));
        EXPECT_EQ(TraceCapture::Traces(), (std::vector<std::u16string>{
                                              u"TMutex_Wait: Return Code (102) Last Error (0)\n",
                                              u"TMutex_Wait: Return Code (ffffffff) Last Error (6)\n",
                                          }));
    }
    TMutex_Release(h);
    TMutex_Delete(h);
}

TEST(MutexTest, TimedWaitSucceedsWhenReleasedInTime) {
    TMutex h = TMutex_New();
    ASSERT_TRUE(TMutex_Wait(h, INFINITE));
    auto waiter = std::async(std::launch::async, [h] {
        const auto start = std::chrono::steady_clock::now();
        const bool taken = TMutex_Wait(h, 10'000);
        if (taken) TMutex_Release(h);
        return std::make_pair(taken, std::chrono::steady_clock::now() - start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    TMutex_Release(h);
    auto [taken, waited] = waiter.get();
    EXPECT_TRUE(taken);
    EXPECT_GE(waited, std::chrono::milliseconds(20));
    TMutex_Delete(h);
}

TEST(MutexTest, ExcludesOtherThreads) {
    TMutex h = TMutex_New();
    long counter = 0;  // guarded by h only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                ASSERT_TRUE(TMutex_Wait(h, INFINITE));
                ASSERT_TRUE(TMutex_Wait(h, INFINITE));
                ++counter;
                TMutex_Release(h);
                TMutex_Release(h);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
    TMutex_Delete(h);
}

}  // namespace
