// Unnamed counting semaphores of the portability layer, on std primitives.
//
// Contract:
// - TSemaphore_New(initial, maximum): a semaphore handle; null when maximum < 1 or initial is outside
//   0..maximum. TSemaphore_Delete closes it (null is ignored). REQUIRES: no thread waits on it then.
// - Time-outs are milliseconds; INFINITE (-1) waits without limit, 0 only takes a count that is there.
// - TSemaphore_Wait / TSemaphore_WaitAlterable: true only when a count was taken. There are no interrupt
//   calls here, so the alertable wait is the plain one. A null handle fails (traced, whatever the zone).
// - TSemaphore_WaitAlterableWithPump: waits for a count while retrieving and dispatching the calling
//   thread's window messages (posted, sent, due window timers). The time-out is an absolute deadline from
//   the call, however many messages arrive. False at the deadline, and false when a quit message is
//   retrieved: the quit is posted again so that the thread's outer message loop sees it.
// - TSemaphore_Signal(count): adds count (>= 1); false, changing nothing, when the count would pass the
//   maximum. Wakes plain and pumping waiters.
// - The call site names the caller's statement for the "Semaphore" zone traces; it may be left out.
// - Any thread may call any operation.
#pragma once

#include "Os/allocator.h"
#include "platform/base/types.h"

struct TSemaphoreObject;
using TSemaphore = TSemaphoreObject*;

inline constexpr TCallSite kNoCallSite{nullptr, nullptr, 0};
#define SEMAPHORE_SITE(text)       \
    TCallSite {                    \
        (text), __FILE__, __LINE__ \
    }

TSemaphore TSemaphore_New(LONG nInitialCount, LONG nMaximumCount);
void TSemaphore_Delete(TSemaphore hSemaphore);
[[nodiscard]] bool TSemaphore_Wait(TSemaphore hSemaphore, DWORD nTimeout,
                                   const TCallSite& site = kNoCallSite);
[[nodiscard]] bool TSemaphore_WaitAlterable(TSemaphore hSemaphore, DWORD nTimeout,
                                            const TCallSite& site = kNoCallSite);
[[nodiscard]] bool TSemaphore_WaitAlterableWithPump(TSemaphore hSemaphore, DWORD nTimeout,
                                                    const TCallSite& site = kNoCallSite);
bool TSemaphore_Signal(TSemaphore hSemaphore, LONG nSignalCount, const TCallSite& site = kNoCallSite);
