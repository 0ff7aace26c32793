/*
 * Keeps a bounded binary heap of untyped pointers, ordered only by the comes-before function each
 * caller passes in. Elements sit in slots 1..m_nCount, and the parent of slot i is slot i/2.
 * Insert appends at the end and sifts up. RemoveFirst moves the last element into the root and
 * sifts down. The iterator reads the same array and count live; its Remove fills the hole with the
 * last element and sifts whichever way restores the order. The heap only stays ordered if every
 * call passes the same function.
 */
#include "Os/priority_queue.h"

#include "Os/allocator.h"
#include "Os/debug.h"

TPriorityQueue* TPriorityQueue_New(INT nSize) {
    return NEW_OBJECT_AT(TPriorityQueue, TPriorityQueue_Init, nSize);
}

void TPriorityQueue_Init(TPriorityQueue* self, INT nSize) {
    // A negative capacity becomes 0, which gives a queue that is full from the start.
    if (nSize < 0) nSize = 0;
    self->m_nSize = nSize;
    self->m_nCount = 0;
    // One extra slot allows 1-based indexing: capacity 10 allocates 11 slots, and slot 0 is never
    // read.
    self->m_pElements = static_cast<void**>(
        NEW_AT("New(sizeof (void*) * (nSize + 1))", sizeof(void*) * (static_cast<size_t>(nSize) + 1)));
}

void TPriorityQueue_Delete(TPriorityQueue* self) {
    DELETE_AT("Delete(self->m_pElements)", self->m_pElements);
    DELETE_AT("Delete(self)", self);
}

// The struct itself is kept with capacity 0, so IsFull holds and any later Insert is ignored.
void TPriorityQueue_Free(TPriorityQueue* self) {
    DELETE_AT("Delete(self->m_pElements)", self->m_pElements);
    self->m_pElements = nullptr;
    self->m_nSize = 0;
    self->m_nCount = 0;
}

void TPriorityQueue_Insert(TPriorityQueue* self, void* element, TPriorityQueueIsBefore before) {
    if (TPriorityQueue_IsFull(self)) return;
    // The pre-increment writes into the first free slot: with 3 elements the new one lands in slot
    // 4, whose parent is slot 2.
    self->m_pElements[++self->m_nCount] = element;
    TPriorityQueue_SiftUp(self, self->m_nCount, before);
}

void* TPriorityQueue_RemoveFirst(TPriorityQueue* self, TPriorityQueueIsBefore before) {
    if (self->m_nCount == 0) return nullptr;
    void* first = self->m_pElements[1];
    // The count drops before SiftDown so it ignores the vacated slot; with one element, slot 1 is
    // copied onto itself, the count becomes 0 and SiftDown returns at once.
    self->m_pElements[1] = self->m_pElements[self->m_nCount--];
    TPriorityQueue_SiftDown(self, 1, before);
    return first;
}

void* TPriorityQueue_GetFirst(const TPriorityQueue* self) {
    return self->m_nCount > 0 ? self->m_pElements[1] : nullptr;
}

bool TPriorityQueue_IsFull(const TPriorityQueue* self) {
    return self->m_nCount >= self->m_nSize;
}

void TPriorityQueue_SiftUp(TPriorityQueue* self, INT index, TPriorityQueueIsBefore before) {
    void** e = self->m_pElements;
    // The element is held aside while parents slide down into the hole, then written once where
    // the climb stops.
    void* moving = e[index];
    // An element equal to its parent stays below it.
    while (index > 1 && before(moving, e[index / 2])) {
        e[index] = e[index / 2];
        index /= 2;
    }
    e[index] = moving;
}

void TPriorityQueue_SiftDown(TPriorityQueue* self, INT index, TPriorityQueueIsBefore before) {
    void** e = self->m_pElements;
    const INT count = self->m_nCount;
    // This covers an index past the end, as when RemoveFirst empties a one-element queue.
    if (index > count) return;
    void* moving = e[index];
    while (2 * index <= count) {
        INT child = 2 * index;
        // Picks whichever child comes first; on a tie the left child is kept.
        if (child + 1 <= count && before(e[child + 1], e[child])) ++child;
        // Stopping only when the moving element comes strictly first means it keeps sinking past a
        // child it ties with.
        if (before(moving, e[child])) break;
        e[index] = e[child];
        index = child;
    }
    e[index] = moving;
}

void TPriorityQueue_Print(const TPriorityQueue* self, TPriorityQueueFormatter formatter) {
    WCHAR text[80];
    for (INT i = 1; i <= self->m_nCount; ++i) {
        // This leaves empty text if the formatter writes nothing.
        text[0] = 0;
        formatter(self->m_pElements[i], text, 80);
        // Terminates the text even when the formatter fills all 80 characters.
        text[79] = 0;
        Debug_Print(u"TPriorityQueue_Print: %d - %s\n", i, text);
    }
}

TPriorityQueueIterator* TPriorityQueueIterator_New(TPriorityQueue* queue) {
    return NEW_OBJECT_AT(TPriorityQueueIterator, TPriorityQueueIterator_Init, queue);
}

void TPriorityQueueIterator_Init(TPriorityQueueIterator* self, TPriorityQueue* queue) {
    self->m_pQueue = queue;
    self->m_iPosition = 1;
}

void TPriorityQueueIterator_Delete(TPriorityQueueIterator* self) {
    DELETE_AT("Delete(self)", self);
}

void TPriorityQueueIterator_Free(TPriorityQueueIterator*) {}

TPriorityQueueIterator* TPriorityQueueIterator_Reset(TPriorityQueueIterator* self) {
    self->m_iPosition = 1;
    return self;
}

bool TPriorityQueueIterator_IsValid(const TPriorityQueueIterator* self) {
    return self->m_iPosition <= self->m_pQueue->m_nCount;
}

void* TPriorityQueueIterator_Get(const TPriorityQueueIterator* self) {
    return TPriorityQueueIterator_IsValid(self) ? self->m_pQueue->m_pElements[self->m_iPosition] : nullptr;
}

void* TPriorityQueueIterator_Next(TPriorityQueueIterator* self) {
    const INT count = self->m_pQueue->m_nCount;
    // Count 3 at position 3: the position steps to 4 and null comes back; later calls leave it at
    // 4 and also return null.
    if (self->m_iPosition < count) return self->m_pQueue->m_pElements[++self->m_iPosition];
    if (self->m_iPosition == count) ++self->m_iPosition;
    return nullptr;
}

void* TPriorityQueueIterator_Remove(TPriorityQueueIterator* self, TPriorityQueueIsBefore before) {
    if (!TPriorityQueueIterator_IsValid(self)) return nullptr;
    TPriorityQueue* queue = self->m_pQueue;
    void** e = queue->m_pElements;
    const INT at = self->m_iPosition;
    void* removed = e[at];
    // If the hole was the last slot, the count check below skips any sifting.
    e[at] = e[queue->m_nCount--];
    if (at <= queue->m_nCount) {
        // The moved element came from another subtree, so it may belong above its new parent or
        // below its children. In the test, 4 replaces 12 in slot 5, comes before parent 10, and
        // rises to slot 2.
        if (at > 1 && before(e[at], e[at / 2]))
            TPriorityQueue_SiftUp(queue, at, before);
        else
            TPriorityQueue_SiftDown(queue, at, before);
    }
    return removed;
}
