/*
 * Exercises both waits with TestEvent, an auto-reset object built on LockedWaitObject, and uses
 * RecordingWindow to check which messages were dispatched and in what order. The queue belongs to
 * the test thread, so tests that leave messages in it drain it with DiscardInput before the next
 * test runs.
 */
#include "platform/user/message_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/user/test_window.h"

namespace {

using vexa::kernel::DeadlineAfter;
using vexa::kernel::kNoDeadline;
using vexa::user::MsgWaitForObject;
using vexa::user::WaitOutcome;
using vexa::user::WaitWithPump;

// An auto-reset event: taken once per Set.
class TestEvent final : public vexa::user::LockedWaitObject {
public:
    // Notifying under m_mutex, as LockedWaitObject requires, means a waiter that has just failed
    // TryTake sees its notified flag set and tries again instead of sleeping past the Set.
    void Set() {
        std::lock_guard lock(m_mutex);
        m_set = true;
        NotifyWakeSignals();
    }
    bool TryTake() override {
        std::lock_guard lock(m_mutex);
        // Reading and clearing happen in one step under the lock, so one Set is taken by only one
        // waiter.
        return std::exchange(m_set, false);
    }
    // Lets a test check that a finished wait removed its signal.
    size_t Registered() {
        std::lock_guard lock(m_mutex);
        return WakeSignalCount();
    }

private:
    bool m_set = false;
};

void DiscardInput() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(MsgWaitForObjectTest, WakesForInputAlreadyWaitingAndPrefersTheObject) {
    TestEvent event;
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER, 0, 0));
    // The message was posted before the wait began, so input already waiting counts. Once the
    // event is set, the object is tried first and wins even though WM_USER is still queued.
    EXPECT_EQ(MsgWaitForObject(&event, kNoDeadline), WaitOutcome::kInput);
    event.Set();
    EXPECT_EQ(MsgWaitForObject(&event, kNoDeadline), WaitOutcome::kObject);
    EXPECT_EQ(event.Registered(), 0u);
    DiscardInput();
    PostQuitMessage(0);
    // A null object waits for input only, and the pending quit counts as input.
    EXPECT_EQ(MsgWaitForObject(nullptr, kNoDeadline), WaitOutcome::kInput);
    DiscardInput();
}

TEST(MsgWaitForObjectTest, WakesWhenAnotherThreadSetsTheObject) {
    TestEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_EQ(MsgWaitForObject(&event, DeadlineAfter(10'000)), WaitOutcome::kObject);
    setter.join();
}

TEST(MsgWaitForObjectTest, EndsAtTheDeadline) {
    TestEvent event;
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(MsgWaitForObject(&event, start + 40), WaitOutcome::kTimeout);
    EXPECT_GE(GetTickCount64(), start + 40);
    EXPECT_EQ(MsgWaitForObject(&event, DeadlineAfter(0)), WaitOutcome::kTimeout);
}

TEST(WaitWithPumpTest, DispatchesMessagesUntilTheObjectIsTaken) {
    RecordingWindow window;
    TestEvent event;
    window.onMessage = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1) event.Set();
        return 0;
    };
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER + 2, 0, 0));
    // Each loop turn dispatches one message and then tries the object again before looking at
    // input. After WM_USER + 1 sets the event, the wait returns kObject and WM_USER + 2 is never
    // retrieved.
    EXPECT_EQ(WaitWithPump(&event, DeadlineAfter(10'000)), WaitOutcome::kObject);
    // The object is taken as soon as it is set: the third message is still queued.
    EXPECT_EQ(window.Numbers(), (std::vector<UINT>{WM_CREATE, WM_USER, WM_USER + 1}));
    DiscardInput();
}

TEST(WaitWithPumpTest, AStreamOfMessagesDoesNotPushTheDeadlineBack) {
    RecordingWindow window;
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            PostMessageW(window.hwnd(), WM_USER, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    TestEvent event;
    const uint64_t start = GetTickCount64();
    // The poster refills the queue every 2 ms. Each kInput return re-enters Wait with the same
    // absolute deadline, so the wait still ends after start + 100.
    EXPECT_EQ(WaitWithPump(&event, start + 100), WaitOutcome::kTimeout);
    const uint64_t took = GetTickCount64() - start;
    stop = true;
    poster.join();
    EXPECT_GE(took, 100u);
    EXPECT_LT(took, 5000u);
    // WM_CREATE is one record, so more than three shows that posted messages were dispatched
    // during the wait.
    EXPECT_GT(window.Numbers().size(), 3u);
    DiscardInput();
}

TEST(WaitWithPumpTest, QuitEndsTheWaitAndIsLeftForTheOuterLoop) {
    RecordingWindow window;
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER, 0, 0));
    // The quit is a flag, not a queued message, and Retrieve prefers posted messages. So WM_USER +
    // 1, posted after the quit, is still dispatched before the quit is seen.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER + 1, 0, 0));
    TestEvent event;
    EXPECT_EQ(WaitWithPump(&event, kNoDeadline), WaitOutcome::kQuit);
    EXPECT_EQ(window.Numbers(), (std::vector<UINT>{WM_CREATE, WM_USER, WM_USER + 1}));
    MSG msg;
    // FALSE with wParam 3 shows that the quit was posted again with its exit code.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
