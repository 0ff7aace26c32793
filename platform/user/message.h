// Per-thread message queues: posting, sending, retrieving and dispatching window messages.
//
// Contract:
// - Every thread gets its own queue the first time it calls into this layer (creates a window, posts to
//   itself, peeks, gets or waits). The queue ends with the thread; the thread's windows are destroyed then
//   (without WM_DESTROY) and senders still waiting on it get 0.
// - PostMessageW (any thread): queues the message for the window's thread; a null window posts to the
//   calling thread. FALSE when the window does not exist, the queue is gone or full (10000 messages), or a
//   test refuses the post. Posted messages are retrieved in the order they were posted.
// - PostThreadMessageW (any thread): the same, to a thread's queue by thread id; FALSE when that thread
//   has no queue.
// - SendMessageW (any thread): runs the window procedure on the window's thread and returns its result.
//   From the window's thread the procedure runs at once. From another thread the caller blocks until the
//   window's thread retrieves messages (PeekMessageW, GetMessageW, a pumping wait); meanwhile the caller
//   handles messages sent to itself, so two threads sending to each other do not deadlock. 0 when the
//   window does not exist, or its thread ends before the message runs; 0 at once when the window is
//   destroyed before the message runs.
// - PostQuitMessage: marks the calling thread's queue as quitting; WM_QUIT (wParam = exit code) is
//   retrieved after the messages already posted, once.
// - PeekMessageW / GetMessageW (the queue's own thread): first run every message sent to the thread, then
//   return the first posted message that matches the filter (window: null = any window and thread messages;
//   range min..max, 0..0 = all), then WM_QUIT, then WM_TIMER for a due window timer (earliest first).
//   PeekMessageW never blocks (FALSE when nothing matches); GetMessageW blocks and returns 0 for WM_QUIT,
//   -1 when the filter names a window that does not exist, and nonzero otherwise.
// - TranslateMessage: there is no keyboard input; returns FALSE and changes nothing.
// - DispatchMessageW (REQUIRES: the window's thread; asserted in debug builds): calls the window procedure,
//   or for WM_TIMER with a timer procedure in lParam, that timer procedure (only while the timer is still
//   set). 0 for a thread message or a window that no longer exists.
#pragma once

#include <functional>

#include "platform/base/types.h"

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_TIMER 0x0113u
#define WM_USER 0x0400u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);

namespace vexa::user {

// Id of the calling thread, as PostThreadMessageW and the thread layer name it.
DWORD CurrentThreadId();

}  // namespace vexa::user

namespace vexa::user::testing {

// Fault injection: while a rule is set, every PostMessageW / PostThreadMessageW whose message the rule
// answers true for is refused (FALSE, nothing queued). An empty function removes the rule.
void SetPostRefusal(std::function<bool(const MSG&)> rule);

}  // namespace vexa::user::testing
