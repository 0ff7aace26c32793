#include "platform/user/window_timer.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "platform/user/message_wait.h"
#include "platform/user/test_window.h"

namespace {

using vexa::user::MonotonicMs;

// Dispatches the calling thread's messages for the given time.
void PumpFor(uint64_t ms) {
    const uint64_t deadline = MonotonicMs() + ms;
    MSG msg;
    while (vexa::user::MsgWaitForObject(nullptr, deadline) == vexa::user::WaitOutcome::kInput) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

size_t CountTimer(const RecordingWindow& window, UINT_PTR id) {
    size_t n = 0;
    for (const RecordedMessage& m : window.Messages()) n += m.message == WM_TIMER && m.wParam == id;
    return n;
}

std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;
void CALLBACK RecordingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, WM_TIMER);
    g_procCalls.emplace_back(hwnd, id);
}

TEST(WindowTimerTest, FiresByItsPeriodUntilKilled) {
    RecordingWindow window;
    ASSERT_EQ(SetTimer(window.hwnd(), 7, 20, nullptr), 1u);
    PumpFor(230);
    const size_t fired = CountTimer(window, 7);
    EXPECT_GE(fired, 5u);   // about 11 in 230 ms; loose for a loaded machine
    EXPECT_LE(fired, 12u);  // never more than one per period
    EXPECT_TRUE(KillTimer(window.hwnd(), 7));
    EXPECT_FALSE(KillTimer(window.hwnd(), 7));
    PumpFor(60);
    EXPECT_EQ(CountTimer(window, 7), fired);
}

TEST(WindowTimerTest, ComesAfterPostedMessagesAndIsNotRetrievedBeforeItIsDue) {
    RecordingWindow window;
    ASSERT_EQ(SetTimer(window.hwnd(), 1, 10, nullptr), 1u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER, 0, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, window.hwnd());
    EXPECT_EQ(msg.wParam, 1u);
    // Retrieving re-armed it a period later; a late thread gets one WM_TIMER, not one per missed period.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(WindowTimerTest, FollowsTheTickClock) {
    RecordingWindow window;
    test_clock::FakeTickCount clock(1'000'000);
    ASSERT_EQ(SetTimer(window.hwnd(), 3, 3000, nullptr), 1u);
    MSG msg;
    clock.Advance(2999);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 3u);
    // Setting an id in use restarts it with the new period.
    ASSERT_EQ(SetTimer(window.hwnd(), 3, 500, nullptr), 1u);
    clock.Advance(499);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(1);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(WindowTimerTest, TimerProcedureRunsInsteadOfTheWindowProcedureWhileTheTimerIsSet) {
    RecordingWindow window;
    g_procCalls.clear();
    test_clock::FakeTickCount clock(5'000);
    ASSERT_EQ(SetTimer(window.hwnd(), 9, 100, &RecordingTimerProc), 1u);
    clock.Advance(100);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&RecordingTimerProc));
    DispatchMessageW(&msg);
    ASSERT_EQ(g_procCalls.size(), 1u);
    EXPECT_EQ(g_procCalls[0], std::make_pair(window.hwnd(), UINT_PTR{9}));
    EXPECT_EQ(CountTimer(window, 9), 0u);

    // A WM_TIMER retrieved before the kill runs nothing after it.
    clock.Advance(100);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(window.hwnd(), 9));
    DispatchMessageW(&msg);
    EXPECT_EQ(g_procCalls.size(), 1u);
}

TEST(WindowTimerTest, DestroyingTheWindowEndsItsTimers) {
    auto window = std::make_unique<RecordingWindow>();
    HWND hwnd = window->hwnd();
    test_clock::FakeTickCount clock(9'000);
    ASSERT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
    ASSERT_EQ(SetTimer(hwnd, 2, 10, &RecordingTimerProc), 1u);
    window.reset();
    clock.Advance(50);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 0u);
    EXPECT_EQ(SetTimer(nullptr, 1, 10, nullptr), 0u);
}

}  // namespace
