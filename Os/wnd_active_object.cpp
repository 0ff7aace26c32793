/*
 * Runs active-object requests and timers on the thread that creates a hidden popup window, with no
 * thread of its own. Requests travel as window messages whose first parameter owns the request.
 * Timers are window timers whose id is the event's address. Post counts each posted request in
 * m_nPending before queueing it, and the window procedure uncounts it when it runs. This lets
 * Stop, on the window's thread, pump messages until the count reaches zero before destroying the
 * window. Timer calls from other threads go through Send. m_pFiring and m_bFiringCancelled let a
 * cancel made inside a callback keep TimerProc from re-arming.
 */
#include "Os/wnd_active_object.h"

#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "Os/posix/thread.h"
#include "platform/user/window_timer.h"

namespace {

ATOM WindowClass(WNDPROC proc) {
    // Initialised once per process, on the first call; later calls return that same atom,
    // including a zero one when registration failed.
    static const ATOM atom = [proc] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = proc;
        cls.lpszClassName = u"CWndActiveObjImp::MainWindowClass";
        return RegisterClassW(&cls);
    }();
    return atom;
}

}  // namespace

CWndActiveObjImp::~CWndActiveObjImp() {
    // No window means nothing to stop: never created, or already stopped.
    if (!m_hWnd.load()) return;
    ASSERT(IsOwnThread() || !IsWindow(m_hWnd.load()));
    if (IsOwnThread()) (void)Stop(false, INFINITE);  // requests it could not run are deleted either way
}

bool CWndActiveObjImp::IsOwnThread() const {
    return m_Thread.CalledOnOwner();
}

bool CWndActiveObjImp::Create(const WCHAR*) {
    const ATOM atom = WindowClass(&CWndActiveObjImp::WindowProc);
    if (!atom) return false;
    // A running object keeps its window; only after Stop does Create make a new one.
    if (IsRunning()) return true;
    HWND hWnd = CreateWindowExW(0, MAKEINTATOM(atom), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    if (!hWnd) return false;
    // TimerProc reads the object back from this slot.
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Makes the calling thread the owner that IsOwnThread, and so Stop, require.
    m_Thread.Bind();
    m_hWnd = hWnd;
    m_bRunning = true;
    return true;
}

bool CWndActiveObjImp::IsRunning() const {
    return m_bRunning.load() && IsWindow(m_hWnd.load());
}

bool CWndActiveObjImp::Stop(bool, DWORD) {
    const HWND hWnd = m_hWnd.load();
    // Without a window there is nothing to drain; the answer is true only when no posted request
    // is still counted.
    if (!hWnd) return m_nPending.load() == 0;
    ASSERT(IsOwnThread());
    if (!IsOwnThread()) return false;
    if (IsRunning()) {
        // Cleared first so that Post refuses from now on; once the posts already past their check
        // have arrived, the count can only fall.
        m_bRunning = false;
        // Each dispatched request is uncounted in WindowProc. The thread's other messages are
        // dispatched too. A refused Post's WM_NULL wakes GetMessageW when its decrement ends the
        // wait.
        while (m_nPending.load() > 0) {
            MSG msg;
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            // GetMessageW returns 0 for WM_QUIT and -1 on error.
            if (got == 0) {
                // The thread's own loop must still see the quit.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (got == -1) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Read before the window goes, because a request still counted can no longer run once its
    // window is destroyed.
    const bool drained = m_nPending.load() == 0;
    if (IsWindow(hWnd)) DestroyWindow(hWnd);
    // Cleared before discarding, so that a late Post finds no window and is refused.
    m_hWnd = nullptr;
    if (!drained) DiscardUndelivered(hWnd);
    return drained;
}

void CWndActiveObjImp::DiscardUndelivered(HWND hWnd) {
    MSG msg;
    // Only request messages are taken. Those for other windows on this thread are dispatched
    // rather than deleted.
    while (PeekMessageW(&msg, nullptr, kRequestMessage, kRequestMessage, PM_REMOVE)) {
        if (msg.hwnd != hWnd) {
            DispatchMessageW(&msg);
            continue;
        }
        delete reinterpret_cast<TActiveObjectMessage*>(msg.wParam);
        // lParam is non-null only for posted, counted requests, so a sent request leaves the count
        // alone.
        if (msg.lParam) m_nPending.fetch_sub(1);
    }
}

bool CWndActiveObjImp::GetQueueCount(DWORD& count) {
    count = 0;
    return true;
}

bool CWndActiveObjImp::Flush(DWORD) {
    return false;
}

bool CWndActiveObjImp::Post(std::unique_ptr<TActiveObjectMessage> message, DWORD) {
    if (!message) return false;
    // Counted before it is posted: a Stop that sees no pending request has none on the way.
    m_nPending.fetch_add(1);
    const HWND hWnd = m_hWnd.load();
    if (IsRunning() && PostMessageW(hWnd, kRequestMessage, reinterpret_cast<WPARAM>(message.get()),
                                    reinterpret_cast<LPARAM>(this))) {
        // The queue now owns the request; WindowProc or DiscardUndelivered deletes it.
        message.release();
        return true;
    }
    // A Stop draining on the window's thread may have seen this request counted and be waiting for it.
    if (m_nPending.fetch_sub(1) == 1 && hWnd && !m_bRunning.load()) PostMessageW(hWnd, WM_NULL, 0, 0);
    return false;
}

bool CWndActiveObjImp::Send(std::unique_ptr<TActiveObjectMessage> message) {
    if (!message || !IsRunning()) return false;
    // The window procedure deletes the request once it ran; a request that never ran is deleted here.
    if (SendMessageW(m_hWnd.load(), kRequestMessage, reinterpret_cast<WPARAM>(message.get()), 0) != 1)
        return false;
    // Reached only after the window procedure answered 1, having taken ownership. lParam 0 keeps
    // the sent request uncounted.
    message.release();
    return true;
}

LRESULT CALLBACK CWndActiveObjImp::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg != kRequestMessage) {
        DefWindowProcW(hWnd, uMsg, wParam, lParam);
        return 1;
    }
    // Owns the request from here, so it is deleted on return, after Execute.
    std::unique_ptr<TActiveObjectMessage> message(reinterpret_cast<TActiveObjectMessage*>(wParam));
    if (!message) return 1;
    // Uncounted before it runs, so during Execute GetPendingCount already excludes it.
    if (lParam) reinterpret_cast<CWndActiveObjImp*>(lParam)->m_nPending.fetch_sub(1);
    message->Execute();
    return 1;
}

void CALLBACK CWndActiveObjImp::TimerProc(HWND hWnd, UINT, UINT_PTR idEvent, DWORD) {
    auto* event = reinterpret_cast<TTimerEvent*>(idEvent);
    auto* self = reinterpret_cast<CWndActiveObjImp*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!event || !self || !IsWindow(hWnd)) return;
    // Saves the outer firing state and restores it after Fire. A timer that fires while Fire
    // itself dispatches messages then leaves the outer callback's cancel flag intact.
    TTimerEvent* const outer = self->m_pFiring;
    const bool outerCancelled = self->m_bFiringCancelled;
    self->m_pFiring = event;
    self->m_bFiringCancelled = false;
    event->Fire();
    const bool cancelled = self->m_bFiringCancelled;
    self->m_pFiring = outer;
    self->m_bFiringCancelled = outerCancelled;
    // A cancel from inside Fire, or a window destroyed there, prevents re-arming.
    if (cancelled || !IsWindow(hWnd)) return;
    const INT times = event->GetTimes();
    // -1 repeats for ever, and a positive count drops by one per firing. Times 2 gives the first
    // firing plus two more, three in all; the firing that finds 0 kills the timer.
    if (times == -1 || times > 0) {
        if (times > 0) event->SetTimes(times - 1);
        ::SetTimer(hWnd, idEvent, event->GetPeriod(), &CWndActiveObjImp::TimerProc);
    } else {
        ::KillTimer(hWnd, idEvent);
    }
}

void CWndActiveObjImp::ArmHere(TTimerEvent* event, bool* pResult) {
    *pResult = IsRunning() && ::SetTimer(m_hWnd.load(), reinterpret_cast<UINT_PTR>(event), event->GetPeriod(),
                                         &CWndActiveObjImp::TimerProc) != 0;
    // Re-arming an event from inside its own callback undoes an earlier cancel there, so TimerProc
    // keeps re-arming.
    if (*pResult && event == m_pFiring) m_bFiringCancelled = false;
}

void CWndActiveObjImp::CancelHere(TTimerEvent* event, bool* pResult) {
    *pResult = IsRunning() && ::KillTimer(m_hWnd.load(), reinterpret_cast<UINT_PTR>(event)) != 0;
    // Marked even when KillTimer failed, so TimerProc never re-arms the event whose callback asked
    // to cancel.
    if (event == m_pFiring) m_bFiringCancelled = true;
}

bool CWndActiveObjImp::OnOwnThread(void (CWndActiveObjImp::*pfnCall)(TTimerEvent*, bool*),
                                   TTimerEvent* event) {
    bool result = false;
    if (!event) return false;
    if (IsOwnThread()) {
        (this->*pfnCall)(event, &result);
        return result;
    }
    (void)Send(MakeMemberFnMessage(this, pfnCall, event, &result));  // not run: result stays false
    return result;
}

bool CWndActiveObjImp::SetTimer(TTimerEvent* event) {
    return OnOwnThread(&CWndActiveObjImp::ArmHere, event);
}

bool CWndActiveObjImp::CancelTimer(TTimerEvent* event) {
    return OnOwnThread(&CWndActiveObjImp::CancelHere, event);
}

bool CWndActiveObjImp::ResetTimer(TTimerEvent* event) {
    // Setting a timer again with the same window and id replaces it, restarting its period.
    return SetTimer(event);
}

bool CWndActiveObjImp::EnterRendezvous(DWORD) {
    return false;
}

bool CWndActiveObjImp::LeaveRendezvous() {
    return false;
}
