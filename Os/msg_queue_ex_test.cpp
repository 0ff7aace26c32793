/*
 * Tests TMsgQueueEx using Numbered messages, which count live instances and report their value,
 * plus call-backs that record or count the messages Flush discards. The tests cover exact
 * capacity, the full-queue trace, FIFO order, the return of a refused message to its caller, and
 * Flush. Threaded tests cover a blocked sender, a Wake that ends a blocked Receive, and a stress
 * run. The stress run checks that every message is either received or discarded exactly once.
 */
#include "Os/msg_queue_ex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Os/trace_capture.h"

namespace {

// A message that reports its own end and, when run, its value.
class Numbered : public TActiveObjectMessage {
public:
    // Atomic because producer and consumer threads create and destroy messages concurrently.
    static inline std::atomic<int> live{0};
    Numbered(int value, std::vector<int>* ran = nullptr) : m_nValue(value), m_pRan(ran) { ++live; }
    ~Numbered() override { --live; }
    void Execute() override {
        if (m_pRan) m_pRan->push_back(m_nValue);
    }
    int Value() const { return m_nValue; }

protected:
    // Rejects every argument set, so these messages can be run only by Execute.
    bool ExecuteWithArguments(const std::type_info&, void*, const std::type_info&, void*) override {
        return false;
    }

private:
    int m_nValue;
    std::vector<int>* m_pRan;
};

struct DiscardCounter : TMsgQueueExCallback {
    std::vector<int> discarded;
    void OnDiscardMessage(std::unique_ptr<TActiveObjectMessage>& slot) override {
        // The static_cast relies on every queued message being a Numbered; resetting the slot
        // deletes the message.
        discarded.push_back(static_cast<Numbered*>(slot.get())->Value());
        slot.reset();
    }
};

std::unique_ptr<TActiveObjectMessage> Message(int value) {
    return std::make_unique<Numbered>(value);
}

int ValueOf(const std::unique_ptr<TActiveObjectMessage>& message) {
    return static_cast<const Numbered*>(message.get())->Value();
}

TEST(MsgQueueEx, HoldsExactlyItsCapacityAndLeavesARefusedMessageWithTheCaller) {
    TMsgQueueEx<500> queue(nullptr);
    TraceCapture traces;
    for (int i = 0; i < 500; ++i) {
        auto message = Message(i);
        // A time-out of 0 never waits, so each of the 500 sends succeeds only because a slot is
        // free.
        ASSERT_TRUE(queue.Send(message, 0));
        EXPECT_EQ(message, nullptr);
    }
    // A successful send traces nothing, even as the queue fills its last slot.
    EXPECT_TRUE(TraceCapture::Traces().empty());
    auto refused = Message(500);
    EXPECT_FALSE(queue.Send(refused, 0));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(ValueOf(refused), 500);
    // Traced with every debug zone off, naming the queue.
    char address[32];
    // Writes the queue's address in base 16 so the expected line names the same queue as the
    // trace.
    const auto end =
        std::to_chars(address, address + sizeof address, reinterpret_cast<uintptr_t>(&queue), 16);
    const std::string expected =
        "TMsgQueueEx::Send: WARNING QUEUE FULL: queue (" + std::string(address, end.ptr) + ")\n";
    ASSERT_EQ(TraceCapture::Traces().size(), 1u);
    // Widens each char to char16_t, which matches because the expected text is plain ASCII.
    EXPECT_EQ(TraceCapture::Traces()[0], std::u16string(expected.begin(), expected.end()));
    DWORD count = 0;
    EXPECT_TRUE(queue.GetCount(count));
    EXPECT_EQ(count, 500u);
    std::unique_ptr<TActiveObjectMessage> received;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(queue.Receive(received, 0));
        EXPECT_EQ(ValueOf(received), i);
    }
    // With all 500 taken, a time-out of 0 on the empty queue returns false.
    EXPECT_FALSE(queue.Receive(received, 0));
}

TEST(MsgQueueEx, FlushDiscardsExactlyWhatIsQueuedThroughTheCallbackAndLeavesLaterMessages) {
    DiscardCounter callback;
    TMsgQueueEx<4> queue(&callback);
    for (int i = 1; i <= 4; ++i) {
        auto message = Message(i);
        ASSERT_TRUE(queue.Send(message, 0));
    }
    EXPECT_EQ(queue.Flush(), 4u);
    // Discards arrive oldest first, in the order the messages were sent.
    EXPECT_EQ(callback.discarded, (std::vector<int>{1, 2, 3, 4}));
    // Every slot is free again and the next messages are delivered, not discarded.
    for (int i = 5; i <= 8; ++i) {
        auto message = Message(i);
        ASSERT_TRUE(queue.Send(message, 0));
    }
    std::unique_ptr<TActiveObjectMessage> received;
    ASSERT_TRUE(queue.Receive(received, 0));
    EXPECT_EQ(ValueOf(received), 5);
    EXPECT_EQ(callback.discarded.size(), 4u);
}

TEST(MsgQueueEx, ASenderWaitsForRoomAndAWakeEndsAWaitingReceive) {
    // With capacity 1, the async sender blocks until the Receive below frees the only slot.
    TMsgQueueEx<1> queue(nullptr);
    auto first = Message(1);
    ASSERT_TRUE(queue.Send(first, 0));
    auto sent = std::async(std::launch::async, [&queue] {
        auto second = Message(2);
        return queue.Send(second, INFINITE);
    });
    std::unique_ptr<TActiveObjectMessage> received;
    ASSERT_TRUE(queue.Receive(received, INFINITE));
    EXPECT_EQ(ValueOf(received), 1);
    EXPECT_TRUE(sent.get());
    ASSERT_TRUE(queue.Receive(received, INFINITE));
    EXPECT_EQ(ValueOf(received), 2);

    auto woken = std::async(std::launch::async, [&queue] {
        std::unique_ptr<TActiveObjectMessage> none;
        return queue.Receive(none, INFINITE);
    });
    // Wake may run before the async Receive begins waiting; either way m_bWake is set, and the
    // empty queue makes that Receive return false.
    queue.Wake();
    EXPECT_FALSE(woken.get());
}

TEST(MsgQueueEx, ProducersAndAFlushingThreadNeverMakeTheCountsDrift) {
    std::atomic<int> discarded{0};
    struct Counter : TMsgQueueExCallback {
        std::atomic<int>* total;
        void OnDiscardMessage(std::unique_ptr<TActiveObjectMessage>& slot) override {
            ++*total;
            slot.reset();
        }
    } callback;
    callback.total = &discarded;
    TMsgQueueEx<8> queue(&callback);
    constexpr int kProducers = 4, kEach = 2000;
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) {
                auto message = Message(p * kEach + i);
                // A refused message stays with the producer, so the same message is retried every
                // 5 ms until a slot frees up.
                while (!queue.Send(message, 5)) {
                }
            }
        });
    }
    std::thread consumer([&] {
        std::vector<int> last(kProducers, -1);
        std::unique_ptr<TActiveObjectMessage> message;
        for (;;) {
            // Once the producers are done, an empty queue ends the loop.
            const bool finished = done.load();
            if (!queue.Receive(message, finished ? 0 : 5)) {
                if (finished) break;
                continue;
            }
            const int value = ValueOf(message);
            // Each producer's messages arrive in the order it sent them.
            EXPECT_GT(value % kEach, last[value / kEach]);
            last[value / kEach] = value % kEach;
            message.reset();
            ++received;
        }
    });
    std::thread flusher([&] {
        while (!done.load()) {
            queue.Flush();
            std::this_thread::yield();
        }
    });
    for (std::thread& t : producers) t.join();
    done = true;
    flusher.join();
    consumer.join();
    // Discards anything the consumer did not take, so the sum below covers every message sent.
    queue.Flush();
    DWORD count = 99;
    queue.GetCount(count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(received.load() + discarded.load(), kProducers * kEach);
    // Zero live instances shows that every message, received or discarded, was deleted.
    EXPECT_EQ(Numbered::live.load(), 0);
}

}  // namespace
