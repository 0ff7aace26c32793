/*
 * Builds the message calls on per-thread input queues. A post is stamped into an MSG and, unless
 * the test refusal rule turns it down, handed to a queue: the caller's for a null window, a
 * thread's by id, or the window owner's through PostToWindow. A send runs the procedure inline on
 * the owning thread; from any other thread it becomes a shared SentMessage, and the sender blocks
 * in its own queue's AwaitReply. Peek and Get both go through Retrieve with one MessageFilter, and
 * GetMessageW alternates retrieving and waiting. Dispatch goes to the window procedure, or to a
 * timer procedure only while that timer is still set.
 */
#include "platform/user/message.h"

#include <cassert>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/user/thread_input.h"
#include "platform/user/window_table.h"

namespace vexa::user::testing {
namespace {

// Guards setting the rule as well as calling it, so a rule replaced from another thread is never
// called while it is being swapped; the rule runs with this lock held.
std::mutex g_refusalMutex;
std::function<bool(const MSG&)> g_refusal;

}  // namespace

void SetPostRefusal(std::function<bool(const MSG&)> rule) {
    std::lock_guard lock(g_refusalMutex);
    g_refusal = std::move(rule);
}

// An empty function means no rule is set: false, and the post goes ahead.
bool PostRefused(const MSG& msg) {
    std::lock_guard lock(g_refusalMutex);
    return g_refusal && g_refusal(msg);
}

}  // namespace vexa::user::testing

using namespace vexa::user;

namespace {

// The time field is the tick count cut to 32 bits; pt is always left at {0, 0}.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(GetTickCount64()), {0, 0}};
}

// A null input, meaning that thread has no queue, gives FALSE before the rule is asked; Post's own
// false turns the post down too.
BOOL PostTo(ThreadInput* input, const MSG& msg) {
    if (!input || testing::PostRefused(msg)) return FALSE;
    return input->Post(msg) ? TRUE : FALSE;
}

}  // namespace

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    const MSG msg = MakeMessage(hWnd, Msg, wParam, lParam);
    // Posts to a window ask the refusal rule here, because PostToWindow does not pass through
    // PostTo.
    if (hWnd == nullptr) return PostTo(CurrentThreadInput().get(), msg);
    if (testing::PostRefused(msg)) return FALSE;
    return PostToWindow(msg) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return PostTo(FindThreadInput(idThread).get(), MakeMessage(nullptr, Msg, wParam, lParam));
}

// The shared SentMessage keeps the reply slot alive for both the sender and the window's thread; 0
// comes back when SendToWindow cannot hand it over.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto window = FindWindowEntry(hWnd);
    if (!window) return 0;
    if (window->threadId == CurrentThreadId()) return CallWindowIfExists(hWnd, Msg, wParam, lParam);
    auto self = CurrentThreadInput();
    auto sent = std::make_shared<SentMessage>(SentMessage{MakeMessage(hWnd, Msg, wParam, lParam), self});
    if (!SendToWindow(sent)) return 0;
    self->AwaitReply(*sent);
    return sent->result;
}

void PostQuitMessage(int nExitCode) {
    CurrentThreadInput()->PostQuit(nExitCode);
}

// Only the PM_REMOVE bit of wRemoveMsg is looked at.
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    return CurrentThreadInput()->Retrieve(lpMsg, MessageFilter{hWnd, wMsgFilterMin, wMsgFilterMax},
                                          (wRemoveMsg & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

// A missing lpMsg gives -1. The window check is repeated on every pass, so a filtered window
// destroyed during a wait ends the call with -1 instead of blocking forever.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    auto input = CurrentThreadInput();
    for (;;) {
        if (hWnd != nullptr && !IsWindow(hWnd)) return -1;
        // WM_QUIT returns FALSE, but lpMsg still holds it with its exit code in wParam.
        if (input->Retrieve(lpMsg, filter, true)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        input->Wait(nullptr, vexa::kernel::kNoDeadline, filter);
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg || lpMsg->hwnd == nullptr) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        auto window = FindWindowEntry(lpMsg->hwnd);
        if (!window) return 0;
        // Release builds skip the assert and fall through to the check below, which returns 0 for
        // a cross-thread dispatch.
        assert(window->threadId == CurrentThreadId() &&
               "a window's messages run on the thread that created it");
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        // Only a timer that is still set may run: a killed timer stays quiet, a forged lParam never runs.
        if (window->threadId != CurrentThreadId() ||
            !window->input->HasTimer(lpMsg->hwnd, lpMsg->wParam, proc))
            return 0;
        // dwTime is the tick count at dispatch, cut to 32 bits.
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, static_cast<DWORD>(GetTickCount64()));
        return 0;
    }
    // Covers every other message, and WM_TIMER with lParam 0; returns 0 when the window has gone.
    return CallWindowIfExists(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
