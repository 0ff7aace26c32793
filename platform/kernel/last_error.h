// The calling thread's last-error code, as the kernel calls report it.
//
// Contract:
// - GetLastError: the value the calling thread last set; 0 on a thread that never set one. Each thread has
//   its own; no call of another thread changes it.
// - SetLastError: stores the code for the calling thread. Stand-ins that fail set it before answering.
#pragma once

#include "platform/base/types.h"
#include "platform/base/win_error.h"

DWORD GetLastError();
void SetLastError(DWORD code);
