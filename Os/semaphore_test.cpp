/*
 * Tests of the semaphore contract: a table of signals against the maximum, refused creations,
 * traces that depend on the zone, time-outs, a count check across many threads, and the pumping
 * wait's dispatch of posted messages and timers and its handling of quit.
 */
#include "Os/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Os/posix/thread.h"
#include "Os/trace_capture.h"
#include "platform/user/test_window.h"
#include "platform/user/window_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets a debug zone's level for one scope and restores the saved level when destroyed, so later
// tests see the zone as it was.
class ZoneLevel {
public:
    ZoneLevel(TDebugZone& zone, LONG level) : m_zone(zone), m_saved(zone.m_nLevel.exchange(level)) {}
    ~ZoneLevel() { m_zone.m_nLevel = m_saved; }

private:
    TDebugZone& m_zone;
    LONG m_saved;
};

// Takes every count without waiting; the semaphore's count before the call.
LONG Drain(TSemaphore h) {
    LONG n = 0;
    while (TSemaphore_Wait(h, 0)) ++n;
    return n;
}

struct SignalCase {
    LONG initial;
    LONG maximum;
    LONG signal;
    bool accepted;
    LONG countAfter;
};

TEST(SemaphoreTest, SignalNeverPassesTheMaximum) {
    // Each row traced through Add: {2, 5, 4} is refused because 4 > 5 - 2, so the count stays 2.
    // {0, 3, 0} and {0, 3, -1} fail before Add is reached. The last row is the overflow case,
    // refused with the count unchanged.
    const SignalCase cases[] = {
        {0, 1, 1, true, 1},   {1, 1, 1, false, 1}, {0, 1, 2, false, 0},
        {2, 5, 3, true, 5},   {2, 5, 4, false, 2}, {0, 3, 0, false, 0},
        {0, 3, -1, false, 0}, {3, 3, 1, false, 3}, {5, 0x7FFFFFFF, 0x7FFFFFFF, false, 5},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum << " + " << c.signal);
        TSemaphore h = TSemaphore_New(c.initial, c.maximum);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(TSemaphore_Signal(h, c.signal), c.accepted);
        EXPECT_EQ(Drain(h), c.countAfter);
        TSemaphore_Delete(h);
    }
}

TEST(SemaphoreTest, RefusesImpossibleCounts) {
    EXPECT_EQ(TSemaphore_New(0, 0), nullptr);
    EXPECT_EQ(TSemaphore_New(-1, 1), nullptr);
    EXPECT_EQ(TSemaphore_New(2, 1), nullptr);
}

TEST(SemaphoreTest, SecondSignalOfABinarySemaphoreFails) {
    TSemaphore h = TSemaphore_New(0, 1);
    EXPECT_TRUE(TSemaphore_Signal(h, 1));
    EXPECT_FALSE(TSemaphore_Signal(h, 1));
    EXPECT_TRUE(TSemaphore_Wait(h, 0));
    EXPECT_FALSE(TSemaphore_Wait(h, 0));
    TSemaphore_Delete(h);
}

TEST(SemaphoreTest, TracesFollowTheZoneAndTheCallSite) {
    TSemaphore h = TSemaphore_New(0, 2);
    TraceCapture capture;
    // The zone is still off, so even a call with a site traces nothing.
    EXPECT_FALSE(TSemaphore_Wait(h, 0, SEMAPHORE_SITE("h, 0")));
    EXPECT_TRUE(TraceCapture::Traces().empty());

    ZoneLevel on(DebugZone_Semaphore, 1);
    EXPECT_TRUE(TSemaphore_Signal(h, 2, TCallSite{"h, 2", "here.cpp", 12}));
    // Two counts are there, so the infinite wait returns at once. Its argument line shows INFINITE
    // as -1, and it has no call-site line because no site was given.
    EXPECT_TRUE(TSemaphore_WaitAlterable(h, INFINITE));
    // A null handle gives the argument line and then the failure line.
    EXPECT_FALSE(TSemaphore_Wait(nullptr, 5));
    WCHAR expected[256];
    FormatText(expected, 256, u"TSemaphore_Signal: h(%x), thread(%x, (null)), h, 2, file here.cpp, line 12\n",
               reinterpret_cast<uintptr_t>(h), TThread_GetCurrentId());
    EXPECT_EQ(TraceCapture::Traces(), (std::vector<std::u16string>{
                                          expected,
                                          u"TSemaphore_Signal: nSignalCount(2)\n",
                                          u"TSemaphore_WaitAlterable: nTimeout(-1)\n",
                                          u"TSemaphore_Wait: nTimeout(5)\n",
                                          u"TSemaphore_Wait: Return Code (ffffffff) Last Error (6)\n",
                                      }));
    TSemaphore_Delete(h);
}

TEST(SemaphoreTest, TimedWaitEndsAfterItsTimeOutOrWhenSignalled) {
    TSemaphore h = TSemaphore_New(0, 1);
    auto start = Clock::now();
    // No signal comes, so the wait returns false, and not before its 40 ms.
    EXPECT_FALSE(TSemaphore_Wait(h, 40));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));

    std::thread signaller([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TSemaphore_Signal(h, 1);
    });
    EXPECT_TRUE(TSemaphore_Wait(h, 10'000));
    signaller.join();
    TSemaphore_Delete(h);
}

TEST(SemaphoreTest, EveryCountIsTakenExactlyOnceAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // A maximum of 3 makes the signallers hit the limit often. A refused signal changes nothing,
    // so they yield and retry until each of their 500 counts is accepted.
    TSemaphore h = TSemaphore_New(0, 3);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kPerThread;) {
                if (TSemaphore_Signal(h, 1)) {
                    ++n;
                } else {
                    std::this_thread::yield();
                }
            }
        });
        threads.emplace_back([&] {
            for (int n = 0; n < kPerThread; ++n) {
                ASSERT_TRUE(TSemaphore_Wait(h, 10'000));
                ++taken;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Every accepted signal was taken exactly once: 4 x 500 takes and none left over.
    EXPECT_EQ(taken, kThreads * kPerThread);
    EXPECT_EQ(Drain(h), 0);
    TSemaphore_Delete(h);
}

// Global because the timer callback receives no argument that could carry the semaphore.
TSemaphore g_timerSemaphore;
void CALLBACK SignalFromTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // Killing the timer first makes it fire once, so the semaphore is signalled once.
    KillTimer(hwnd, id);
    TSemaphore_Signal(g_timerSemaphore, 1);
}

TEST(PumpingWaitTest, DispatchesAPostedMessageAndADueTimerThenTakesTheSemaphore) {
    std::vector<UINT> seen;
    RecordingWindow window;
    g_timerSemaphore = TSemaphore_New(0, 1);
    window.onMessage = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(message);
        if (message == WM_USER) SetTimer(window.hwnd(), 1, 30, &SignalFromTimer);
        return 0;
    };
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER, 0, 0));
    // The pumping wait dispatches the posted WM_USER, whose handler arms a 30 ms timer. The wait
    // then dispatches the due timer, whose callback signals the count that the wait takes.
    EXPECT_TRUE(TSemaphore_WaitAlterableWithPump(g_timerSemaphore, 10'000));
    EXPECT_EQ(seen, std::vector<UINT>{WM_USER});  // the timer went to its own procedure
    // The pumping wait took the only count.
    EXPECT_FALSE(TSemaphore_Wait(g_timerSemaphore, 0));
    TSemaphore_Delete(g_timerSemaphore);
}

TEST(PumpingWaitTest, WakesForASignalFromAnotherThread) {
    TSemaphore h = TSemaphore_New(0, 1);
    std::thread signaller([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TSemaphore_Signal(h, 1);
    });
    EXPECT_TRUE(TSemaphore_WaitAlterableWithPump(h, 10'000));
    signaller.join();
    // Nothing signals again, so the pumping wait ends false at its 20 ms deadline; a null handle
    // fails at once.
    EXPECT_FALSE(TSemaphore_WaitAlterableWithPump(h, 20));
    EXPECT_FALSE(TSemaphore_WaitAlterableWithPump(nullptr, 0));
    TSemaphore_Delete(h);
}

TEST(PumpingWaitTest, QuitEndsTheWaitWithFalseAndStaysForTheOuterLoop) {
    TSemaphore h = TSemaphore_New(0, 1);
    const DWORD waiter = TThread_GetCurrentId();
    MSG msg;
    // Creates this thread's message queue, so the other thread's PostThreadMessageW has a queue to
    // post to.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    std::thread quitter([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostThreadMessageW(waiter, WM_QUIT, 4, 0);
    });
    EXPECT_FALSE(TSemaphore_WaitAlterableWithPump(h, 10'000));
    quitter.join();
    // GetMessageW returns FALSE only for WM_QUIT. The wParam of 4 shows it is the quit that the
    // pumping wait retrieved and posted again.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 4u);
    TSemaphore_Delete(h);
}

}  // namespace
