/*
 * Exercises the window-bound active object on the test thread, which creates each window and pumps
 * its messages by hand while helper threads post, send or set timers. The fixture resets
 * CallMessage's counters per test. On tear-down it stops the object and checks that no request
 * object is left alive. HeldRequestPost hooks the platform's message posting to hold a request
 * between Post counting it and queueing it. This lets two tests interleave Stop with a post in
 * flight. Timer tests drive a fake tick count, so window timers fire on the next pump after the
 * clock advances.
 */
#include "Os/wnd_active_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Os/active_object_message_testing.h"
#include "platform/kernel/clock.h"

namespace {

using namespace std::chrono_literals;

struct WndActiveObject : ::testing::Test {
    CWndActiveObjImp object;
    Journal journal;

    void SetUp() override {
        CallMessage::live = 0;
        CallMessage::runs = 0;
    }
    void TearDown() override {
        (void)object.Stop(false, INFINITE);  // the test itself checks what Stop answers
        // Every request, whether run, refused or discarded, must have been deleted by now.
        EXPECT_EQ(CallMessage::live.load(), 0);
    }

    // Dispatches every message the thread has now; returns how many.
    static int PumpAll() {
        int count = 0;
        MSG msg;
        // PeekMessageW never blocks, so this ends as soon as the queue is empty.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            ++count;
        }
        return count;
    }
};

TEST_F(WndActiveObject, RefusesRequestsBeforeCreateAndAfterStop) {
    EXPECT_FALSE(object.IsRunning());
    EXPECT_FALSE(object.Post(journal.Entry("early"), 0));
    EXPECT_FALSE(object.Send(journal.Entry("early")));
    EXPECT_EQ(CallMessage::live.load(), 0);
    // With no window, Stop answers true because nothing is pending.
    EXPECT_TRUE(object.Stop(false, 0));
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    EXPECT_TRUE(object.IsRunning());
    EXPECT_TRUE(object.Stop(false, 0));
    EXPECT_FALSE(object.Post(journal.Entry("late"), 0));
    // A new window after Stop.
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    EXPECT_TRUE(object.Post(journal.Entry("again"), 0));
    EXPECT_TRUE(object.Stop(false, 0));
    // Only the request posted while running ran, inside the second Stop's draining.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"again"}));
}

TEST_F(WndActiveObject, RunsRequestsOnlyWhileItsThreadPumpsAndStopWaitsForEveryPendingOne) {
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    const HWND hwnd = object.GetWindow();
    std::thread poster([this] {
        for (const char* name : {"r1", "r2", "r3"}) EXPECT_TRUE(object.Post(journal.Entry(name), INFINITE));
    });
    poster.join();
    EXPECT_TRUE(journal.Entries().empty());
    // Posting from another thread queues and counts the requests without running them.
    EXPECT_EQ(object.GetPendingCount(), 3);
    MSG msg;
    // The first message retrieved is r1, because posted messages keep their order.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"r1"}));
    EXPECT_EQ(object.GetPendingCount(), 2);

    // Stop dispatches r2 and r3 itself before destroying the window.
    EXPECT_TRUE(object.Stop(false, 0));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"r1", "r2", "r3"}));
    for (DWORD thread : journal.Threads()) EXPECT_EQ(thread, TThread_GetCurrentId());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(object.IsRunning());
    EXPECT_EQ(object.GetPendingCount(), 0);
}

TEST_F(WndActiveObject, SentRequestsRunOnTheWindowThreadAndAreNeverCountedAsPending) {
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    std::atomic<bool> postedRan{false};
    // The sender blocks in SendMessageW until this thread retrieves messages.
    auto sender = std::async(std::launch::async, [&] {
        EXPECT_TRUE(object.Post(Call([&] { postedRan = true; }), INFINITE));
        return object.Send(Call([&] {
            journal.Add("sent");
            // Sent messages are delivered during retrieval ahead of queued posts, so the posted
            // request may not have run yet. The sent request itself is never counted.
            EXPECT_EQ(object.GetPendingCount(), postedRan.load() ? 0 : 1);
        }));
    });
    while (sender.wait_for(0ms) != std::future_status::ready) PumpAll();
    EXPECT_TRUE(sender.get());
    // Runs the posted request if the sent one overtook it.
    PumpAll();
    EXPECT_TRUE(postedRan.load());
    EXPECT_EQ(object.GetPendingCount(), 0);
    // From the window's own thread a request runs inside the call.
    EXPECT_TRUE(object.Send(journal.Entry("inline")));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"sent", "inline"}));
    for (DWORD thread : journal.Threads()) EXPECT_EQ(thread, TThread_GetCurrentId());
}

TEST_F(WndActiveObject, AQuitDuringStopEndsTheDrainingAndIsPostedAgainForTheThreadsLoop) {
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    const HWND hwnd = object.GetWindow();
    ASSERT_TRUE(object.Post(journal.Entry("lost"), 0));
    // Take the request out of the queue so that it stays pending while Stop drains.
    MSG request;
    ASSERT_TRUE(PeekMessageW(&request, hwnd, CWndActiveObjImp::kRequestMessage,
                             CWndActiveObjImp::kRequestMessage, PM_REMOVE));
    // Owning the stolen request deletes it at test end, while its count stays at 1.
    std::unique_ptr<TActiveObjectMessage> stolen(reinterpret_cast<TActiveObjectMessage*>(request.wParam));
    // With the queue holding nothing else, Stop's first GetMessageW returns the quit while one
    // request is still counted.
    PostQuitMessage(5);
    EXPECT_FALSE(object.Stop(false, INFINITE));
    EXPECT_FALSE(IsWindow(hwnd));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // The re-posted quit keeps its exit code.
    EXPECT_EQ(msg.wParam, 5u);
}

// Holds a request's post between its counting and its queueing until the test lets it go on.
struct HeldRequestPost {
    std::promise<void> reached;
    std::promise<void> go;
    HeldRequestPost() {
        // Returning true refuses the post. Only request messages are held: the hook signals
        // reached, waits for go, then answers refuse.
        vexa::user::testing::SetPostRefusal([this, wait = go.get_future().share()](const MSG& m) {
            if (m.message != CWndActiveObjImp::kRequestMessage) return false;
            reached.set_value();
            wait.wait();
            return refuse;
        });
    }
    ~HeldRequestPost() { vexa::user::testing::SetPostRefusal({}); }
    bool refuse = false;
};

TEST_F(WndActiveObject, APostLandingAfterAnInterruptedStopIsDeletedNotLost) {
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    HeldRequestPost held;
    auto poster = std::async(std::launch::async, [&] { return object.Post(journal.Entry("late"), 0); });
    // The request is now counted and has passed Post's IsRunning check, but is not yet queued.
    held.reached.get_future().wait();
    // The quit ends Stop's draining at once, with the count still 1.
    PostQuitMessage(0);
    EXPECT_FALSE(object.Stop(false, INFINITE));
    // The released post finds its window destroyed and fails, so Post uncounts the request and
    // deletes it.
    held.go.set_value();
    EXPECT_FALSE(poster.get());
    EXPECT_EQ(object.GetPendingCount(), 0);
    EXPECT_EQ(CallMessage::live.load(), 0);
    MSG msg;
    // The only message left is the quit that Stop posted again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_TRUE(journal.Entries().empty());
}

TEST_F(WndActiveObject, APostRefusedWhileStopWaitsForItLetsStopEnd) {
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    const HWND hwnd = object.GetWindow();
    HeldRequestPost held;
    // The held post will be refused once released.
    held.refuse = true;
    auto poster = std::async(std::launch::async, [&] { return object.Post(journal.Entry("refused"), 0); });
    held.reached.get_future().wait();
    std::atomic<bool> stopped{false};
    std::atomic<bool> stuck{false};
    std::thread releaser([&] {
        // A sent message runs only once Stop is retrieving messages, waiting for the counted request.
        SendMessageW(hwnd, WM_NULL, 0, 0);
        // The post is let go only now that Stop is waiting, so its refusal drops the count to zero
        // while Stop blocks in GetMessageW.
        held.go.set_value();
        // Ten-second guard: if Stop has not returned, a WM_NULL wakes it, and stuck records that
        // Post's own wake-up did not.
        const uint64_t limit = GetTickCount64() + 10'000;
        while (!stopped && GetTickCount64() < limit) std::this_thread::sleep_for(1ms);
        if (!stopped) {
            stuck = true;
            PostMessageW(hwnd, WM_NULL, 0, 0);
        }
    });
    // Post's WM_NULL after the refusal wakes GetMessageW, and the loop then sees no pending
    // request.
    EXPECT_TRUE(object.Stop(false, INFINITE));
    stopped = true;
    releaser.join();
    EXPECT_FALSE(stuck.load());
    EXPECT_FALSE(poster.get());
    EXPECT_EQ(object.GetPendingCount(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

struct Ticker {
    CWndActiveObjImp* object = nullptr;
    int fired = 0;
    int cancelAt = 0;  // the firing whose callback cancels its own timer; 0: never
    DWORD thread = 0;
    void OnTimer(TTimerEvent* event) {
        thread = TThread_GetCurrentId();
        // The firing numbered cancelAt cancels its own timer from inside the callback.
        if (++fired == cancelAt) object->CancelTimer(event);
    }
};

TEST_F(WndActiveObject, TimerEventsFireByTheirRepeatCountAndACancelInsideTheCallbackHolds) {
    struct Case {
        INT times;
        int cancelAt;
        int firings;
    };
    test_clock::FakeTickCount clock(3'000'000);
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    // Each case gives the repeat count, the cancelling firing and the expected firings over ten
    // rounds. Times 2 fires 3 times, times 0 once, -1 once per round, and -1 cancelled at the
    // second firing twice.
    for (const Case& c : {Case{2, 0, 3}, Case{0, 0, 1}, Case{-1, 0, 10}, Case{-1, 2, 2}}) {
        Ticker ticker{&object, 0, c.cancelAt};
        TMemberFnTimerEvent<Ticker> event(&ticker, &Ticker::OnTimer, 10, c.times);
        ASSERT_TRUE(object.SetTimer(&event));
        for (int round = 0; round < 10; ++round) {
            clock.Advance(10);
            PumpAll();
        }
        EXPECT_EQ(ticker.fired, c.firings) << c.times << " " << c.cancelAt;
        // Kills any timer still armed before the event goes out of scope.
        object.CancelTimer(&event);
    }
}

TEST_F(WndActiveObject, TimerCallsFromAnotherThreadRunOnTheWindowThread) {
    test_clock::FakeTickCount clock(3'000'000);
    ASSERT_TRUE(object.Create(u"WndActiveObjectTest"));
    Ticker ticker{&object};
    TMemberFnTimerEvent<Ticker> event(&ticker, &Ticker::OnTimer, 10, -1);
    // From another thread SetTimer goes through Send, so this thread must pump for it to return.
    auto set = std::async(std::launch::async, [&] { return object.SetTimer(&event); });
    while (set.wait_for(0ms) != std::future_status::ready) PumpAll();
    EXPECT_TRUE(set.get());
    clock.Advance(10);
    PumpAll();
    EXPECT_EQ(ticker.fired, 1);
    EXPECT_EQ(ticker.thread, TThread_GetCurrentId());
    auto cancel = std::async(std::launch::async, [&] { return object.CancelTimer(&event); });
    while (cancel.wait_for(0ms) != std::future_status::ready) PumpAll();
    EXPECT_TRUE(cancel.get());
    // After the cancel, a further due period fires nothing.
    clock.Advance(10);
    PumpAll();
    EXPECT_EQ(ticker.fired, 1);
}

}  // namespace
