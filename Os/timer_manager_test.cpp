/*
 * Tests the C timer manager through TTimer_Start and TTimer_Stop on an 8-slot manager, with a fake
 * tick clock at 1'000'000. Every timer's callback is Record, which gets the fixture's address as
 * its argument, logs the argument and the handle, and calls onFire so that a test can act from
 * inside a callback. Step plays the owner's loop: it computes the wait, advances the clock by it
 * and runs once, so each Step fires exactly the next due timer on its due tick.
 */
#include "Os/timer_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "Os/timer.h"
#include "platform/kernel/clock.h"

namespace {

struct Fired {
    uintptr_t arg;
    DWORD handle;
    bool operator==(const Fired&) const = default;
};

class TimerManagerTest : public ::testing::Test {
protected:
    void SetUp() override { TTimerManager_Init(&manager, 8); }
    void TearDown() override { TTimerManager_Free(&manager); }

    static void Record(uintptr_t arg, DWORD handle) {
        auto* self = reinterpret_cast<TimerManagerTest*>(arg);
        self->fired.push_back({arg, handle});
        if (self->onFire) self->onFire(handle);
    }

    // A timer whose callback records into this fixture.
    TTimer MakeTimer() {
        TTimer t;
        TTimer_Init(&t, &manager, Record, reinterpret_cast<uintptr_t>(this));
        return t;
    }

    // Lets the clock reach the next due timer and fires it, as the owner's loop does.
    void Step() {
        const INT wait = TTimerManager_ComputeWait(&manager);
        ASSERT_GE(wait, 0) << "no timer armed";
        clock.Advance(static_cast<ULONGLONG>(wait));
        TTimerManager_Run(&manager);
    }

    test_clock::FakeTickCount clock{1'000'000};
    TTimerManager manager;
    std::vector<Fired> fired;
    std::function<void(DWORD)> onFire;
};

TEST_F(TimerManagerTest, FiresInDueOrderAndComputesTheWaitToTheNextOne) {
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), -1);
    TTimer slow = MakeTimer(), fast = MakeTimer(), middle = MakeTimer();
    // Handles follow the order of Start, not of due time: slow gets 0x10000, fast 0x10001 and
    // middle 0x10002.
    const DWORD hSlow = TTimer_Start(&slow, 300, 0);
    const DWORD hFast = TTimer_Start(&fast, 100, 0);
    const DWORD hMiddle = TTimer_Start(&middle, 200, 0);
    EXPECT_EQ(hSlow, 0x10000u);  // the first handle of a new manager
    EXPECT_EQ(hFast, 0x10001u);

    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 100);
    clock.Advance(40);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 60);
    TTimerManager_Run(&manager);  // woken early: nothing is due, nothing fires
    EXPECT_TRUE(fired.empty());

    // The three Steps fire at 1'000'100, 1'000'200 and 1'000'300. With repeat count 0, each timer
    // ends with handle 0.
    for (int i = 0; i < 3; ++i) Step();
    std::vector<DWORD> order;
    for (const Fired& f : fired) order.push_back(f.handle);
    EXPECT_EQ(order, (std::vector<DWORD>{hFast, hMiddle, hSlow}));
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), -1);
    for (TTimer* t : {&slow, &fast, &middle}) EXPECT_EQ(t->m_hTimer, 0u);
}

TEST_F(TimerManagerTest, RepeatCountNFiresNPlusOneTimes) {
    struct Case {
        INT times;
        size_t fires;
    };
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}}) {
        fired.clear();
        TTimer t = MakeTimer();
        const DWORD handle = TTimer_Start(&t, 1000, c.times);
        // Each firing re-arms from the tick it fired on, and Step fires exactly on the due tick,
        // so every wait is the full 1000 and every firing carries the same handle.
        for (size_t i = 0; i < c.fires; ++i) {
            EXPECT_EQ(TTimerManager_ComputeWait(&manager), 1000) << "times " << c.times;
            Step();
        }
        EXPECT_EQ(fired, std::vector<Fired>(c.fires, Fired{reinterpret_cast<uintptr_t>(this), handle}));
        EXPECT_EQ(t.m_hTimer, 0u) << "times " << c.times;
        EXPECT_EQ(TTimerManager_ComputeWait(&manager), -1);
    }
}

TEST_F(TimerManagerTest, RepeatCountMinusOneFiresForEverUnderOneHandle) {
    TTimer t = MakeTimer();
    const DWORD handle = TTimer_Start(&t, 50, -1);
    for (int i = 0; i < 100; ++i) Step();
    EXPECT_EQ(fired.size(), 100u);
    EXPECT_EQ(fired.back().handle, handle);
    // After 100 periods of 50 the timer is still queued under its first handle, so Stop finds it
    // and returns true.
    EXPECT_EQ(t.m_hTimer, handle);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 50);
    EXPECT_TRUE(TTimer_Stop(&t));
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), -1);
}

TEST_F(TimerManagerTest, CancelDisarmsAndReportsWhetherTheTimerWasWaiting) {
    TTimer t = MakeTimer(), other = MakeTimer();
    EXPECT_FALSE(TTimer_Stop(&t));
    TTimer_Start(&t, 100, -1);
    const DWORD hOther = TTimer_Start(&other, 200, 0);
    // Cancelling a waiting timer also zeroes its repeat count and due time. The second Cancel
    // finds nothing queued and returns false.
    EXPECT_TRUE(TTimerManager_Cancel(&manager, &t));
    EXPECT_EQ(t.m_hTimer, 0u);
    EXPECT_EQ(t.m_nTimes, 0);
    EXPECT_FALSE(TTimerManager_Cancel(&manager, &t));
    Step();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].handle, hOther);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), -1);
}

TEST_F(TimerManagerTest, StartingAnArmedTimerReArmsItUnderANewHandle) {
    TTimer t = MakeTimer();
    const DWORD first = TTimer_Start(&t, 1000, 0);
    clock.Advance(900);
    // Restarted at 1'000'900 with period 500, the old entry is gone (count 1), and the wait counts
    // 500 from the restart, not the 100 left of the first period.
    const DWORD second = TTimer_Start(&t, 500, -1);
    EXPECT_NE(second, first);
    EXPECT_EQ(t.m_uTimePeriod, 500u);
    EXPECT_EQ(t.m_nTimes, -1);
    EXPECT_EQ(manager.m_pQueue->m_nCount, 1);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 500);
    Step();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].handle, second);
}

TEST_F(TimerManagerTest, ACallbackThatStopsItsTimerEndsTheRepetition) {
    TTimer t = MakeTimer();
    // Run has already taken the timer out, so this Stop finds nothing queued. It still clears the
    // handle, which makes Run skip the re-arm.
    onFire = [&](DWORD) { TTimer_Stop(&t); };
    TTimer_Start(&t, 100, -1);
    Step();
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(t.m_hTimer, 0u);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), -1);
}

TEST_F(TimerManagerTest, ACallbackThatStartsItsTimerAgainQueuesItOnceUnderTheNewHandle) {
    TTimer t = MakeTimer();
    DWORD restarted = 0;
    onFire = [&](DWORD) {
        // The restart queues the timer under a new handle. Run then sees the handle changed and
        // does not queue it again, so the count stays 1.
        if (!restarted) restarted = TTimer_Start(&t, 300, 0);
    };
    const DWORD handle = TTimer_Start(&t, 100, -1);
    Step();
    EXPECT_NE(restarted, 0u);
    EXPECT_NE(restarted, handle);
    EXPECT_EQ(t.m_hTimer, restarted);
    EXPECT_EQ(manager.m_pQueue->m_nCount, 1);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 300);
    Step();
    EXPECT_EQ(fired.back().handle, restarted);
    EXPECT_EQ(t.m_hTimer, 0u);  // the new repeat count 0 has run out
}

TEST_F(TimerManagerTest, ALateTimerFiresOnceAndCountsItsNextPeriodFromThen) {
    TTimer t = MakeTimer();
    TTimer_Start(&t, 100, -1);
    clock.Advance(10'000);  // the owner was held up for a hundred periods
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 0);
    // Run fires once and re-arms at now + 100 rather than catching up the missed periods, so the
    // second Run finds nothing due.
    TTimerManager_Run(&manager);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), 100);
    TTimerManager_Run(&manager);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerManagerTest, ALongPeriodNeverFiresEarly) {
    TTimer t = MakeTimer();
    TTimer_Start(&t, 0xFFFFFFF0u, 0);  // about 49.7 days: beyond what one wait can express
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), INT_MAX);
    clock.Advance(static_cast<ULONGLONG>(INT_MAX));
    TTimerManager_Run(&manager);
    EXPECT_TRUE(fired.empty());
    // ComputeWait caps at INT_MAX (2147483647). After that many ms the timer is still 0xFFFFFFF0 -
    // INT_MAX = 2147483633 ms away, and Run does nothing.
    EXPECT_EQ(TTimerManager_ComputeWait(&manager), static_cast<INT>(0xFFFFFFF0u - INT_MAX));
    clock.Advance(0xFFFFFFF0u - INT_MAX);
    TTimerManager_Run(&manager);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerManagerTest, AFullQueueReportsTheTimerAsNotSet) {
    TTimerManager small;
    TTimerManager_Init(&small, 2);
    TTimer a, b, c;
    for (TTimer* t : {&a, &b, &c}) TTimer_Init(t, &small, Record, reinterpret_cast<uintptr_t>(this));
    EXPECT_NE(TTimer_Start(&a, 100, 0), 0u);
    EXPECT_NE(TTimer_Start(&b, 100, 0), 0u);
    // Capacity 2 is full with a and b, so c gets 0 and its handle stays 0; Stop then has nothing
    // to remove.
    EXPECT_EQ(TTimer_Start(&c, 10, 0), 0u);
    EXPECT_EQ(c.m_hTimer, 0u);
    EXPECT_FALSE(TTimer_Stop(&c));
    // Re-arming a timer that is already queued still fits.
    EXPECT_NE(TTimer_Start(&a, 200, 0), 0u);
    TTimerManager_Free(&small);
}

TEST_F(TimerManagerTest, HandlesSkipZeroWhenTheCounterWraps) {
    // The counter is set to its last value: a takes 0xFFFFFFFF and b wraps to 0x10000, never to 0.
    manager.m_hNextHandle = 0xFFFFFFFFu;
    TTimer a = MakeTimer(), b = MakeTimer();
    EXPECT_EQ(TTimer_Start(&a, 10, 0), 0xFFFFFFFFu);
    EXPECT_EQ(TTimer_Start(&b, 10, 0), 0x10000u);
}

TEST(Timer, NewAndDeleteCancelTheTimer) {
    test_clock::FakeTickCount clock{5};
    TTimerManager* manager = TTimerManager_New(4);
    // The capture-free lambda serves as the callback pointer and fails the test if it ever runs.
    TTimer* t = TTimer_New(
        manager, [](uintptr_t, DWORD) { FAIL() << "a deleted timer fired"; }, 0);
    EXPECT_EQ(t->m_hTimer, 0u);
    TTimer_Start(t, 10, -1);
    // Deleting the armed timer must empty the queue. Running at tick 25, past its due tick of 5 +
    // 10 = 15, shows that it never fires.
    TTimer_Delete(t);
    EXPECT_EQ(TTimerManager_ComputeWait(manager), -1);
    clock.Advance(20);
    TTimerManager_Run(manager);
    TTimerManager_Delete(manager);
}

}  // namespace
