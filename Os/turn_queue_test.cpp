#include "Os/turn_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TItem = std::unique_ptr<int>;

// The owner thread's message queue, reduced to the turns it holds: a turn asked for is taken unless the
// queue is full, and runs when the test says so.
class TurnQueueTest : public ::testing::Test {
protected:
    [[nodiscard]] bool Push(int value) {
        TItem item = std::make_unique<int>(value);
        return queue.Push(item);
    }
    // Runs the oldest turn the thread took; false when it holds none.
    bool RunTurn() {
        if (turnsHeld == 0) return false;
        --turnsHeld;
        queue.RunTurn([this](TItem& item) { ran.push_back(*item); });
        return true;
    }

    int asked = 0;
    int turnsHeld = 0;
    bool full = false;
    std::vector<int> ran;
    TTurnQueue<TItem> queue{[this] {
        ++asked;
        if (full) return false;
        ++turnsHeld;
        return true;
    }};
};

TEST_F(TurnQueueTest, OneItemPerTurnInOrderWithOneTurnQueued) {
    queue.Open();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Push(i));
    EXPECT_EQ(asked, 1);  // the later pushes find a turn on its way
    EXPECT_EQ(queue.Count(), 3u);

    ASSERT_TRUE(RunTurn());
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(turnsHeld, 1);  // the turn asked for the next one
    ASSERT_TRUE(Push(4));
    EXPECT_EQ(asked, 2);
    while (RunTurn()) {
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(asked, 4);  // after the last item no turn is asked for
    EXPECT_EQ(queue.Count(), 0u);

    ASSERT_TRUE(Push(5));  // the queue is idle again: a new push asks
    EXPECT_EQ(asked, 5);
    ASSERT_TRUE(RunTurn());
    EXPECT_EQ(ran.back(), 5);
}

TEST_F(TurnQueueTest, RefusedTurnWaitsForTheNextPush) {
    queue.Open();
    full = true;
    ASSERT_TRUE(Push(1));  // taken, though the thread refused its turn
    ASSERT_TRUE(Push(2));  // no turn on its way: asks again, refused again
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(turnsHeld, 0);
    EXPECT_EQ(queue.Count(), 2u);

    full = false;
    ASSERT_TRUE(Push(3));
    EXPECT_EQ(asked, 3);
    while (RunTurn()) {
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(TurnQueueTest, RefusedNextTurnGoesOnInTheTurnUnderWay) {
    queue.Open();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Push(i));
    full = true;
    ASSERT_TRUE(RunTurn());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));  // nothing is left behind without a turn
    EXPECT_EQ(turnsHeld, 0);

    full = false;
    ASSERT_TRUE(Push(4));  // and the queue asks afresh
    ASSERT_TRUE(RunTurn());
    EXPECT_EQ(ran.back(), 4);
}

TEST_F(TurnQueueTest, ClosedRefusesAndDrainRunsWhatWaits) {
    TItem kept = std::make_unique<int>(0);
    EXPECT_FALSE(queue.Push(kept));  // constructed closed
    ASSERT_TRUE(kept);               // the item stays with the caller
    EXPECT_EQ(asked, 0);

    queue.Open();
    ASSERT_TRUE(Push(1));
    ASSERT_TRUE(Push(2));
    queue.Close();
    EXPECT_FALSE(queue.IsOpen());
    EXPECT_FALSE(queue.Push(kept));
    ASSERT_TRUE(kept);
    EXPECT_EQ(queue.Count(), 2u);
    queue.Drain([this](TItem& item) { ran.push_back(*item); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(TurnQueueTest, ReopenForgetsATurnThatNeverCame) {
    queue.Open();
    ASSERT_TRUE(Push(1));
    queue.Close();
    turnsHeld = 0;  // a stop's flush deleted the turn unrun
    queue.Open();
    ASSERT_TRUE(Push(2));
    EXPECT_EQ(asked, 2);
    while (RunTurn()) {
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// Pushes from several threads to a thread whose queue is sometimes full: every item runs once, each
// pusher's in its order, with no turn left over at the end.
TEST(TurnQueueThreads, PushersAndOneTurnThread) {
    constexpr int kPushers = 4, kEach = 500;
    std::mutex lock;
    std::condition_variable changed;
    int turnsHeld = 0, asks = 0;
    bool done = false;
    TTurnQueue<TItem> queue{[&] {
        std::lock_guard guard(lock);
        if (++asks % 3 == 0) return false;  // the thread's queue is full now and then
        ++turnsHeld;
        changed.notify_all();
        return true;
    }};
    std::vector<std::vector<int>> seen(kPushers);
    std::thread owner([&] {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return turnsHeld > 0 || done; });
            if (turnsHeld == 0) return;
            --turnsHeld;
            guard.unlock();
            queue.RunTurn([&](TItem& item) { seen[*item / kEach].push_back(*item % kEach); });
            guard.lock();
        }
    });
    queue.Open();
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p)
        pushers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) {
                TItem item = std::make_unique<int>(p * kEach + i);
                EXPECT_TRUE(queue.Push(item));
            }
        });
    for (std::thread& t : pushers) t.join();
    {
        std::lock_guard guard(lock);
        done = true;
        changed.notify_all();
    }
    owner.join();
    queue.Close();
    // Refused turns leave their items to the owner's last turn.
    queue.Drain([&](TItem& item) { seen[*item / kEach].push_back(*item % kEach); });
    for (const std::vector<int>& one : seen) {
        ASSERT_EQ(one.size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(one[i], i);
    }
}

}  // namespace
