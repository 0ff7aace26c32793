/*
 * Tests the re-entrant mutex: nested takes, traced refusals, a timed wait ended by a release, and
 * exclusion among threads. TakeElsewhere probes from a second thread, because a take on the
 * holding thread always succeeds by re-entry. Sleeping reads the Linux per-thread stat file to
 * tell when a waiter is really blocked.
 */
#include "Os/mutex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "Os/trace_capture.h"

namespace {

// Whether the thread sleeps in the kernel (state S), as a thread blocked in a wait does.
bool Sleeping(pid_t tid) {
    // The stat line holds the tid, the name in parentheses, then a space and the one-letter state.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    const size_t nameEnd = text.rfind(')');  // the thread's name may hold spaces and parentheses
    // The state sits two characters past the last ')': in "12 (a) b) S 1", the last ')' is
    // followed by " S", so the result is true.
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

bool TakeElsewhere(TMutex h, DWORD timeout) {
    return std::async(std::launch::async,
                      [h, timeout] {
                          // Runs on a fresh thread, so success means no other thread holds h; a
                          // take is released at once, leaving h as it was.
                          const bool taken = TMutex_Wait(h, timeout);
                          if (taken) TMutex_Release(h);
                          return taken;
                      })
        .get();
}

TEST(MutexTest, HolderMayTakeItAgainAndReleasesOncePerTake) {
    TMutex h = TMutex_New();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(TMutex_Wait(h, INFINITE));
    ASSERT_TRUE(TMutex_Wait(h, 0));
    TMutex_Release(h);
    // Depth is still 1 after one of the two releases, so another thread cannot take the mutex yet.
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
        // A null handle is refused with the invalid-handle code and traced like a time-out.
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
    std::atomic<pid_t> waiterId{0};
    std::atomic<bool> released{false};
    auto waiter = std::async(std::launch::async, [&] {
        waiterId = gettid();
        const bool taken = TMutex_Wait(h, 10'000);
        const bool afterRelease = released;
        if (taken) TMutex_Release(h);
        return taken && afterRelease;
    });
    // Released only once the waiter sleeps in its wait, so that the release is what ends it.
    while (waiterId == 0 || !Sleeping(waiterId)) {
        // Leaves the loop also when the waiter has already returned, so a wait that ended early
        // fails through afterRelease instead of hanging the test.
        if (waiter.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) break;
        std::this_thread::yield();
    }
    released = true;
    TMutex_Release(h);
    EXPECT_TRUE(waiter.get());
    TMutex_Delete(h);
}

TEST(MutexTest, ExcludesOtherThreads) {
    TMutex h = TMutex_New();
    long counter = 0;  // guarded by h only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // Two takes and two releases per round check the depth count; 4 threads of 1000
                // rounds each must leave exactly 4000.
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
