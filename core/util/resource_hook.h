// The window-hook procedure of the resource libraries, and the process-wide handle of the hook that runs
// it.
//
// - ResourceHookProc(code, wParam, lParam): a mouse-hook procedure. For code HC_ACTION, when the window its
//   record names (MOUSEHOOKSTRUCT::hwnd) still exists, posts kResourceHookMessage to that window with the
//   hook's wParam and the record's address; in every case passes the call on (CallNextHookEx with the
//   stored handle) and returns that result. A null record posts nothing.
// - Nothing here installs the procedure: an application that does stores its handle with SetResourceHook.
//   FreeResourceDlls (resource_libraries.h) removes a stored hook and forgets the handle.
// - Any thread may call any of them.
#pragma once

#include "platform/user/window_hook.h"

inline constexpr UINT kResourceHookMessage = 0x787;

LRESULT CALLBACK ResourceHookProc(int code, WPARAM wParam, LPARAM lParam);

void SetResourceHook(HHOOK hook);
HHOOK GetResourceHook();
// Removes the stored hook (when one is stored) and forgets its handle.
void RemoveResourceHook();
