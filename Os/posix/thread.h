// Threads of the portability layer, on pthreads.
//
// Contract:
// - TThread_Create(name, entry, stack size (0 = default), argument): starts a thread that runs
//   entry(argument) and returns its handle; TTHREAD_INVALID when the thread cannot be started (nothing is
//   left behind then). The name is copied; the caller need not keep it. Start and end are traced
//   ("TThread_Main: Start (%x) %s\n" / "TThread_Main: End (%x) %s\n"), whatever the zones.
// - The handle belongs to the caller until TThread_Join closes it. TThread_Join(handle, 0) after a wait
//   that returned true closes a handle at once.
// - TThread_Join(time-out ms, INFINITE (-1) without limit): waits for the thread's end; true when it ended
//   (or the handle is invalid: the thread is gone), false on time-out. Closes the handle in every case; a
//   thread that is still running then runs on detached.
// - TThread_Wait: the same wait, handle left open.
// - TThread_WaitWithPump: waits while retrieving and dispatching the calling thread's window messages,
//   with an absolute deadline; false on time-out and on a quit message (posted again for the outer loop).
//   The handle stays open.
// - TThread_SetPriority(level): 1 time critical, 2 highest, 3 above normal, 4 normal, 5 below normal,
//   6 lowest, 7 idle, any other normal; applied as the thread's nice value (the negated Windows priority).
//   False when the system refuses (raising needs privileges) or the handle is invalid.
// - TThread_GetCurrentId: the calling thread's id (the one message queues use). TThread_GetCurrentName:
//   always null (the traces print "(null)").
// - TThread_ExitProcess: ends the process with exit code -2.
// - Each thread body runs in its own COM apartment once the COM layer exists; nothing to do before.
// - Handle operations may come from any thread, one at a time per handle.
#pragma once

#include "platform/base/types.h"

struct TThreadObject;
using TThread = TThreadObject*;
#define TTHREAD_INVALID (reinterpret_cast<TThread>(static_cast<intptr_t>(-1)))

using TThreadEntry = void (*)(void* pArg);

TThread TThread_Create(const WCHAR* szName, TThreadEntry pfnEntry, DWORD nStackSize, void* pArg);
[[nodiscard]] bool TThread_Join(TThread hThread, DWORD nTimeout);
[[nodiscard]] bool TThread_Wait(TThread hThread, DWORD nTimeout);
[[nodiscard]] bool TThread_WaitWithPump(TThread hThread, DWORD nTimeout);
bool TThread_SetPriority(TThread hThread, DWORD nLevel);
void TThread_Yield();
void TThread_Sleep(DWORD nMilliseconds);
[[noreturn]] void TThread_ExitProcess();
DWORD TThread_GetCurrentId();
const WCHAR* TThread_GetCurrentName();
bool TThread_IsValid(TThread hThread);

namespace vexa::os::testing {

// Fault injection: the next nCount thread starts fail as if the system had refused them.
void FailThreadStarts(int nCount);

}  // namespace vexa::os::testing
