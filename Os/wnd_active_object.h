// The window-bound active object: the active-object interface without a thread of its own. Its requests
// are window messages to a hidden window made on the thread that calls Create, and they run on that thread
// whenever it dispatches its messages; its timers are window timers of that window.
//
// Contract (beyond Os/active_object_base.h):
// - Create(name) (= Start): registers the class "CWndActiveObjImp::MainWindowClass" once per process and
//   makes the hidden window on the calling thread, which becomes the object's thread; true when running
//   afterwards (false when the window cannot be made). The name is not used. A Create after Stop makes a
//   new window.
// - IsRunning: the window exists and the running flag is set (any thread).
// - Post(message, time-out not used) (any thread): when running, the request is counted as pending, then
//   posted; true when the post succeeded. Refused: deleted, false.
// - Send(message) (any thread): when running, the request runs on the object's thread (at once when called
//   there; otherwise once that thread retrieves messages, the caller waiting meanwhile). True when it ran;
//   otherwise it is deleted unrun, false. Sent requests are never counted as pending.
// - GetQueueCount: 0; Flush, EnterRendezvous, LeaveRendezvous: false (no queue of its own, no rendezvous).
//   GetPendingCount: posted requests not yet run.
// - SetTimer / ResetTimer(event): a window timer with the event's address as id and its period; it fires
//   the event on the object's thread and re-arms itself by the event's repeat count (-1 for ever, N: N more
//   times). CancelTimer kills it; a cancel from inside the event's own callback holds. From another thread
//   these calls run on the object's thread through Send (waiting for it to retrieve messages).
// - Stop(flush and time-out not used): REQUIRES the object's thread (asserted; false elsewhere). Clears the
//   running flag (posts are refused from then on), dispatches the thread's messages until no posted request
//   is pending, then destroys the window. True when no request was left pending. A quit message ends the
//   draining early; it is posted again for the thread's own loop. Requests left queued for the destroyed
//   window are deleted unrun.
// - The destructor stops a running object; REQUIRES it runs on the object's thread then.
#pragma once

#include <atomic>
#include <memory>

#include "Os/active_object_base.h"
#include "Os/thread_affinity.h"
#include "platform/user/window.h"

class CWndActiveObjImp : public TActiveObjectBase {
public:
    // The request message: first parameter the message, second the object for a posted request (null for
    // a sent one).
    static constexpr UINT kRequestMessage = 0x401;

    CWndActiveObjImp() = default;
    virtual ~CWndActiveObjImp();
    CWndActiveObjImp(const CWndActiveObjImp&) = delete;
    CWndActiveObjImp& operator=(const CWndActiveObjImp&) = delete;

    [[nodiscard]] bool Create(const WCHAR* szName);
    [[nodiscard]] bool Start(const WCHAR* szName) override { return Create(szName); }
    bool IsRunning() const override;
    [[nodiscard]] bool Stop(bool bFlush, DWORD nTimeout) override;
    bool GetQueueCount(DWORD& count) override;
    bool Flush(DWORD nTimeout) override;
    [[nodiscard]] bool Post(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout) override;
    [[nodiscard]] bool Send(std::unique_ptr<TActiveObjectMessage> message) override;
    bool SetTimer(TTimerEvent* event) override;
    bool CancelTimer(TTimerEvent* event) override;
    bool ResetTimer(TTimerEvent* event) override;
    [[nodiscard]] bool EnterRendezvous(DWORD nTimeout) override;
    bool LeaveRendezvous() override;

    LONG GetPendingCount() const { return m_nPending.load(); }
    HWND GetWindow() const { return m_hWnd.load(); }

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static void CALLBACK TimerProc(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);

    bool IsOwnThread() const;
    // The timer calls, on the object's thread.
    void ArmHere(TTimerEvent* event, bool* pResult);
    void CancelHere(TTimerEvent* event, bool* pResult);
    bool OnOwnThread(void (CWndActiveObjImp::*pfnCall)(TTimerEvent*, bool*), TTimerEvent* event);
    void DiscardUndelivered(HWND hWnd);

    std::atomic<LONG> m_nPending{0};
    std::atomic<bool> m_bRunning{true};
    std::atomic<HWND> m_hWnd{nullptr};
    TThreadAffinity m_Thread;  // the thread of the window
    // The event whose callback runs now, and whether that callback cancelled it (object's thread only).
    TTimerEvent* m_pFiring = nullptr;
    bool m_bFiringCancelled = false;
};
