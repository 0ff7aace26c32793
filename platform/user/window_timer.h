// Window timers.
//
// Contract:
// - SetTimer (REQUIRES: the window's thread; asserted in debug builds): sets timer nIDEvent of the window;
//   setting an id in use replaces its period and procedure and restarts it. The period is clamped to at
//   least 10 ms. Returns 1, or 0 for a null window, a window that does not exist or belongs to another
//   thread.
// - A timer is due uElapse ms after it was set or last retrieved. While it is due, the window's thread
//   retrieves WM_TIMER (wParam = id, lParam = the timer procedure or 0) when no posted message or quit is
//   waiting; retrieving it re-arms the timer one period later (a late thread gets one WM_TIMER, not a
//   burst). Dispatching it calls the timer procedure (window, WM_TIMER, id, tick count) when one is set,
//   otherwise the window procedure.
// - KillTimer (REQUIRES: the window's thread): removes the timer; no WM_TIMER is retrieved for it
//   afterwards. TRUE when the timer existed. Destroying the window kills all its timers.
#pragma once

#include "platform/user/message.h"

using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
