// Hidden windows and their classes.
//
// Windows here are never shown: a window is a handle that names a window procedure and the thread that
// created it. Its messages run on that thread only.
//
// Contract:
// - RegisterClassW (any thread): registers a process-wide class by name (names compare without case);
//   returns its atom, or 0 when the name is taken or the class has no name or procedure.
// - CreateWindowExW: creates a window of a registered class (by name or MAKEINTATOM) owned by the calling
//   thread; style, position, size, parent and menu are recorded nowhere. The procedure receives WM_CREATE
//   with a CREATESTRUCTW whose lpCreateParams is lpParam; returning -1 there fails the creation. Null when
//   the class is unknown or creation fails. Handles are never reused.
// - DestroyWindow (REQUIRES: the window's thread; asserted in debug builds): sends WM_DESTROY, then removes
//   the window and kills its timers. Messages already posted to it stay queued and dispatch to nothing;
//   once it returns, no post lands for the window any more (PostMessageW fails), so a caller that peeks
//   the window's messages after destroying it has seen every one that will ever be queued. Messages sent
//   to it from other threads and not yet run are answered 0 at once.
//   FALSE for a window that does not exist, is being destroyed, or belongs to another thread.
// - IsWindow (any thread): TRUE while the window exists (also during its WM_DESTROY).
// - DefWindowProcW: WM_CLOSE destroys the window; every other message gives 0.
// - GetWindowLongPtrW / SetWindowLongPtrW (any thread): only GWLP_USERDATA, a pointer-sized value for the
//   window's owner, 0 at creation. Set returns the previous value; both give 0 for an unknown window.
#pragma once

#include "platform/user/message.h"

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

#define WS_POPUP 0x80000000u
#define GWLP_USERDATA (-21)
#define MAKEINTATOM(atom) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(atom))))

ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
