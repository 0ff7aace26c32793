// The window-pumping active object: the thread-based active object (Os/active_object_imp.h) whose thread
// also dispatches the window messages of its own thread, so that windows and window timers made on that
// thread work while it serves its queue.
//
// Contract (beyond Os/active_object_imp.h):
// - TPumpActiveObjectImp(pump): queue and timer manager of 500. Each turn of its thread does one thing: a
//   due timer event first, else one waiting window message of the thread (any window, dispatched without
//   translation; a quit message is dispatched like any other and does not end the loop), else one queued
//   message, waited for at most 40 ms (less when a timer event is due sooner). So window messages and
//   timers are handled between queued messages, never during one.
// - TPumpActiveObject: the same with pump set: callers that flush, stop or call it synchronously keep
//   dispatching their own thread's window messages while they wait. Its Stop waits for the thread's end
//   the same way; a quit message retrieved meanwhile ends the wait early (it is posted again for the
//   caller's own loop) and Stop returns false, keeping the handle for a later Stop.
// - TPumpActiveObject's destructor stops the thread (without limit) the same way.
// - RunOneTurn (the object's thread): one such turn; a thread body of an owner's own calls it in its loop.
#pragma once

#include "Os/active_object_imp.h"

class TPumpActiveObjectImp : public TActiveObjectImp<500> {
public:
    explicit TPumpActiveObjectImp(bool bPump) : TActiveObjectImp<500>(bPump) {}

protected:
    void ThreadLoop() override;
    void RunOneTurn();
};

class TPumpActiveObject : public TPumpActiveObjectImp {
public:
    TPumpActiveObject() : TPumpActiveObjectImp(true) {}
    ~TPumpActiveObject() override;

    [[nodiscard]] bool Stop(bool bFlush, DWORD nTimeout) override;
};
