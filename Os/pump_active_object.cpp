#include "Os/pump_active_object.h"

#include "platform/user/message.h"

namespace {

constexpr INT kQueuePollMs = 40;

}  // namespace

void TPumpActiveObjectImp::ThreadLoop() {
    while (KeepRunning()) RunOneTurn();
}

void TPumpActiveObjectImp::RunOneTurn() {
    const INT wait = m_Timers.ComputeWait();
    if (wait == 0) {
        m_Timers.Run();
        return;
    }
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        return;
    }
    // A turn without a message is an idle turn, not a failure.
    (void)RunOneMessage(static_cast<DWORD>(wait < 0 || wait > kQueuePollMs ? kQueuePollMs : wait));
}

TPumpActiveObject::~TPumpActiveObject() {
    // A quit that cuts the pumping wait short leaves the thread to the base destructor's plain wait.
    (void)Stop(false, INFINITE);
}

bool TPumpActiveObject::Stop(bool bFlush, DWORD nTimeout) {
    return StopAndJoin(bFlush, nTimeout, true);
}
