/*
 * Drives the queue with int keys that are ordered ascending by KeyBefore. Keys owns the ints that
 * the queue points at. ExpectHeap checks that no element comes before its parent. Fixed cases
 * cover order, capacity, iterator removal, the iterator's end and tracing. A seeded random run
 * compares every step against a std::multiset holding the same keys.
 */
#include "Os/priority_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Os/debug.h"
#include "platform/base/format.h"

namespace {

bool KeyBefore(const void* a, const void* b) {
    return *static_cast<const int*>(a) < *static_cast<const int*>(b);
}

int Key(const void* element) {
    return *static_cast<const int*>(element);
}

// Owns the keys the queue points at; a deque keeps their addresses stable.
struct Keys {
    std::deque<int> storage;
    // A deque never moves existing elements on emplace_back, so pointers that were handed out
    // earlier stay valid.
    int* Make(int key) { return &storage.emplace_back(key); }
};

void ExpectHeap(const TPriorityQueue& q) {
    // Starts at 2 because slot 1, the root, has no parent.
    for (INT i = 2; i <= q.m_nCount; ++i)
        ASSERT_FALSE(KeyBefore(q.m_pElements[i], q.m_pElements[i / 2])) << "heap rule broken at " << i;
}

TEST(PriorityQueue, RemovesInKeyOrder) {
    Keys keys;
    TPriorityQueue* q = TPriorityQueue_New(10);
    for (int k : {5, 3, 8, 1}) TPriorityQueue_Insert(q, keys.Make(k), KeyBefore);
    std::vector<int> out;
    while (void* e = TPriorityQueue_RemoveFirst(q, KeyBefore)) out.push_back(Key(e));
    EXPECT_EQ(out, (std::vector<int>{1, 3, 5, 8}));
    EXPECT_EQ(TPriorityQueue_GetFirst(q), nullptr);
    TPriorityQueue_Delete(q);
}

TEST(PriorityQueue, FullQueueDropsTheElementSilently) {
    Keys keys;
    TPriorityQueue q;
    TPriorityQueue_Init(&q, 10);
    // Keys 10..19 fill the capacity of 10; key 0 would come first, yet it is dropped, so the first
    // element is still 10.
    for (int k = 10; k < 20; ++k) TPriorityQueue_Insert(&q, keys.Make(k), KeyBefore);
    EXPECT_TRUE(TPriorityQueue_IsFull(&q));
    TPriorityQueue_Insert(&q, keys.Make(0), KeyBefore);
    EXPECT_EQ(q.m_nCount, 10);
    EXPECT_EQ(Key(TPriorityQueue_GetFirst(&q)), 10);
    TPriorityQueue_Free(&q);
    // Free leaves a capacity of 0 behind.
    EXPECT_EQ(q.m_nSize, 0);
}

TEST(PriorityQueue, CapacityZeroAcceptsNothing) {
    Keys keys;
    TPriorityQueue* q = TPriorityQueue_New(0);
    EXPECT_TRUE(TPriorityQueue_IsFull(q));
    TPriorityQueue_Insert(q, keys.Make(1), KeyBefore);
    EXPECT_EQ(TPriorityQueue_GetFirst(q), nullptr);
    EXPECT_EQ(TPriorityQueue_RemoveFirst(q, KeyBefore), nullptr);
    TPriorityQueue_Delete(q);
}

// Removing from the middle where the last element belongs above the removed one's parent: the moved
// element must travel up, not only down.
TEST(PriorityQueue, IteratorRemoveSiftsTheMovedElementUp) {
    Keys keys;
    TPriorityQueue* q = TPriorityQueue_New(16);
    //          1
    //     10        2
    //   11  12    3   4
    for (int k : {1, 10, 2, 11, 12, 3, 4}) TPriorityQueue_Insert(q, keys.Make(k), KeyBefore);
    // Slot 5's parent is slot 2 (10), and the last slot, 7, holds 4, which comes before 10.
    ASSERT_EQ(Key(q->m_pElements[5]), 12);
    TPriorityQueueIterator it;
    TPriorityQueueIterator_Init(&it, q);
    // Searches in storage order, one slot at a time, until it reaches key 12.
    while (TPriorityQueueIterator_IsValid(&it) && Key(TPriorityQueueIterator_Get(&it)) != 12)
        TPriorityQueueIterator_Next(&it);
    EXPECT_EQ(Key(TPriorityQueueIterator_Remove(&it, KeyBefore)), 12);
    ExpectHeap(*q);
    EXPECT_EQ(Key(q->m_pElements[2]), 4);  // the last element (4) came before the parent (10)
    EXPECT_EQ(Key(TPriorityQueue_GetFirst(q)), 1);
    TPriorityQueue_Delete(q);
}

TEST(PriorityQueue, IteratorWalksStorageOrderAndStopsPastTheEnd) {
    Keys keys;
    TPriorityQueue* q = TPriorityQueue_New(4);
    // Key 1 swaps above 2 and 3 stays in slot 3, so storage order is 1, 2, 3.
    for (int k : {2, 1, 3}) TPriorityQueue_Insert(q, keys.Make(k), KeyBefore);
    TPriorityQueueIterator* it = TPriorityQueueIterator_New(q);
    std::vector<void*> seen;
    // The loop ends on the null that Next returns as it steps past slot 3.
    for (void* e = TPriorityQueueIterator_Get(it); e; e = TPriorityQueueIterator_Next(it)) seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<void*>{q->m_pElements[1], q->m_pElements[2], q->m_pElements[3]}));
    EXPECT_FALSE(TPriorityQueueIterator_IsValid(it));
    // Past the end, each call returns null and the position does not move.
    EXPECT_EQ(TPriorityQueueIterator_Next(it), nullptr);
    EXPECT_EQ(TPriorityQueueIterator_Get(it), nullptr);
    EXPECT_EQ(TPriorityQueueIterator_Remove(it, KeyBefore), nullptr);
    // Reset returns the iterator itself, so Get can be chained on it and reads slot 1 again.
    EXPECT_EQ(TPriorityQueueIterator_Get(TPriorityQueueIterator_Reset(it)), q->m_pElements[1]);
    TPriorityQueueIterator_Delete(it);
    TPriorityQueue_Delete(q);
}

// The trace lambda captures nothing, so it reaches this list as a global.
std::vector<std::u16string> g_traces;

TEST(PriorityQueue, PrintTracesEveryElementInStorageOrder) {
    Keys keys;
    TPriorityQueue* q = TPriorityQueue_New(4);
    // 4 comes before 7 and rises to the root, so 4 is traced first.
    for (int k : {7, 4}) TPriorityQueue_Insert(q, keys.Make(k), KeyBefore);
    g_traces.clear();
    Debug_SetPutString([](const WCHAR* text) { g_traces.emplace_back(text); });
    TPriorityQueue_Print(q, [](const void* e, WCHAR* buffer, INT size) {
        FormatText(buffer, static_cast<size_t>(size), u"key %d", Key(e));
    });
    Debug_SetPutString(nullptr);
    EXPECT_EQ(g_traces, (std::vector<std::u16string>{u"TPriorityQueue_Print: 1 - key 4\n",
                                                     u"TPriorityQueue_Print: 2 - key 7\n"}));
    TPriorityQueue_Delete(q);
}

// Random inserts, first-removals and removals at random positions, checked step by step against an
// ordered multiset. Small keys make many ties.
TEST(PriorityQueue, MatchesAnOrderedMultiset) {
    // A fixed seed makes every run repeat the same operations.
    std::mt19937 rng(20240607);
    for (int round = 0; round < 50; ++round) {
        Keys keys;
        // Capacities from 0 to 39 include the queue that accepts nothing.
        const INT capacity = static_cast<INT>(rng() % 40);
        TPriorityQueue* q = TPriorityQueue_New(capacity);
        std::multiset<int> model;
        for (int step = 0; step < 400; ++step) {
            // Half of the steps insert, three in ten remove the first element, and two in ten
            // remove at a random position.
            const unsigned op = rng() % 10;
            if (op < 5) {
                // Keys 0..24 over 400 steps give many ties.
                const int k = static_cast<int>(rng() % 25);
                TPriorityQueue_Insert(q, keys.Make(k), KeyBefore);
                // The model mirrors the silent drop when the queue is full.
                if (static_cast<INT>(model.size()) < capacity) model.insert(k);
            } else if (op < 8) {
                void* e = TPriorityQueue_RemoveFirst(q, KeyBefore);
                if (model.empty()) {
                    ASSERT_EQ(e, nullptr);
                } else {
                    ASSERT_NE(e, nullptr);
                    // Keys are compared instead of pointers, since tied elements leave in no
                    // particular order.
                    ASSERT_EQ(Key(e), *model.begin());
                    model.erase(model.begin());
                }
            } else if (!model.empty()) {
                TPriorityQueueIterator it;
                TPriorityQueueIterator_Init(&it, q);
                // n ranges from 0 to count−1, so the iterator ends on slot n+1 and stays valid.
                for (unsigned n = rng() % model.size(); n > 0; --n) TPriorityQueueIterator_Next(&it);
                void* e = TPriorityQueueIterator_Remove(&it, KeyBefore);
                ASSERT_NE(e, nullptr);
                // Any element with the removed key is taken out of the model, which matches how
                // ties behave.
                auto found = model.find(Key(e));
                ASSERT_NE(found, model.end());
                model.erase(found);
            }
            ASSERT_EQ(q->m_nCount, static_cast<INT>(model.size()));
            ASSERT_NO_FATAL_FAILURE(ExpectHeap(*q));
            if (!model.empty()) {
                ASSERT_EQ(Key(TPriorityQueue_GetFirst(q)), *model.begin());
            }
        }
        TPriorityQueue_Delete(q);
    }
}

}  // namespace
