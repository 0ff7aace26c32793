// Unnamed re-entrant mutexes of the portability layer, on std primitives.
//
// Contract:
// - TMutex_New: a mutex that no thread holds (null only when it cannot be made). TMutex_Delete closes it
//   (null is ignored). REQUIRES: no thread holds or waits for it then.
// - TMutex_Wait(time-out ms, INFINITE (-1) without limit): true when the calling thread now holds the
//   mutex; the holder may take it again, and releases it once per successful wait. Otherwise (time-out,
//   null handle) traces "TMutex_Wait: Return Code (%x) Last Error (%x)\n" whatever the zone and returns
//   false. A mutex whose holder ends without releasing it stays held (no abandonment here).
// - TMutex_Release: REQUIRES the calling thread holds the mutex (asserted in debug builds; ignored
//   otherwise).
// - Any thread may call any operation.
#pragma once

#include "platform/base/types.h"

struct TMutexObject;
using TMutex = TMutexObject*;

TMutex TMutex_New();
void TMutex_Delete(TMutex hMutex);
[[nodiscard]] bool TMutex_Wait(TMutex hMutex, DWORD nTimeout);
void TMutex_Release(TMutex hMutex);
