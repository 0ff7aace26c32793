/*
 * Tests TActiveObjectImp through its public interface, using counting messages (CallMessage::live
 * and runs), a Journal that records entries with the thread each ran on, and a Gate whose message
 * parks the object's thread until it is opened. The fixture resets the counters before each test
 * and checks afterwards that no message is left alive, so every test also checks that each message
 * is deleted, run or not. Drain and StartHeld give fixed points in time: Drain returns once
 * everything posted before it has run, and StartHeld returns once the thread sits inside the gate,
 * so queue contents and stop timing can be set up without races. StoppingObject builds the case
 * where Stop timed out while the thread still finishes its last message.
 */
#include "Os/active_object_imp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "Os/active_object_message_testing.h"
#include "Os/member_fn_message.h"
#include "platform/kernel/clock.h"

namespace {

using namespace std::chrono_literals;

struct ActiveObjectImp : ::testing::Test {
    void SetUp() override {
        CallMessage::live = 0;
        CallMessage::runs = 0;
    }
    void TearDown() override { EXPECT_EQ(CallMessage::live.load(), 0); }

    // Waits until the object's thread has run everything posted before this call.
    static void Drain(TActiveObjectBase& object) {
        std::promise<void> done;
        // The promise is set on the object's thread only after every earlier message, since posted
        // messages run in order.
        ASSERT_TRUE(object.Post(Call([&done] { done.set_value(); }), INFINITE));
        done.get_future().wait();
    }
    // Starts the object and holds its thread inside the gate's message.
    static void StartHeld(TActiveObjectBase& object, Gate& gate) {
        ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
        // With the thread inside the gate's message, anything posted afterwards stays queued until
        // Open.
        ASSERT_TRUE(object.Post(gate.Hold(), INFINITE));
        gate.WaitEntered();
    }
};

struct Counter {
    std::atomic<int> value{0};
    void Add(int n) { value += n; }
};

TEST_F(ActiveObjectImp, PostPastCapacityWithTimeOutZeroDeletesTheRefusedMessageAndTheRestRunInOrder) {
    TActiveObjectImp<500> object;
    Journal journal;
    // No thread consumes the queue yet, so exactly 500 posts with time-out 0 fit, and the 501st is
    // refused and deleted at once, leaving live at 500.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(object.Post(journal.Entry(std::to_string(i)), 0));
    EXPECT_FALSE(object.Post(journal.Entry("refused"), 0));
    EXPECT_EQ(CallMessage::live.load(), 500);
    DWORD count = 0;
    object.GetQueueCount(count);
    EXPECT_EQ(count, 500u);

    ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
    Drain(object);
    EXPECT_TRUE(object.Stop(false, INFINITE));
    const std::vector<std::string> entries = journal.Entries();
    ASSERT_EQ(entries.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(entries[i], std::to_string(i));
    // Every entry ran on the object's thread, never on the test thread.
    for (DWORD thread : journal.Threads()) EXPECT_NE(thread, TThread_GetCurrentId());
}

TEST_F(ActiveObjectImp, StopWithFlushDiscardsExactlyTheQueuedMessagesUnrunAndEndsTheThread) {
    TActiveObjectImp<500> object;
    Gate gate;
    StartHeld(object, gate);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(object.Post(Call([] {}), INFINITE));
    // Stop runs on another thread because it blocks until the held thread can be reached, which
    // needs the gate open.
    auto stopped = std::async(std::launch::async, [&object] { return object.Stop(true, INFINITE); });
    // The gate's own message is the only one left alive once the flush is done.
    while (CallMessage::live.load() > 1) std::this_thread::yield();
    gate.Open();
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(object.IsRunning());
    // Only the gate's message ran; the 20 flushed messages were deleted unrun.
    EXPECT_EQ(CallMessage::runs.load(), 1);
}

TEST_F(ActiveObjectImp, ADueTimerFiresAtTheStartOfATurnBeforeTheNextMessageOnTheObjectThread) {
    TActiveObjectImp<16> object;
    Journal journal;
    struct Target {
        Journal* journal;
        void OnTimer(TTimerEvent*) { journal->Add("timer"); }
    } target{&journal};
    // The 1000 matches the Advance below, which makes the timer due while the thread is still held
    // and m1 and m2 are already queued.
    TMemberFnTimerEvent<Target> event(&target, &Target::OnTimer, 1000, 0);
    Gate gate;
    std::promise<void> done;
    {
        test_clock::FakeTickCount clock(5'000'000);
        StartHeld(object, gate);
        ASSERT_TRUE(object.SetTimer(&event));
        ASSERT_TRUE(object.Post(journal.Entry("m1"), INFINITE));
        ASSERT_TRUE(object.Post(journal.Entry("m2"), INFINITE));
        ASSERT_TRUE(object.Post(Call([&done] { done.set_value(); }), INFINITE));
        clock.Advance(1000);
        gate.Open();
        done.get_future().wait();
    }
    EXPECT_TRUE(object.Stop(false, INFINITE));
    // The timer comes before m1 although m1 was queued first, because ThreadLoop fires due timers
    // at the start of a turn.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"timer", "m1", "m2"}));
    const std::vector<DWORD> threads = journal.Threads();
    for (DWORD thread : threads) EXPECT_EQ(thread, threads.front());
    EXPECT_NE(threads.front(), TThread_GetCurrentId());
    EXPECT_EQ(event.GetHandle(), 0u);
}

TEST_F(ActiveObjectImp, TimersSetResetAndCancelledFromOtherThreadsWakeTheLoopAndStaySafe) {
    TActiveObjectImp<16> object;
    struct Target {
        std::atomic<int> fired{0};
        std::promise<void> first;
        void OnTimer(TTimerEvent*) {
            if (++fired == 1) first.set_value();
        }
    } target;
    TMemberFnTimerEvent<Target> event(&target, &Target::OnTimer, 5, -1);
    ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
    Drain(object);  // the loop now waits without limit: nothing is armed
    ASSERT_TRUE(object.SetTimer(&event));
    // Arming from the test thread must wake a loop that was waiting without limit; otherwise this
    // wait would run out.
    EXPECT_EQ(target.first.get_future().wait_for(30s), std::future_status::ready);

    std::vector<std::thread> churn;
    for (int t = 0; t < 3; ++t) {
        // Three threads race Reset, Cancel and Set on one event while the object's thread may be
        // firing it.
        churn.emplace_back([&object, &event] {
            for (int i = 0; i < 300; ++i) {
                object.ResetTimer(&event);
                if (i % 3 == 0) object.CancelTimer(&event);
                object.SetTimer(&event);
            }
        });
    }
    for (std::thread& t : churn) t.join();
    object.CancelTimer(&event);
    // The first Drain lets any firing still in progress finish; the second shows that no further
    // firing happens after the final cancel.
    Drain(object);
    const int fired = target.fired.load();
    Drain(object);
    EXPECT_EQ(target.fired.load(), fired);
    EXPECT_EQ(event.GetHandle(), 0u);
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

TEST_F(ActiveObjectImp, SendRunsOnTheCallingThreadWhileTheOwnerStaysParked) {
    TActiveObjectImp<16> object;
    Journal journal;
    ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
    ASSERT_TRUE(object.Post(journal.Entry("p1"), INFINITE));
    const DWORD caller = TThread_GetCurrentId();
    // The owner stays parked between messages while this runs on the caller: p1 ran before it, and
    // p2, posted from inside, runs only after Send returns.
    ASSERT_TRUE(object.Send(Call([&] {
        journal.Add("send");
        EXPECT_EQ(TThread_GetCurrentId(), caller);
        ASSERT_TRUE(object.Post(journal.Entry("p2"), INFINITE));
        // The sleep would give the object's thread time to run p2 if it were not parked.
        std::this_thread::sleep_for(20ms);
        journal.Add("send end");
    })));
    Drain(object);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"p1", "send", "send end", "p2"}));
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

TEST_F(ActiveObjectImp, OnItsOwnThreadSendAndPostOrExecuteRunInlineAndRendezvousAndStopFail) {
    TActiveObjectImp<16> object;
    Journal journal;
    std::promise<bool> stopResult;
    // Queued before Start, so this runs as the first message on the object's thread.
    ASSERT_TRUE(object.Post(Call([&] {
                                journal.Add("begin");
                                EXPECT_TRUE(object.Send(journal.Entry("sent")));
                                EXPECT_TRUE(object.PostOrExecute(journal.Entry("executed"), 0));
                                EXPECT_FALSE(object.EnterRendezvous(INFINITE));
                                // On its own thread, Stop with flush discards "never" and returns
                                // false, and the message still goes on to "end".
                                stopResult.set_value(object.Stop(true, INFINITE));
                                journal.Add("end");
                            }),
                            INFINITE));
    ASSERT_TRUE(object.Post(journal.Entry("never"), INFINITE));
    ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
    EXPECT_FALSE(stopResult.get_future().get());
    // The loop already ended after the own-thread Stop, so this Stop only joins the thread.
    EXPECT_TRUE(object.Stop(false, INFINITE));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"begin", "sent", "executed", "end"}));
    // Not running: PostOrExecute runs the message on the calling thread instead of queueing it.
    EXPECT_TRUE(object.PostOrExecute(journal.Entry("stopped"), 0));
    EXPECT_EQ(journal.Entries().back(), "stopped");
    EXPECT_EQ(journal.Threads().back(), TThread_GetCurrentId());
    DWORD count = 0;
    object.GetQueueCount(count);
    // PostOrExecute to the stopped object left nothing queued.
    EXPECT_EQ(count, 0u);
}

TEST_F(ActiveObjectImp, SynchronousCallersAndPostedMessagesNeverRunAtTheSameTime) {
    TActiveObjectImp<64> object;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto work = [&] {
        // Counts any moment where two work calls overlap: Send runs on caller threads and Post on
        // the object's thread, so a hold that failed to park the thread would show up here.
        if (++inside != 1) ++overlaps;
        std::this_thread::yield();
        --inside;
    };
    ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                EXPECT_TRUE(object.Send(Call(work)));
                object.Post(Call(work), INFINITE);
            }
        });
    }
    for (std::thread& t : callers) t.join();
    Drain(object);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

TEST_F(ActiveObjectImp, SendToAStoppedObjectRunsAtOnceAndToAFullQueueFailsUnrun) {
    // Capacity 2, so the two posts behind the gate fill the queue.
    TActiveObjectImp<2> object;
    const DWORD caller = TThread_GetCurrentId();
    Counter counter;
    // No thread yet, so Send runs the message on the calling thread at once.
    EXPECT_TRUE(object.Send(MakeMemberFnMessage(&counter, &Counter::Add, 1)));
    EXPECT_EQ(counter.value.load(), 1);
    EXPECT_TRUE(object.Send(Call([caller] { EXPECT_EQ(TThread_GetCurrentId(), caller); })));

    Gate gate;
    StartHeld(object, gate);
    ASSERT_TRUE(object.Post(MakeMemberFnMessage(&counter, &Counter::Add, 10), 0));
    ASSERT_TRUE(object.Post(MakeMemberFnMessage(&counter, &Counter::Add, 100), 0));
    // With the thread held and the queue full, Send fails and deletes its message unrun, and
    // EnterRendezvous(0) fails in the same way.
    EXPECT_FALSE(object.Send(MakeMemberFnMessage(&counter, &Counter::Add, 1000)));
    EXPECT_FALSE(object.EnterRendezvous(0));

    // A full queue: Stop cannot hold the thread, clears its flag directly and does not claim an end it
    // has not seen.
    EXPECT_FALSE(object.Stop(false, 50));
    EXPECT_FALSE(object.IsRunning());
    gate.Open();
    EXPECT_TRUE(object.Stop(false, INFINITE));
    // Still 1: Stop cleared the flag while the thread was held, so after the gate opened the
    // thread ended without running the queued 10 and 100.
    EXPECT_EQ(counter.value.load(), 1);
    // What was queued waits for the next run.
    ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
    Drain(object);
    // 1 + 10 + 100 = 111: both queued messages ran in the new run, and the refused 1000 never ran.
    EXPECT_EQ(counter.value.load(), 111);
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

// An object whose Stop timed out: its running flag is clear while its thread still finishes a message.
struct StoppingObject {
    TActiveObjectImp<16> object;
    Gate gate;
    std::atomic<bool> lastMessageDone{false};

    void StartInALongMessage() {
        ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
        ASSERT_TRUE(object.Post(Call([this] {
                                    gate.Hold()->Execute();
                                    // The sleep keeps the thread busy after Open, so a call
                                    // released too early would still see lastMessageDone false.
                                    std::this_thread::sleep_for(20ms);
                                    lastMessageDone = true;
                                }),
                                INFINITE));
        gate.WaitEntered();
    }
    void StopWithoutWaitingForTheEnd() {
        // 10 ms is too short while the gate holds the thread, so Stop returns false and keeps the
        // handle, yet the running flag is cleared.
        ASSERT_FALSE(object.Stop(false, 10));
        ASSERT_FALSE(object.IsRunning());
    }
};

TEST_F(ActiveObjectImp, SynchronousCallsToAnObjectWhoseStopTimedOutRunOnceItsThreadHasEnded) {
    using Caller = std::function<bool(TActiveObjectImp<16>&, std::unique_ptr<TActiveObjectMessage>)>;
    struct Row {
        const char* call;
        Caller run;
        bool waitingBeforeTheStop;  // the call already waits for the running thread when Stop gives up
    };
    const Caller send = [](TActiveObjectImp<16>& o, std::unique_ptr<TActiveObjectMessage> m) {
        return o.Send(std::move(m));
    };
    const Row rows[] = {
        {"Send", send, false},
        {"Send already waiting", send, true},
        {"PostOrExecute",
         [](TActiveObjectImp<16>& o, std::unique_ptr<TActiveObjectMessage> m) {
             return o.PostOrExecute(std::move(m), INFINITE);
         },
         false},
        {"EnterRendezvous",
         [](TActiveObjectImp<16>& o, std::unique_ptr<TActiveObjectMessage> m) {
             if (!o.EnterRendezvous(INFINITE)) return false;
             m->Execute();
             return o.LeaveRendezvous();
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        StoppingObject stopping;
        const DWORD caller = TThread_GetCurrentId();
        std::atomic<bool> ran{false};
        std::atomic<bool> ranBesideTheThread{false};
        auto message = Call([&] {
            ran = true;
            // Set when the synchronous call ran before the thread finished its last message.
            if (!stopping.lastMessageDone) ranBesideTheThread = true;
            EXPECT_NE(TThread_GetCurrentId(), caller);  // the calling thread below, not the test's
        });
        stopping.StartInALongMessage();
        std::future<bool> answer;
        const auto launch = [&] {
            answer =
                std::async(std::launch::async, [&] { return row.run(stopping.object, std::move(message)); });
        };
        if (row.waitingBeforeTheStop) {
            launch();
            DWORD count = 0;
            while (stopping.object.GetQueueCount(count) && count == 0) std::this_thread::yield();
            stopping.StopWithoutWaitingForTheEnd();
        } else {
            stopping.StopWithoutWaitingForTheEnd();
            launch();
        }
        EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);  // never while the thread runs
        EXPECT_FALSE(ran.load());
        stopping.gate.Open();
        // Once the gate opens and the thread ends, the call runs and succeeds.
        EXPECT_TRUE(answer.get());
        EXPECT_TRUE(ran.load());
        EXPECT_FALSE(ranBesideTheThread.load());
        // This Stop only joins the thread that has already ended.
        EXPECT_TRUE(stopping.object.Stop(false, INFINITE));
    }
}

TEST_F(ActiveObjectImp, AFinishingThreadThatOutlastsTheTimeOutFailsTheCallAndDeletesTheMessageUnrun) {
    StoppingObject stopping;
    stopping.StartInALongMessage();
    stopping.StopWithoutWaitingForTheEnd();
    // The gate is still closed, so the thread cannot end within 20 ms; the call gives up and
    // deletes its message, and the ADD_FAILURE body shows it never ran.
    EXPECT_FALSE(stopping.object.PostOrExecute(Call([] { ADD_FAILURE() << "ran beside the thread"; }), 20));
    EXPECT_FALSE(stopping.object.EnterRendezvous(20));
    // A Leave without a successful Enter is refused.
    EXPECT_FALSE(stopping.object.LeaveRendezvous());
    EXPECT_EQ(CallMessage::live.load(), 2);  // only the message the thread still runs, and its gate
    stopping.gate.Open();
    EXPECT_TRUE(stopping.object.Stop(false, INFINITE));
    // Once the thread has ended and been joined, entering holds nothing and succeeds at once.
    EXPECT_TRUE(stopping.object.EnterRendezvous(0));
    EXPECT_TRUE(stopping.object.LeaveRendezvous());
}

TEST_F(ActiveObjectImp, AFlushThatDiscardsAWaitingSynchronousCallTurnsItAway) {
    TActiveObjectImp<16> object;
    Gate gate;
    StartHeld(object, gate);
    std::atomic<bool> ran{false};
    // Send runs on another thread because it blocks until the held thread can be reached.
    auto sent = std::async(std::launch::async, [&] { return object.Send(Call([&ran] { ran = true; })); });
    DWORD count = 0;
    while (object.GetQueueCount(count) && count == 0) std::this_thread::yield();
    // Flushing discards the waiting Send's request, so that Send returns false without running its
    // message.
    object.Flush(0);
    EXPECT_FALSE(sent.get());
    EXPECT_FALSE(ran.load());
    gate.Open();
    EXPECT_TRUE(object.Stop(false, INFINITE));
}

TEST_F(ActiveObjectImp, EnterRendezvousHoldsTheThreadUntilLeaveAlsoAfterARestart) {
    TActiveObjectImp<16> object;
    // With no thread, Enter holds nothing but still pairs with one Leave; a second Leave has
    // nothing to release.
    EXPECT_TRUE(object.EnterRendezvous(INFINITE));  // no thread: nothing to hold
    EXPECT_TRUE(object.LeaveRendezvous());
    EXPECT_FALSE(object.LeaveRendezvous());
    // Two runs show that the rendezvous works again after Stop and a fresh Start.
    for (int run = 0; run < 2; ++run) {
        Journal journal;
        ASSERT_TRUE(object.Start(u"ActiveObjectImpTest"));
        ASSERT_TRUE(object.EnterRendezvous(INFINITE));
        ASSERT_TRUE(object.Post(journal.Entry("posted"), INFINITE));
        std::this_thread::sleep_for(20ms);
        journal.Add("held");
        EXPECT_TRUE(object.LeaveRendezvous());
        Drain(object);
        // "held" precedes "posted" although "posted" was queued first, because the thread stayed
        // parked through the 20 ms until Leave.
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"held", "posted"}));
        EXPECT_TRUE(object.Stop(false, INFINITE));
    }
}

TEST_F(ActiveObjectImp, TheDestructorWaitsForAThreadThatOutlivedItsStop) {
    auto object = std::make_unique<TActiveObjectImp<16>>();
    Gate gate;
    std::atomic<bool> finished{false};
    ASSERT_TRUE(object->Start(u"ActiveObjectImpTest"));
    ASSERT_TRUE(object->Post(Call([&] {
                                 gate.Hold()->Execute();
                                 std::this_thread::sleep_for(20ms);
                                 finished = true;
                             }),
                             INFINITE));
    // Hold() made a second message inside; wait until the thread is in it.
    gate.WaitEntered();
    // Stop gives up after 10 ms while the gate holds the thread, so the object keeps its handle.
    EXPECT_FALSE(object->Stop(false, 10));
    EXPECT_FALSE(object->Start(u"ActiveObjectImpTest"));  // the old thread has not ended
    gate.Open();
    object.reset();
    // The destructor waited without limit for that thread, so finished is already true when reset
    // returns.
    EXPECT_TRUE(finished.load());
}

}  // namespace
