// Window hooks: chains of hook procedures, one chain per hook kind, newest first.
//
// There is no mouse or keyboard input here, so nothing calls a chain by itself: a hook procedure runs when
// a caller calls it, and it passes the call on along the chain with CallNextHookEx.
//
// Contract:
// - SetWindowsHookExW(kind, procedure, module, thread): puts the procedure at the head of the kind's chain;
//   the module and thread are recorded nowhere. Null for a null procedure. Handles are never reused.
// - UnhookWindowsHookEx(hook): takes the procedure out of its chain; FALSE for a handle not installed.
// - CallNextHookEx(hook, code, wParam, lParam): calls the procedure installed just before hook in hook's
//   chain (the next one along it) and returns its result; 0 when there is none, or hook is not installed.
//   The procedure runs outside every lock, so it may install, remove and call on.
// - Any thread may call any of them.
#pragma once

#include "platform/user/message.h"

VEXA_DECLARE_HANDLE(HHOOK);
using HOOKPROC = LRESULT(CALLBACK*)(int code, WPARAM wParam, LPARAM lParam);

#define WH_MOUSE 7
#define HC_ACTION 0

// What a mouse hook's lParam points at.
struct MOUSEHOOKSTRUCT {
    POINT pt;
    HWND hwnd;
    UINT wHitTestCode;
    ULONG_PTR dwExtraInfo;
};

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
