/*
 * Tests the active object: a thread that runs posted items in order, each item being a function
 * called with three uintptr_t words. Journal records what ran and on which thread, Gate holds the
 * object's thread inside one item, and TimerRun arms a timer from an item. Gate lets a test fill
 * the queue or post a stop while the thread is busy, so the outcome depends only on queue order.
 * Rendezvous tests check that a call parks the thread between items and that a call refused by a
 * full queue holds nothing.
 */
#include "Os/active_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Os/debug.h"
#include "Os/rendezvous.h"

namespace {

// What the object's thread did, read by the test thread after a join or under the lock.
struct Journal {
    std::mutex lock;
    std::vector<uintptr_t> items;
    std::vector<DWORD> threads;
    std::promise<void> done;

    // Items and thread ids are pushed together under the lock, so threads[i] is the thread that
    // ran items[i].
    static void Record(uintptr_t journal, uintptr_t value, uintptr_t) {
        auto* self = reinterpret_cast<Journal*>(journal);
        std::lock_guard guard(self->lock);
        self->items.push_back(value);
        self->threads.push_back(TThread_GetCurrentId());
    }
    // A promise can be set only once, so each Journal takes at most one Signal or third timer
    // firing.
    static void Signal(uintptr_t journal, uintptr_t, uintptr_t) {
        reinterpret_cast<Journal*>(journal)->done.set_value();
    }
    std::vector<uintptr_t> Items() {
        std::lock_guard guard(lock);
        return items;
    }
};

// Items receive objects as plain words, and each callback casts its first word back to the type it
// expects.
uintptr_t Word(void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Holds the object's thread inside one item until the test lets it go.
struct Gate {
    std::promise<void> entered, open;
    // Entered is set before the wait, so a test waiting on it knows the thread is inside this
    // item. get_future may be called only once per promise, so each Gate serves a single Hold.
    static void Hold(uintptr_t gate, uintptr_t, uintptr_t) {
        auto* self = reinterpret_cast<Gate*>(gate);
        self->entered.set_value();
        self->open.get_future().wait();
    }
};

TEST(ActiveObject, RunsPostedItemsInOrderOnItsThreadAndStopsAfterTheItemsBeforeTheStop) {
    TActiveObject* object = TActiveObject_New(16);
    Journal journal;
    Gate gate;
    ASSERT_TRUE(TActiveObject_Start(object));
    ASSERT_TRUE(TActiveObject_Post(object, INFINITE, Gate::Hold, Word(&gate), 0, 0));
    // While the thread is held, items 1 to 5, the stop and item 99 all sit in the queue, which has
    // room for 16. What runs is then decided by their order alone.
    gate.entered.get_future().wait();
    for (uintptr_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(TActiveObject_Post(object, 0, Journal::Record, Word(&journal), i, 0));
    TActiveObject_PostStop(object);
    ASSERT_TRUE(TActiveObject_Post(object, 0, Journal::Record, Word(&journal), 99, 0));
    gate.open.set_value();
    ASSERT_TRUE(TActiveObject_Join(object, 10'000));
    EXPECT_EQ(object->m_hThread, nullptr);
    EXPECT_FALSE(object->m_bRunning.load());
    EXPECT_EQ(journal.Items(), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
    // Read without the lock because the object's thread has already been joined.
    const DWORD objectThread = journal.threads.front();
    EXPECT_NE(objectThread, TThread_GetCurrentId());
    for (DWORD t : journal.threads) EXPECT_EQ(t, objectThread);
    // The item posted after the stop is still queued.
    EXPECT_TRUE(TActiveObject_ProcessMessage(object, 0));
    EXPECT_EQ(journal.Items().back(), 99u);
    EXPECT_FALSE(TActiveObject_ProcessMessage(object, 0));
    TActiveObject_Delete(object);
}

// These are globals because the lambda passed to Debug_SetPutString has no captures. Traces may
// come from the object's thread, so every access holds g_tracesLock.
std::mutex g_tracesLock;
std::vector<std::u16string> g_traces;

TEST(ActiveObject, TheThreadIsNamedActiveObjectUnlessGivenAName) {
    // First pass leaves the thread unnamed, second names it Worker.
    for (const WCHAR* name : {static_cast<const WCHAR*>(nullptr), u"Worker"}) {
        {
            std::lock_guard guard(g_tracesLock);
            g_traces.clear();
        }
        Debug_SetPutString([](const WCHAR* text) {
            std::lock_guard guard(g_tracesLock);
            g_traces.emplace_back(text);
        });
        TActiveObject object;
        TActiveObject_Init(&object, 4);
        if (name) TActiveObject_SetName(&object, name);
        ASSERT_TRUE(TActiveObject_Start(&object));
        TActiveObject_PostStop(&object);
        ASSERT_TRUE(TActiveObject_Join(&object, 10'000));
        // Reset only after the join, by which time the thread has written its start trace.
        Debug_SetPutString(nullptr);
        // For example " ActiveObject\n" unnamed, " Worker\n" named, matched at the end of the
        // "TThread_Main: Start (" line.
        const std::u16string expected = std::u16string(u" ") + (name ? name : u"ActiveObject") + u"\n";
        bool started = false;
        {
            std::lock_guard guard(g_tracesLock);
            for (const auto& t : g_traces)
                started |= t.starts_with(u"TThread_Main: Start (") && t.ends_with(expected);
        }
        EXPECT_TRUE(started) << (name ? "named" : "unnamed");
        TActiveObject_Free(&object);
    }
}

TEST(ActiveObject, JoinWithoutAThreadReturnsAtOnce) {
    TActiveObject object;
    TActiveObject_Init(&object, 2);
    // With no thread started, even a zero timeout succeeds.
    EXPECT_TRUE(TActiveObject_Join(&object, 0));
    TActiveObject_PostStop(&object);  // not running: nothing is queued
    EXPECT_FALSE(TActiveObject_ProcessMessage(&object, 0));
    TActiveObject_Free(&object);
}

TEST(ActiveObject, AThreadThatCannotStartLeavesTheObjectStopped) {
    TActiveObject object;
    TActiveObject_Init(&object, 2);
    // After this the test expects Start to fail and the object to stay joinable with timeout 0.
    vexa::os::testing::FailThreadStarts(1);
    EXPECT_FALSE(TActiveObject_Start(&object));
    EXPECT_FALSE(object.m_bRunning.load());
    EXPECT_TRUE(TActiveObject_Join(&object, 0));
    TActiveObject_Free(&object);
}

TEST(ActiveObject, APostToAFullQueueGivesUpAfterItsTimeOut) {
    TActiveObject object;
    // Capacity 1 and no thread. The first post fills the queue, the second waits its 10 ms and
    // fails, and ProcessMessage then drains item 1 on the test thread.
    TActiveObject_Init(&object, 1);
    Journal journal;
    EXPECT_TRUE(TActiveObject_Post(&object, 0, Journal::Record, Word(&journal), 1, 0));
    EXPECT_FALSE(TActiveObject_Post(&object, 10, Journal::Record, Word(&journal), 2, 0));
    EXPECT_TRUE(TActiveObject_ProcessMessage(&object, 0));
    EXPECT_EQ(journal.Items(), (std::vector<uintptr_t>{1}));
    TActiveObject_Free(&object);
}

// A timer armed from an item fires on the object's thread, repeat count 2 giving three firings.
struct TimerRun {
    TActiveObject* object;
    TTimer timer;
    Journal journal;
    int fires = 0;

    static void Arm(uintptr_t run, uintptr_t, uintptr_t) {
        auto* self = reinterpret_cast<TimerRun*>(run);
        // Arm runs as an item, so the timer is created on the object's thread and attached to that
        // object's timer manager.
        TTimer_Init(&self->timer, &self->object->m_TimerManager, Fire, run);
        // Period 5, repeat count 2.
        TTimer_Start(&self->timer, 5, 2);
    }
    static void Fire(uintptr_t run, DWORD) {
        auto* self = reinterpret_cast<TimerRun*>(run);
        Journal::Record(Word(&self->journal), 0, 0);
        if (++self->fires == 3) self->journal.done.set_value();
    }
};

TEST(ActiveObject, FiresItsTimersOnItsOwnThread) {
    TimerRun run;
    run.object = TActiveObject_New(8);
    ASSERT_TRUE(TActiveObject_Start(run.object));
    ASSERT_TRUE(TActiveObject_Post(run.object, INFINITE, TimerRun::Arm, Word(&run), 0, 0));
    // Waits for the third firing before stopping, so the stop cannot cut the timer short.
    run.journal.done.get_future().wait();
    TActiveObject_PostStop(run.object);
    ASSERT_TRUE(TActiveObject_Join(run.object, 10'000));
    EXPECT_EQ(run.fires, 3);
    // Once the timer has fired its last time, the test expects its handle back at 0.
    EXPECT_EQ(run.timer.m_hTimer, 0u);
    for (DWORD t : run.journal.threads) EXPECT_NE(t, TThread_GetCurrentId());
    TActiveObject_Delete(run.object);
}

TEST(Rendezvous, HoldsTheObjectsThreadBetweenItemsUntilReleased) {
    TActiveObject* object = TActiveObject_New(8);
    Journal journal;
    ASSERT_TRUE(TActiveObject_Start(object));
    ASSERT_TRUE(TActiveObject_Post(object, INFINITE, Journal::Record, Word(&journal), 1, 0));
    // Returns once item 1, queued before the call, has run and the thread is parked.
    ASSERT_TRUE(TRendezvous_Call(&object->m_Rendezvous, INFINITE));
    // Items queued before the call have run; the thread is parked, so a new item waits.
    EXPECT_EQ(journal.Items(), (std::vector<uintptr_t>{1}));
    ASSERT_TRUE(TActiveObject_Post(object, INFINITE, Journal::Record, Word(&journal), 2, 0));
    ASSERT_TRUE(TActiveObject_Post(object, INFINITE, Journal::Signal, Word(&journal), 0, 0));
    // A time-based check: 30 ms gives an unparked thread ample time to run item 2, so finding only
    // item 1 shows the thread is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(journal.Items(), (std::vector<uintptr_t>{1}));
    TRendezvous_Release(&object->m_Rendezvous);
    // Signal was posted after item 2, so once it fires item 2 has run.
    journal.done.get_future().wait();
    EXPECT_EQ(journal.Items(), (std::vector<uintptr_t>{1, 2}));
    TActiveObject_PostStop(object);
    ASSERT_TRUE(TActiveObject_Join(object, 10'000));
    TActiveObject_Delete(object);
}

TEST(Rendezvous, WithoutAThreadTheCallReturnsAtOnceAndReleaseLetsTheNextCallerIn) {
    TActiveObject object;
    TActiveObject_Init(&object, 2);
    // With no thread the call returns at once but still holds the rendezvous.
    ASSERT_TRUE(TRendezvous_Call(&object.m_Rendezvous, 0));
    std::atomic<bool> secondIn{false};
    std::thread second([&] {
        // Even with timeout 0, the test expects this call not to return until the first caller
        // releases.
        ASSERT_TRUE(TRendezvous_Call(&object.m_Rendezvous, 0));
        secondIn = true;
        TRendezvous_Release(&object.m_Rendezvous);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(secondIn.load());  // one caller at a time
    TRendezvous_Release(&object.m_Rendezvous);
    second.join();
    EXPECT_TRUE(secondIn.load());
    TActiveObject_Free(&object);
}

TEST(Rendezvous, ACallRefusedByAFullQueueHoldsNothing) {
    // The queue holds one item. The gate occupies the thread and item 1 fills the queue, so the
    // rendezvous call cannot queue its own item within 10 ms.
    TActiveObject* object = TActiveObject_New(1);
    Gate gate;
    ASSERT_TRUE(TActiveObject_Start(object));
    ASSERT_TRUE(TActiveObject_Post(object, INFINITE, Gate::Hold, Word(&gate), 0, 0));
    gate.entered.get_future().wait();
    Journal journal;
    ASSERT_TRUE(TActiveObject_Post(object, 0, Journal::Record, Word(&journal), 1, 0));  // fills the queue
    EXPECT_FALSE(TRendezvous_Call(&object->m_Rendezvous, 10));
    gate.open.set_value();
    // The rendezvous is free again: a second call gets through once the queue drains.
    ASSERT_TRUE(TRendezvous_Call(&object->m_Rendezvous, INFINITE));
    TRendezvous_Release(&object->m_Rendezvous);
    TActiveObject_PostStop(object);
    ASSERT_TRUE(TActiveObject_Join(object, 10'000));
    EXPECT_EQ(journal.Items(), (std::vector<uintptr_t>{1}));
    TActiveObject_Delete(object);
}

}  // namespace
