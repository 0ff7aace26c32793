/*
 * Tests window timers mostly on a fake tick clock advanced by hand, plus one run in real time.
 * Peeks show what is retrieved and when, dispatches send it on, and the window's recorded messages
 * count how many WM_TIMERs reached the window procedure.
 */
#include "platform/user/window_timer.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/clock.h"
#include "platform/user/message_wait.h"
#include "platform/user/test_window.h"

namespace {

// Dispatches the calling thread's messages for the given time (0: what is waiting now).
void PumpFor(DWORD ms) {
    // Keeps draining while the wait reports input before the deadline; with 0 only what is waiting
    // now is dispatched.
    const uint64_t deadline = vexa::kernel::DeadlineAfter(ms);
    MSG msg;
    while (vexa::user::MsgWaitForObject(nullptr, deadline) == vexa::user::WaitOutcome::kInput) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

size_t CountTimer(const RecordingWindow& window, UINT_PTR id) {
    size_t n = 0;
    // The bool adds as 0 or 1.
    for (const RecordedMessage& m : window.Messages()) n += m.message == WM_TIMER && m.wParam == id;
    return n;
}

std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;
// Records each call so a test can see the timer procedure ran in place of the window procedure.
void CALLBACK RecordingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, WM_TIMER);
    g_procCalls.emplace_back(hwnd, id);
}

TEST(WindowTimerTest, FiresByItsPeriodUntilKilled) {
    RecordingWindow window;
    test_clock::FakeTickCount clock(100'000);
    ASSERT_EQ(SetTimer(window.hwnd(), 7, 20, nullptr), 1u);
    // Set at 100000 with period 20, the timer is due at 100020, 100040, up to 100200; each
    // retrieval re-arms one period later, so 40 steps of 5 give ten WM_TIMERs.
    for (int step = 0; step < 40; ++step) {  // 200 ms in steps of 5
        clock.Advance(5);
        PumpFor(0);
    }
    EXPECT_EQ(CountTimer(window, 7), 10u);
    EXPECT_TRUE(KillTimer(window.hwnd(), 7));
    EXPECT_FALSE(KillTimer(window.hwnd(), 7));
    // Once killed, 100 ms more brings no WM_TIMER, so the count stays 10.
    clock.Advance(100);
    PumpFor(0);
    EXPECT_EQ(CountTimer(window, 7), 10u);
}

TEST(WindowTimerTest, FiresInRealTimeWhileTheThreadWaits) {
    RecordingWindow window;
    ASSERT_EQ(SetTimer(window.hwnd(), 8, 20, nullptr), 1u);
    const auto start = std::chrono::steady_clock::now();
    // Pumps in 10 ms slices with a 10 s cap, so a timer that never fires fails the test rather
    // than hanging it.
    while (CountTimer(window, 8) < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        PumpFor(10);
    EXPECT_GE(CountTimer(window, 8), 3u);
    // Three periods of 20 ms cannot pass in much under 60 ms of real time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(59));
}

TEST(WindowTimerTest, ComesAfterPostedMessagesAndIsNotRetrievedBeforeItIsDue) {
    RecordingWindow window;
    test_clock::FakeTickCount clock(200'000);
    ASSERT_EQ(SetTimer(window.hwnd(), 1, 10, nullptr), 1u);
    MSG msg;
    // At 9 ms the 10 ms timer is not due; at 15 ms it is, yet the WM_USER posted then comes out
    // first.
    clock.Advance(9);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(6);
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER, 0, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, window.hwnd());
    EXPECT_EQ(msg.wParam, 1u);
    // Retrieving re-armed it a period later; a late thread gets one WM_TIMER, not one per missed period.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // Re-armed at 200015 for 200025; advancing to 200050 skips two periods, yet one WM_TIMER
    // comes, and re-arming puts the next at 200060.
    clock.Advance(35);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(WindowTimerTest, FollowsTheTickClock) {
    RecordingWindow window;
    test_clock::FakeTickCount clock(1'000'000);
    ASSERT_EQ(SetTimer(window.hwnd(), 3, 3000, nullptr), 1u);
    MSG msg;
    // Set at 1000000 with 3000 ms, it is due at 1003000: one millisecond short gives nothing.
    clock.Advance(2999);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 3u);
    // Setting an id in use restarts it with the new period.
    ASSERT_EQ(SetTimer(window.hwnd(), 3, 500, nullptr), 1u);
    // Set again at 1003000 with 500 ms, so it is due at 1003500.
    clock.Advance(499);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(1);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(WindowTimerTest, TimerProcedureRunsInsteadOfTheWindowProcedureWhileTheTimerIsSet) {
    RecordingWindow window;
    g_procCalls.clear();
    test_clock::FakeTickCount clock(5'000);
    // Set at 5000 with 100 ms, so it is due at 5100.
    ASSERT_EQ(SetTimer(window.hwnd(), 9, 100, &RecordingTimerProc), 1u);
    clock.Advance(100);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&RecordingTimerProc));
    DispatchMessageW(&msg);
    ASSERT_EQ(g_procCalls.size(), 1u);
    EXPECT_EQ(g_procCalls[0], std::make_pair(window.hwnd(), UINT_PTR{9}));
    // Dispatch called the timer procedure, so the window procedure recorded no WM_TIMER.
    EXPECT_EQ(CountTimer(window, 9), 0u);

    // A WM_TIMER retrieved before the kill runs nothing after it.
    clock.Advance(100);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(window.hwnd(), 9));
    // The WM_TIMER retrieved before the kill dispatches to nothing, so the call count stays 1.
    DispatchMessageW(&msg);
    EXPECT_EQ(g_procCalls.size(), 1u);
}

TEST(WindowTimerTest, DestroyingTheWindowEndsItsTimers) {
    auto window = std::make_unique<RecordingWindow>();
    HWND hwnd = window->hwnd();
    test_clock::FakeTickCount clock(9'000);
    ASSERT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
    ASSERT_EQ(SetTimer(hwnd, 2, 10, &RecordingTimerProc), 1u);
    // After the window is released, advancing 50 ms past both due times retrieves nothing, and the
    // stale handle takes no new timer.
    window.reset();
    clock.Advance(50);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 0u);
    EXPECT_EQ(SetTimer(nullptr, 1, 10, nullptr), 0u);
}

}  // namespace
