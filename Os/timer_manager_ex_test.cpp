/*
 * Drives TTimerManagerEx with a fake tick clock starting at 1'000'000 and one probe event of
 * period 100 and repeat count 0. The tests check handles, due order, repeat counts and capacity,
 * and what a callback's Cancel or Set does to its own event. RunRounds imitates the owner's loop:
 * it asks for the wait, moves the clock exactly that far and runs, stopping early once nothing is
 * armed.
 */
#include "Os/timer_manager_ex.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/kernel/clock.h"

namespace {

// A timer event whose callback a test chooses; counts its firings.
struct Probe {
    int fired = 0;
    std::function<void(TTimerEvent*)> onFire;
    void OnTimer(TTimerEvent* event) {
        ++fired;
        if (onFire) onFire(event);
    }
};

struct TimerManagerEx : ::testing::Test {
    test_clock::FakeTickCount clock{1'000'000};
    TTimerManagerEx timers{4};
    Probe probe;
    TMemberFnTimerEvent<Probe> event{&probe, &Probe::OnTimer, 100, 0};

    // Moves the clock to each due time in turn and runs the manager, rounds times.
    void RunRounds(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            const INT wait = timers.ComputeWait();
            if (wait < 0) return;
            clock.Advance(static_cast<ULONGLONG>(wait));
            timers.Run();
        }
    }
};

TEST_F(TimerManagerEx, ArmsWithHandlesFromTheFirstOneAndLeavesAnArmedEventAlone) {
    EXPECT_EQ(timers.ComputeWait(), -1);
    EXPECT_EQ(timers.Set(event), 0x10000u);
    EXPECT_EQ(event.GetDueTime(), 1'000'100);
    EXPECT_NE(event.GetTime(), 0u);
    clock.Advance(40);
    // After 40 ms a second Set still returns the first handle and keeps the due time, so the wait
    // is 100 - 40 = 60.
    EXPECT_EQ(timers.Set(event), 0x10000u);
    EXPECT_EQ(event.GetDueTime(), 1'000'100);
    EXPECT_EQ(timers.ComputeWait(), 60);
    EXPECT_TRUE(timers.IsInserted(event));
}

TEST_F(TimerManagerEx, FiresOnlyOnceDue) {
    timers.Set(event);
    clock.Advance(99);
    EXPECT_FALSE(timers.Run());
    EXPECT_EQ(probe.fired, 0);
    clock.Advance(1);
    EXPECT_EQ(timers.ComputeWait(), 0);
    EXPECT_TRUE(timers.Run());
    EXPECT_EQ(probe.fired, 1);
}

TEST_F(TimerManagerEx, ARepeatCountOfNFiresNPlusOneTimesAndMinusOneUntilCancelled) {
    struct Case {
        INT times;
        int firings;
    };
    // With period 100 and RunRounds(10), a count of -1 fires in all ten rounds and stays armed. A
    // count of N stops after N + 1 firings, and RunRounds then ends early. Cancel afterwards
    // clears the handle, so the next case's Set arms anew.
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{-1, 10}}) {
        probe.fired = 0;
        event.Setup(100, c.times);
        timers.Set(event);
        RunRounds(10);
        EXPECT_EQ(probe.fired, c.firings) << c.times;
        EXPECT_EQ(event.GetHandle() != 0, c.times == -1) << c.times;
        timers.Cancel(event);
        EXPECT_EQ(timers.ComputeWait(), -1);
    }
}

TEST_F(TimerManagerEx, ACallbackThatCancelsStopsTheRepetitionAndOneThatSetsChangesNothing) {
    event.Setup(100, -1);
    probe.onFire = [this](TTimerEvent* e) { EXPECT_FALSE(timers.Cancel(*e)); };
    timers.Set(event);
    RunRounds(3);
    EXPECT_EQ(probe.fired, 1);
    EXPECT_EQ(event.GetHandle(), 0u);

    probe.fired = 0;
    event.Setup(100, 1);
    const DWORD handle = timers.Set(event);
    // Inside the callback the handle is still set, so Set returns it unchanged and queues nothing.
    // Run then re-arms by the repeat count 1, which gives two firings.
    probe.onFire = [this, handle](TTimerEvent* e) { EXPECT_EQ(timers.Set(*e), handle); };
    RunRounds(5);
    EXPECT_EQ(probe.fired, 2);  // still by the repeat count, under the same handle
}

TEST_F(TimerManagerEx, ACallbackMayArmItsOnceEventAnewByCancelAndSet) {
    probe.onFire = [this](TTimerEvent* e) {
        // fired is counted before onFire runs, so the re-arm happens after firings 1 and 2. After
        // the third firing the repeat count 0 clears the handle.
        if (probe.fired < 3) {
            timers.Cancel(*e);
            timers.Set(*e);
        }
    };
    timers.Set(event);
    RunRounds(10);
    EXPECT_EQ(probe.fired, 3);
    EXPECT_EQ(event.GetHandle(), 0u);
}

TEST_F(TimerManagerEx, ResetRearmsOnlyAnArmedEvent) {
    EXPECT_FALSE(timers.Reset(event));
    EXPECT_EQ(event.GetHandle(), 0u);
    EXPECT_FALSE(timers.IsInserted(event));
    timers.Set(event);
    clock.Advance(70);
    // Reset at 1'000'070 takes the next handle, 0x10001, and counts a full period from now, so the
    // wait is 100, not the 30 that were left.
    EXPECT_TRUE(timers.Reset(event));
    EXPECT_EQ(event.GetHandle(), 0x10001u);
    EXPECT_EQ(timers.ComputeWait(), 100);
    EXPECT_EQ(event.GetPeriod(), 100u);
}

TEST_F(TimerManagerEx, AFullManagerArmsNothingAndOrdersByDueTime) {
    Probe order;
    std::vector<int> fired;
    TMemberFnTimerEvent<Probe> a(&order, &Probe::OnTimer, 300, 0), b(&order, &Probe::OnTimer, 100, 0),
        c(&order, &Probe::OnTimer, 200, 0), d(&order, &Probe::OnTimer, 400, 0);
    for (TTimerEvent* e : {static_cast<TTimerEvent*>(&a), static_cast<TTimerEvent*>(&b),
                           static_cast<TTimerEvent*>(&c), static_cast<TTimerEvent*>(&d)})
        ASSERT_NE(timers.Set(*e), 0u);
    // Capacity 4 is taken by a to d, so the fifth Set returns 0 and the probe event's handle stays
    // 0.
    EXPECT_EQ(timers.Set(event), 0u);
    EXPECT_EQ(event.GetHandle(), 0u);
    order.onFire = [&](TTimerEvent* e) { fired.push_back(static_cast<int>(e->GetPeriod())); };
    RunRounds(4);
    EXPECT_EQ(fired, (std::vector<int>{100, 200, 300, 400}));
}

}  // namespace
