// Bounded binary heap of untyped pointers (1-based element array). The queue never compares elements
// itself: every operation that moves elements takes the caller's comes-before function.
//
// Contract:
// - TPriorityQueue_New / _Init: an empty queue of fixed capacity nSize (0 accepts nothing). Memory comes
//   from the layer's allocator; _Delete / _Free release it. Elements are never touched or freed.
// - TPriorityQueue_Insert: adds the element when count < capacity; a full queue ignores it silently, so a
//   caller that must know checks TPriorityQueue_IsFull first.
// - TPriorityQueue_RemoveFirst / _GetFirst: the element that comes before all others; null when empty.
//   Elements that compare equal leave in no particular order.
// - TPriorityQueue_Print: traces every element in storage order, whatever the zone levels.
// - Iterator: walks the array in storage order (every parent before its children). _Remove takes out the
//   element at the position and restores the heap; the position then holds another element, so a walk
//   that removes should end there.
// - Not thread-safe: the owner serialises every use.
#pragma once

#include "platform/base/types.h"

// True when a must leave the queue before b.
using TPriorityQueueIsBefore = bool (*)(const void* a, const void* b);
// Writes the text of one element into buffer (nSize UTF-16 characters, terminator included).
using TPriorityQueueFormatter = void (*)(const void* element, WCHAR* buffer, INT nSize);

struct TPriorityQueue {
    INT m_nSize;
    INT m_nCount;
    void** m_pElements;  // m_nSize + 1 slots; index 0 is never used
};

struct TPriorityQueueIterator {
    TPriorityQueue* m_pQueue;
    INT m_iPosition;
};

TPriorityQueue* TPriorityQueue_New(INT nSize);
void TPriorityQueue_Init(TPriorityQueue* self, INT nSize);
void TPriorityQueue_Delete(TPriorityQueue* self);
void TPriorityQueue_Free(TPriorityQueue* self);
void TPriorityQueue_Insert(TPriorityQueue* self, void* element, TPriorityQueueIsBefore before);
void* TPriorityQueue_RemoveFirst(TPriorityQueue* self, TPriorityQueueIsBefore before);
void* TPriorityQueue_GetFirst(const TPriorityQueue* self);
bool TPriorityQueue_IsFull(const TPriorityQueue* self);
void TPriorityQueue_SiftUp(TPriorityQueue* self, INT index, TPriorityQueueIsBefore before);
void TPriorityQueue_SiftDown(TPriorityQueue* self, INT index, TPriorityQueueIsBefore before);
void TPriorityQueue_Print(const TPriorityQueue* self, TPriorityQueueFormatter formatter);

TPriorityQueueIterator* TPriorityQueueIterator_New(TPriorityQueue* queue);
void TPriorityQueueIterator_Init(TPriorityQueueIterator* self, TPriorityQueue* queue);
void TPriorityQueueIterator_Delete(TPriorityQueueIterator* self);
void TPriorityQueueIterator_Free(TPriorityQueueIterator* self);
TPriorityQueueIterator* TPriorityQueueIterator_Reset(TPriorityQueueIterator* self);
bool TPriorityQueueIterator_IsValid(const TPriorityQueueIterator* self);
void* TPriorityQueueIterator_Get(const TPriorityQueueIterator* self);
void* TPriorityQueueIterator_Next(TPriorityQueueIterator* self);
void* TPriorityQueueIterator_Remove(TPriorityQueueIterator* self, TPriorityQueueIsBefore before);
