// The procedural layer's bounded queue between threads: a ring of entries of four pointer-sized words,
// a mutex around the ring, and two counting semaphores (free entries, queued entries).
//
// Contract:
// - TMsgQueue_New / _Build(nSize): an empty queue of nSize entries (REQUIRES nSize >= 1). _Free releases
//   the queue's handles and ring; entries still queued are dropped (they are plain words). _Delete also
//   deletes the queue. REQUIRES: no thread is inside a call on the queue while it is freed.
// - TMsgQueue_Send: queues one entry, waiting up to nTimeout ms (INFINITE without limit) for a free one;
// false
//   when none became free in time, after the trace "TMsgQueue_Send: WARNING QUEUE FULL: ..." whatever the
//   zone levels. Nothing queued is ever dropped or overwritten.
// - TMsgQueue_Receive: takes the oldest entry, waiting up to nTimeout ms (INFINITE without limit); false when
//   none arrived in time.
// - TMsgQueue_Put / _Get: Send of (data, 0, 0, 0) without time-out / d0 of the oldest entry, 0 on time-out
//   (a d0 of 0 and a time-out look the same).
// - Any number of threads may send and receive at once; entries leave in the order they were stored.
#pragma once

#include "Os/mutex.h"
#include "Os/semaphore.h"
#include "platform/base/types.h"

struct TMsgQueueData {
    uintptr_t d0;
    uintptr_t d1;
    uintptr_t d2;
    uintptr_t d3;
};

struct TMsgQueue {
    TMsgQueueData* m_paQueueData;
    TMutex m_hMutex;
    INT m_iInput;
    INT m_iOutput;
    INT m_nQueueSize;
    TSemaphore m_pInSemaphore;   // free entries
    TSemaphore m_pOutSemaphore;  // queued entries
};

TMsgQueue* TMsgQueue_New(INT nSize);
void TMsgQueue_Build(TMsgQueue* self, INT nSize);
void TMsgQueue_Free(TMsgQueue* self);
void TMsgQueue_Delete(TMsgQueue* self);
[[nodiscard]] bool TMsgQueue_Send(TMsgQueue* self, uintptr_t d0, uintptr_t d1, uintptr_t d2, uintptr_t d3,
                                  DWORD nTimeout);
[[nodiscard]] bool TMsgQueue_Receive(TMsgQueue* self, TMsgQueueData& data, DWORD nTimeout);
bool TMsgQueue_Put(TMsgQueue* self, uintptr_t data);
uintptr_t TMsgQueue_Get(TMsgQueue* self, DWORD nTimeout);
