/*
 * Tests the procedural TMsgQueue: FIFO order with all four words and the ring indices wrapping,
 * refusal of a full queue with its warning trace, and the full dump when the zone is on. It also
 * covers Get on an empty queue and many threads delivering items exactly once. CapturedTraces
 * redirects the debug output into a locked global list for the lifetime of one test, so the tests
 * can count matching lines.
 */
#include "Os/msg_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Os/debug.h"

namespace {

// Compares all four words, so a lost or swapped word fails the check.
bool operator==(const TMsgQueueData& a, const TMsgQueueData& b) {
    return a.d0 == b.d0 && a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3;
}

// The trace sink lambda captures nothing, so the collected lines live in globals, locked because
// traces can come from several threads.
std::mutex g_tracesLock;
std::vector<std::u16string> g_traces;

// Collects the traces of one test through the debug sink.
class CapturedTraces {
public:
    CapturedTraces() {
        {
            std::lock_guard lock(g_tracesLock);
            g_traces.clear();
        }
        Debug_SetPutString([](const WCHAR* text) {
            std::lock_guard lock(g_tracesLock);
            g_traces.emplace_back(text);
        });
    }
    // Clears the sink when the capture ends, so later tests do not write into g_traces.
    ~CapturedTraces() { Debug_SetPutString(nullptr); }
    size_t CountContaining(std::u16string_view part) const {
        std::lock_guard lock(g_tracesLock);
        size_t n = 0;
        // Counts the lines that contain the fragment anywhere.
        for (const auto& t : g_traces) n += t.find(part) != std::u16string::npos;
        return n;
    }
};

TEST(MsgQueue, EntriesLeaveInOrderWithAllFourWordsAndTheRingWrapsBackToZero) {
    TMsgQueue* q = TMsgQueue_New(3);
    // Sets high and low bits of a 64-bit word; where uintptr_t is narrower, the cast keeps the low
    // bits and the round trip still compares equal.
    const uintptr_t wide = static_cast<uintptr_t>(0x1234567890ABCDEFull);  // a pointer-sized word survives
    const std::vector<TMsgQueueData> sent = {{1, 2, 3, 4}, {5, 6, 7, 8}, {wide, 0, wide, 1}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& e : sent) ASSERT_TRUE(TMsgQueue_Send(q, e.d0, e.d1, e.d2, e.d3, 0));
        for (const auto& e : sent) {
            TMsgQueueData got{};
            ASSERT_TRUE(TMsgQueue_Receive(q, got, 0));
            EXPECT_TRUE(got == e) << "round " << round;
        }
        // Three sends and three receives on a ring of 3 move each index 0, 1, 2 and then wrap to
        // 0, in both rounds.
        EXPECT_EQ(q->m_iInput, 0);
        EXPECT_EQ(q->m_iOutput, 0);
    }
    TMsgQueue_Delete(q);
}

TEST(MsgQueue, AFullQueueRefusesWithAWarningUntilAnEntryIsTaken) {
    CapturedTraces traces;
    TMsgQueue q;
    // Built on the stack, so the test ends with Free rather than Delete.
    TMsgQueue_Build(&q, 1);
    EXPECT_TRUE(TMsgQueue_Send(&q, 1, 0, 0, 0, 0));
    // A time-out of 0 fails at once on the full one-entry queue and prints exactly one warning.
    EXPECT_FALSE(TMsgQueue_Send(&q, 2, 0, 0, 0, 0));
    EXPECT_EQ(traces.CountContaining(u"TMsgQueue_Send: WARNING QUEUE FULL: queue ("), 1u);
    EXPECT_FALSE(TMsgQueue_Send(&q, 2, 0, 0, 0, 20));  // a time-out also gives up
    TMsgQueueData got{};
    ASSERT_TRUE(TMsgQueue_Receive(&q, got, 0));
    EXPECT_EQ(got.d0, 1u);
    EXPECT_TRUE(TMsgQueue_Send(&q, 3, 0, 0, 0, 0));
    EXPECT_EQ(TMsgQueue_Get(&q, 0), 3u);
    TMsgQueue_Free(&q);
}

TEST(MsgQueue, TheFullQueueDumpListsEveryEntryWhenTheZoneIsOn) {
    CapturedTraces traces;
    TMsgQueue* q = TMsgQueue_New(2);
    EXPECT_TRUE(TMsgQueue_Send(q, 0xA, 0xB, 0xC, 0xD, 0));
    EXPECT_TRUE(TMsgQueue_Send(q, 1, 2, 3, 4, 0));
    // A non-zero level turns the queue zone on, which makes the refused send add the dump; the
    // level is restored afterwards.
    DebugZone_MsgQueue.m_nLevel = 1;
    EXPECT_FALSE(TMsgQueue_Send(q, 5, 6, 7, 8, 0));
    DebugZone_MsgQueue.m_nLevel = 0;
    // Two sends into a ring of 2 wrapped m_iInput back to 0, and nothing was taken, so m_iOutput
    // is also 0.
    EXPECT_EQ(traces.CountContaining(u"m_iInput(0) m_iOutput(0) m_nQueueSize(2)\n"), 1u);
    EXPECT_EQ(traces.CountContaining(u"TMsgQueue_Send: i(0) Data[a, b, c, d]\n"), 1u);
    EXPECT_EQ(traces.CountContaining(u"TMsgQueue_Send: i(1) Data[1, 2, 3, 4]\n"), 1u);
    TMsgQueue_Delete(q);
}

TEST(MsgQueue, GetOnAnEmptyQueueReturnsZeroAndPutGetCarryD0) {
    TMsgQueue* q = TMsgQueue_New(4);
    // On an empty queue, Get with time-out 0 returns 0.
    EXPECT_EQ(TMsgQueue_Get(q, 0), 0u);
    TMsgQueueData got{};
    EXPECT_FALSE(TMsgQueue_Receive(q, got, 10));
    EXPECT_TRUE(TMsgQueue_Put(q, 42));
    ASSERT_TRUE(TMsgQueue_Receive(q, got, 0));
    EXPECT_TRUE(got == (TMsgQueueData{42, 0, 0, 0}));
    TMsgQueue_Delete(q);
}

// Producers outnumber the entries so that both semaphores block in turn; every item must arrive once.
TEST(MsgQueue, ManyProducersAndConsumersDeliverEveryItemExactlyOnce) {
    constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 3000;
    // All bits set, so kStop can never equal an item index; each consumer returns on the first one
    // it takes.
    constexpr uintptr_t kStop = ~uintptr_t{0};
    TMsgQueue* q = TMsgQueue_New(8);
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> outOfOrder{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&] {
            std::vector<uintptr_t> last(kProducers, 0);
            for (;;) {
                TMsgQueueData e{};
                if (!TMsgQueue_Receive(q, e, INFINITE)) continue;
                if (e.d0 == kStop) return;
                const auto producer = static_cast<size_t>(e.d1);
                // One producer's items reach any one consumer in the order they were sent.
                if (e.d2 <= last[producer] && last[producer] != 0) ++outOfOrder;
                last[producer] = e.d2;
                seen[static_cast<size_t>(e.d0)].fetch_add(1);
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                const auto item = static_cast<uintptr_t>(p * kPerProducer + i);
                ASSERT_TRUE(TMsgQueue_Send(q, item, static_cast<uintptr_t>(p), static_cast<uintptr_t>(i + 1),
                                           0, INFINITE));
            }
        });
    }
    for (auto& t : producers) t.join();
    // The stops are queued only after every producer has joined, so they sit behind all items;
    // each consumer takes one stop and returns.
    for (int c = 0; c < kConsumers; ++c) ASSERT_TRUE(TMsgQueue_Send(q, kStop, 0, 0, 0, INFINITE));
    for (auto& t : consumers) t.join();
    int missing = 0, duplicated = 0;
    // Each item index must have been seen exactly once: zero counts as missing, more than one as
    // duplicated.
    for (auto& n : seen) {
        missing += n == 0;
        duplicated += n > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(outOfOrder.load(), 0);
    TMsgQueue_Delete(q);
}

}  // namespace
