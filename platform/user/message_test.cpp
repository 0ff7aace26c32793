/*
 * Drives posting, peeking, getting, sending and dispatching through RecordingWindow, which records
 * each message its procedure gets, along with the thread it ran on, and can answer through
 * onMessage. The main thread's queue outlives each test, so tests drain what they queue or check
 * that nothing is left. Cross-thread tests use promises, futures and short sleeps to order the
 * sender, the owner and the pumping thread.
 */
#include "platform/user/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/user/message_wait.h"
#include "platform/user/test_window.h"

namespace {

using vexa::user::CurrentThreadId;

// Retrieves and dispatches everything waiting, returning the numbers retrieved.
std::vector<UINT> Drain() {
    // Each message is dispatched so the window records it; a thread message dispatches to nobody
    // and returns 0.
    std::vector<UINT> numbers;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        numbers.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    return numbers;
}

TEST(PostedMessageTest, ArriveInOrderAndReachTheWindowProcedure) {
    RecordingWindow window;
    for (WPARAM i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER + 1, i, 0));
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 0, 0));  // a thread message: dispatched to nobody
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_USER + 1, WM_USER + 1, WM_USER + 2}));
    auto messages = window.Messages();
    // Index 0 is WM_CREATE, which is why the posted wParams are read from 1 to 3.
    ASSERT_EQ(messages.size(), 4u);  // WM_CREATE, then the three posted to the window
    for (WPARAM i = 0; i < 3; ++i) EXPECT_EQ(messages[1 + i].wParam, i);
}

TEST(PostedMessageTest, PeekFiltersByWindowAndRangeAndCanLeaveMessagesQueued) {
    RecordingWindow a;
    RecordingWindow b;
    ASSERT_TRUE(PostMessageW(a.hwnd(), WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageW(b.hwnd(), WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageW(a.hwnd(), WM_USER + 3, 0, 0));
    MSG msg;
    // PM_NOREMOVE leaves WM_USER + 2 queued, so the final Drain still sees it.
    ASSERT_TRUE(PeekMessageW(&msg, b.hwnd(), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u);
    // Window a now holds only WM_USER + 1, which is below the range, so nothing matches.
    EXPECT_FALSE(PeekMessageW(&msg, a.hwnd(), WM_USER + 2, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

// WM_USER + 1 is posted after the quit and is still retrieved first; the last Peek proves WM_QUIT
// comes only once.
TEST(PostedMessageTest, QuitComesAfterWhatWasPostedAndOnlyOnce) {
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER, 0, 0));
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 0, 0));
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(PostedMessageTest, GetMessageWaitsForAPostFromAnotherThread) {
    const DWORD self = CurrentThreadId();
    MSG msg;
    // The queue must exist before the other thread posts, or PostThreadMessageW would find no
    // queue and return FALSE.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes sure this thread has its queue
    std::thread poster([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(PostThreadMessageW(self, WM_USER + 5, 42, 0));
    });
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_EQ(msg.hwnd, nullptr);
    poster.join();
}

TEST(PostedMessageTest, RefusedWhereThereIsNoQueueOrNoRoom) {
    RecordingWindow window;
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x1234), 0, 0), -1);

    // The loop stops at the first refused post; 20000 bounds it if the limit were never hit. After
    // draining, there is room again.
    size_t accepted = 0;
    while (PostMessageW(window.hwnd(), WM_USER, 0, 0) && accepted <= 20000) ++accepted;
    EXPECT_EQ(accepted, 10000u);
    EXPECT_EQ(Drain().size(), 10000u);
    EXPECT_TRUE(PostMessageW(window.hwnd(), WM_USER, 0, 0));
    Drain();
}

TEST(PostedMessageTest, TestsCanRefuseChosenPosts) {
    RecordingWindow window;
    // One rule covers both post paths, window and thread.
    vexa::user::testing::SetPostRefusal([](const MSG& m) { return m.message == WM_USER + 1; });
    EXPECT_FALSE(PostMessageW(window.hwnd(), WM_USER + 1, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(CurrentThreadId(), WM_USER + 1, 0, 0));
    EXPECT_TRUE(PostMessageW(window.hwnd(), WM_USER + 2, 0, 0));
    vexa::user::testing::SetPostRefusal(nullptr);
    EXPECT_TRUE(PostMessageW(window.hwnd(), WM_USER + 1, 0, 0));
    // WM_USER + 2 comes first: the refused post was never queued.
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
}

// Posts race with destruction for 100 rounds. Every post that returned TRUE must still be
// retrievable by window after DestroyWindow, and nothing may land afterwards, which the final
// empty Peek checks.
TEST(PostedMessageTest, NothingLandsForAWindowOnceDestroyWindowReturned) {
    for (int round = 0; round < 100; ++round) {
        auto window = std::make_unique<RecordingWindow>();
        const HWND hwnd = window->hwnd();
        std::atomic<size_t> accepted{0};
        std::thread poster([&] {
            while (PostMessageW(hwnd, WM_USER, 0, 0)) ++accepted;
        });
        while (accepted == 0) std::this_thread::yield();
        // Destroying the window makes the poster's next post fail, which ends its loop.
        window.reset();
        size_t queued = 0;
        MSG msg;
        while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) ++queued;
        poster.join();
        EXPECT_EQ(queued, accepted.load());
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    }
}

TEST(SentMessageTest, RunsAtOnceOnTheWindowsOwnThread) {
    RecordingWindow window;
    // Doubles wParam: 21 gives 42.
    window.onMessage = [](UINT, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w * 2); };
    EXPECT_EQ(SendMessageW(window.hwnd(), WM_USER, 21, 0), 42);
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 21, 0), 0);
}

TEST(SentMessageTest, FromAnotherThreadRunsOnTheWindowsThreadWhenItRetrievesMessages) {
    RecordingWindow window;
    window.onMessage = [](UINT message, WPARAM w, LPARAM) -> LRESULT {
        return message == WM_USER ? static_cast<LRESULT>(w + 1) : 0;
    };
    std::atomic<bool> returned{false};
    auto result = std::async(std::launch::async, [&] {
        LRESULT r = SendMessageW(window.hwnd(), WM_USER, 41, 0);
        returned = true;
        return r;
    });
    // With no retrieval for 30 ms, the send must still be pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned) << "a sent message runs only when the window's thread retrieves messages";
    MSG msg;
    while (!returned) PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(result.get(), 42);
    auto messages = window.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].message, WM_USER);
    // Index 1 follows WM_CREATE; the thread id shows the procedure ran on this thread, not on the
    // sender's.
    EXPECT_EQ(messages[1].threadId, CurrentThreadId());
}

// Main sends WM_USER to theirs; theirs' procedure sends WM_USER + 1 back to mine; main, still
// blocked in its own send, serves it and answers 10; theirs then returns 11.
TEST(SentMessageTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    RecordingWindow mine;
    std::promise<HWND> theirsCreated;
    std::promise<void> finish;
    std::thread other([&] {
        RecordingWindow theirs;
        theirs.onMessage = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
            // While the main thread waits for this reply, it must still serve this send.
            return message == WM_USER ? SendMessageW(mine.hwnd(), WM_USER + 1, 0, 0) + 1 : 0;
        };
        theirsCreated.set_value(theirs.hwnd());
        auto done = finish.get_future();
        MSG msg;
        // This thread pumps until told to finish, so main's send gets served.
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    });
    mine.onMessage = [](UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_USER + 1 ? 10 : 0; };
    EXPECT_EQ(SendMessageW(theirsCreated.get_future().get(), WM_USER, 0, 0), 11);
    finish.set_value();
    other.join();
}

TEST(SentMessageTest, AnswersZeroWhenTheWindowsThreadEndsFirst) {
    std::promise<HWND> created;
    std::promise<void> sent;
    std::thread owner([&] {
        RecordingWindow window;
        created.set_value(window.hwnd());
        sent.get_future().wait();
        // The sleep gives the sender time to block before the thread ends and takes the window
        // with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Ends without retrieving messages: the window goes away with the thread.
    });
    HWND hwnd = created.get_future().get();
    auto result = std::async(std::launch::async, [&] { return SendMessageW(hwnd, WM_USER, 0, 0); });
    sent.set_value();
    owner.join();
    // The thread ended before retrieving anything, so the blocked sender gets 0.
    EXPECT_EQ(result.get(), 0);
}

#ifndef NDEBUG
// A return of kInput shows the sent message is waiting; reset then destroys the window on this
// thread without running it, so the sender is answered 0 and 7 never comes back.
TEST(SentMessageTest, AnsweredZeroAtOnceWhenTheWindowIsDestroyedBeforeItRuns) {
    auto window = std::make_unique<RecordingWindow>();
    const HWND hwnd = window->hwnd();
    window->onMessage = [](UINT, WPARAM, LPARAM) -> LRESULT { return 7; };
    auto reply = std::async(std::launch::async, [hwnd] { return SendMessageW(hwnd, WM_USER + 4, 0, 0); });
    // The sent message is waiting (a wait does not run it); the window goes without retrieving anything.
    ASSERT_EQ(vexa::user::MsgWaitForObject(nullptr, vexa::kernel::DeadlineAfter(10'000)),
              vexa::user::WaitOutcome::kInput);
    window.reset();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reply.get(), 0);
    MSG msg;
    // Nothing is left queued for this thread after the destroy.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageDeathTest, DispatchFromAnotherThreadIsCaughtInDebugBuilds) {
    // The threadsafe style is used because the death test itself starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingWindow window;
    MSG msg{window.hwnd(), WM_USER, 0, 0, 0, {0, 0}};
    // The expected text matches the assert's message in DispatchMessageW.
    EXPECT_DEATH(std::thread([&] { DispatchMessageW(&msg); }).join(), "thread that created it");
}
#endif

}  // namespace
