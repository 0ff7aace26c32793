// The procedural active object: one thread that takes work items of four words from its message queue
// and calls them, and fires the timers of its timer manager between them.
//
// Contract:
// - TActiveObject_New / _Init(queue size): queue of that size, timer manager of the same capacity,
//   rendezvous; no thread, not running, no name. _Free / _Delete release them and the name (/ and the
//   object). REQUIRES: the object was never started, or was stopped and joined (asserted).
// - TActiveObject_SetName: the thread name used by the next Start (a copy is kept).
// - TActiveObject_Start: sets running and starts the thread under the object's name, or "ActiveObject".
//   False, the object staying not running, when the thread cannot be started. REQUIRES: not running.
// - TActiveObject_Post(time-out ms, function, a1, a2, a3): queues function(a1, a2, a3) to run on the
//   object's thread; false when the queue had no room within the time-out. Any thread.
// - Items run one at a time, in the order posted; a due timer fires only when no item is waiting.
// - TActiveObject_PostStop: when running, queues the stop item (without time-out): the thread ends after
//   the items queued before it; items queued after it stay in the queue unrun.
// - TActiveObject_Join(time-out ms): true at once when there is no thread; otherwise waits for the
//   thread's end (false on time-out) and closes its handle either way, leaving the object without a thread.
// - The timer manager (m_TimerManager) has no lock: timers of the object are armed and cancelled on its
//   own thread only (from items and timer callbacks), or before Start.
// - TActiveObject_ProcessMessage(time-out ms): receives one item within the time-out and calls it on the
//   calling thread; true when one was called.
#pragma once

#include <atomic>

#include "Os/msg_queue.h"
#include "Os/posix/thread.h"
#include "Os/rendezvous.h"
#include "Os/thread_affinity.h"
#include "Os/timer_manager.h"
#include "platform/base/types.h"

// A work item: called on the object's thread with the three words posted with it.
using TActiveObjectFunction = void (*)(uintptr_t a1, uintptr_t a2, uintptr_t a3);

struct TActiveObject {
    TMsgQueue m_Queue;  // {function, a1, a2, a3}
    TTimerManager m_TimerManager;
    TThread m_hThread;  // null while there is no thread
    std::atomic<INT> m_bRunning;
    TRendezvous m_Rendezvous;
    WCHAR* m_TActiveObject_szName;  // owned; null: "ActiveObject"
    TThreadAffinity m_Thread;       // bound to the thread inside TActiveObject_Run
};

TActiveObject* TActiveObject_New(INT nQueueSize);
void TActiveObject_Init(TActiveObject* self, INT nQueueSize);
void TActiveObject_Free(TActiveObject* self);
void TActiveObject_Delete(TActiveObject* self);
void TActiveObject_SetName(TActiveObject* self, const WCHAR* Thread_szName);
[[nodiscard]] bool TActiveObject_Start(TActiveObject* self);
[[nodiscard]] bool TActiveObject_Post(TActiveObject* self, DWORD nTimeout, TActiveObjectFunction function,
                                      uintptr_t a1, uintptr_t a2, uintptr_t a3);
void TActiveObject_PostStop(TActiveObject* self);
// The stop item; runs on the object's thread (asserted).
void TActiveObject_Stop(TActiveObject* self);
[[nodiscard]] bool TActiveObject_Join(TActiveObject* self, DWORD nTimeout);
bool TActiveObject_ProcessMessage(TActiveObject* self, DWORD nTimeout);
// The thread body.
void TActiveObject_Run(TActiveObject* self);
