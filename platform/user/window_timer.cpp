/*
 * Sets and kills window timers by finding the window, checking the caller owns it, and handing the
 * request to that thread's input queue, which holds the timers.
 */
#include "platform/user/window_timer.h"

#include <algorithm>
#include <cassert>

#include "platform/user/window_table.h"

using namespace vexa::user;

namespace {

constexpr UINT kMinimumPeriod = 10;
// uElapse 0 or 5 runs as 10 ms; 20 stays 20.
constexpr UINT kMaximumPeriod = 0x7FFFFFFF;

// The queue of a window owned by the calling thread, or null.
std::shared_ptr<ThreadInput> OwnInput(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    auto window = FindWindowEntry(hwnd);
    if (!window) return nullptr;
    assert(window->threadId == CurrentThreadId() &&
           "window timers are set and killed on the window's thread");
    // Without the assert, another thread's window yields null, so the call gives 0 or FALSE.
    return window->threadId == CurrentThreadId() ? window->input : nullptr;
}

}  // namespace

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    auto input = OwnInput(hWnd);
    if (!input) return 0;
    input->SetTimer(hWnd, nIDEvent, std::clamp(uElapse, kMinimumPeriod, kMaximumPeriod), lpTimerFunc);
    return 1;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    auto input = OwnInput(hWnd);
    return input && input->KillTimer(hWnd, uIDEvent) ? TRUE : FALSE;
}
