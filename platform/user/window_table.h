// Internal to platform/user: the process-wide table of windows, for the message calls.
#pragma once

#include <memory>
#include <optional>

#include "platform/user/thread_input.h"
#include "platform/user/window.h"

namespace vexa::user {

struct WindowEntry {
    WNDPROC proc;
    DWORD threadId;
    std::shared_ptr<ThreadInput> input;
};

std::optional<WindowEntry> FindWindowEntry(HWND hwnd);
// Queues a posted message for the window's thread while the window still exists, in one step with the
// look-up: once DestroyWindow has removed a window, nothing more lands for it. False when the window does
// not exist or its queue refuses the message.
bool PostToWindow(const MSG& msg);
// Queues a message sent from another thread for the window's thread, in one step with the look-up, so a
// window being destroyed answers every sender it will ever have. False when the window does not exist.
bool SendToWindow(const std::shared_ptr<SentMessage>& sent);
// Runs the window procedure when the window still exists; 0 otherwise.
LRESULT CallWindowIfExists(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Forgets every window of an ending thread (no WM_DESTROY: the thread no longer runs code).
void ForgetThreadWindows(DWORD threadId);

}  // namespace vexa::user
