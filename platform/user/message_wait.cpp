/*
 * Both waits run on the calling thread's ThreadInput with a filter that accepts everything.
 * WaitWithPump waits again after each input wake, taking and dispatching one message each time,
 * until the object, the deadline or a quit ends it.
 */
#include "platform/user/message_wait.h"

#include "platform/user/thread_input.h"

namespace vexa::user {

WaitOutcome MsgWaitForObject(WaitObject* object, uint64_t deadline) {
    return CurrentThreadInput()->Wait(object, deadline, MessageFilter{});
}

WaitOutcome WaitWithPump(WaitObject* object, uint64_t deadline) {
    auto input = CurrentThreadInput();
    for (;;) {
        const WaitOutcome outcome = input->Wait(object, deadline, MessageFilter{});
        if (outcome != WaitOutcome::kInput) return outcome;
        MSG msg;
        // Retrieve runs sent messages itself and may then find nothing posted; waiting again keeps
        // the same absolute deadline.
        if (!input->Retrieve(&msg, MessageFilter{}, true)) continue;
        if (msg.message == WM_QUIT) {
            input->PostQuit(static_cast<int>(msg.wParam));
            return WaitOutcome::kQuit;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace vexa::user
