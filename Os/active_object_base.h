// The interface of every active object of the object layer: the thread-based template
// (Os/active_object_imp.h), its window-pumping form (Os/pump_active_object.h) and the window-bound object
// (Os/wnd_active_object.h).
//
// Contract (what every implementation keeps; each header adds its own details):
// - Start(name): starts the object's thread (or window). Stop(flush, time-out ms): stops it, first
//   discarding the queued messages unrun when flush is set; true only when the object's thread has ended
//   (or there is none).
// - Post(message, time-out ms): hands the message over; it runs later on the object's thread and is deleted
//   there. Refused (full within the time-out, not running...): the message is deleted and the result false.
// - Send(message): runs the message while the object's thread is held between two messages, then deletes
//   it; true when it ran. Refused: deleted unrun, false.
// - SetTimer / CancelTimer / ResetTimer(event): arm, disarm, re-arm a timer event (not owned: the caller
//   keeps it alive while it is armed). EnterRendezvous / LeaveRendezvous: hold the object's thread around
//   the caller's own code.
// - Not deleted through this interface (protected destructor): the owner deletes the concrete object.
#pragma once

#include <memory>

#include "Os/active_object_message.h"
#include "Os/timer_event.h"
#include "platform/base/types.h"

class TActiveObjectBase {
public:
    [[nodiscard]] virtual bool Start(const WCHAR* szThreadName) = 0;
    virtual bool IsRunning() const = 0;
    [[nodiscard]] virtual bool Stop(bool bFlush, DWORD nTimeout) = 0;
    virtual bool GetQueueCount(DWORD& count) = 0;
    virtual bool Flush(DWORD nTimeout) = 0;
    [[nodiscard]] virtual bool Post(std::unique_ptr<TActiveObjectMessage> message, DWORD nTimeout) = 0;
    [[nodiscard]] virtual bool Send(std::unique_ptr<TActiveObjectMessage> message) = 0;
    virtual bool SetTimer(TTimerEvent* event) = 0;
    virtual bool CancelTimer(TTimerEvent* event) = 0;
    virtual bool ResetTimer(TTimerEvent* event) = 0;
    [[nodiscard]] virtual bool EnterRendezvous(DWORD nTimeout) = 0;
    virtual bool LeaveRendezvous() = 0;

protected:
    ~TActiveObjectBase() = default;
};
