/*
 * Runs a TPumpActiveObject and checks its thread's interleaving of window messages, window timers
 * and queued messages. It also checks that a quit message on that thread does not end the loop,
 * and that Stop pumps the caller's own window messages. The fixture starts the object, and
 * OnObjectThread runs code on its thread by posting a Call and waiting on a promise. Gate items
 * hold the thread so that later posts queue up behind them.
 */
#include "Os/pump_active_object.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Os/active_object_message_testing.h"
#include "platform/kernel/clock.h"
#include "platform/user/test_window.h"
#include "platform/user/window_timer.h"

namespace {

struct PumpActiveObject : ::testing::Test {
    TPumpActiveObject object;
    Journal journal;

    void SetUp() override { ASSERT_TRUE(object.Start(u"PumpActiveObjectTest")); }

    // Runs fn on the object's thread and waits for it.
    void OnObjectThread(std::function<void()> fn) {
        std::promise<void> done;
        // Capturing by reference works because the function does not return until done is set.
        ASSERT_TRUE(object.Post(Call([&] {
                                    fn();
                                    done.set_value();
                                }),
                                INFINITE));
        done.get_future().wait();
    }
};

TEST_F(PumpActiveObject, DispatchesWindowMessagesAndWindowTimersBetweenQueuedMessages) {
    std::unique_ptr<RecordingWindow> window;
    HWND hwnd = nullptr;
    // The window is created on the object's thread, so its messages are dispatched there.
    OnObjectThread([&] {
        window = std::make_unique<RecordingWindow>();
        hwnd = window->hwnd();
        window->onMessage = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == WM_USER + 1) journal.Add(std::string("w").append(std::to_string(wParam)));
            if (message == WM_TIMER) {
                journal.Add("timer");
                // Killing the timer makes it fire once.
                KillTimer(hwnd, wParam);
            }
            return 0;
        };
    });
    {
        test_clock::FakeTickCount clock(9'000'000);
        Gate gate;
        std::promise<void> done;
        // While the gate holds the thread, m1, w1, m2 and the final call all queue up.
        ASSERT_TRUE(object.Post(gate.Hold(), INFINITE));
        gate.WaitEntered();
        ASSERT_TRUE(object.Post(Call([&] {
                                    journal.Add("m1");
                                    PostMessageW(hwnd, WM_USER + 1, 2, 0);
                                    ::SetTimer(hwnd, 7, 10, nullptr);
                                    // Advances the fake clock by the timer's 10 ms from inside m1.
                                    clock.Advance(10);
                                }),
                                INFINITE));
        ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 1, 0));
        ASSERT_TRUE(object.Post(journal.Entry("m2"), INFINITE));
        ASSERT_TRUE(object.Post(Call([&done] { done.set_value(); }), INFINITE));
        gate.Open();
        done.get_future().wait();
    }
    // w1 is dispatched before m1, while w2 and the timer that m1 causes come after it and before
    // m2: window messages only run between queued messages.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"w1", "m1", "w2", "timer", "m2"}));
    const std::vector<DWORD> threads = journal.Threads();
    // Every entry was recorded on the one object thread.
    for (DWORD thread : threads) EXPECT_EQ(thread, threads.front());
    // The window is destroyed on the thread that created it.
    OnObjectThread([&] { window.reset(); });
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

TEST_F(PumpActiveObject, AQuitMessageOnTheObjectThreadIsDispatchedAndTheLoopGoesOn) {
    // The quit is posted to the object thread's own message queue.
    ASSERT_TRUE(object.Post(Call([] { PostQuitMessage(0); }), INFINITE));
    // The next queued call still runs, which shows the quit did not end the loop.
    OnObjectThread([&] { journal.Add("after quit"); });
    EXPECT_TRUE(object.IsRunning());
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"after quit"}));
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

TEST_F(PumpActiveObject, StopKeepsDispatchingTheCallersWindowMessagesWhileItWaits) {
    RecordingWindow callerWindow;
    const HWND hwnd = callerWindow.hwnd();
    // The object's thread waits for the stopping thread: without pumping, Stop would wait for ever.
    ASSERT_TRUE(object.Post(Call([hwnd] { SendMessageW(hwnd, WM_USER + 5, 0, 0); }), INFINITE));
    EXPECT_TRUE(object.Stop(false, INFINITE));
    const std::vector<RecordedMessage> messages = callerWindow.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().message, WM_USER + 5);
    EXPECT_EQ(messages.back().threadId, TThread_GetCurrentId());
}

TEST_F(PumpActiveObject, AQuitWhileStoppingEndsTheWaitEarlyWithoutClaimingTheEnd) {
    Gate gate;
    ASSERT_TRUE(object.Post(gate.Hold(), INFINITE));
    gate.WaitEntered();
    // The quit goes to the test thread, while Stop waits for the thread that the gate holds.
    PostQuitMessage(3);
    EXPECT_FALSE(object.Stop(false, INFINITE));
    // The running flag is already clear even though the thread has not ended.
    EXPECT_FALSE(object.IsRunning());
    MSG msg;
    // Stop posted the quit again for the caller's own loop.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    gate.Open();
    // With the gate open, the thread ends and a second Stop completes.
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

}  // namespace
