// Waiting for an object or for the calling thread's input, and the wait that keeps dispatching messages
// meanwhile. The objects are the thread layer's own (semaphores, threads); they take part by implementing
// WaitObject.
//
// Contract:
// - MsgWaitForObject (the calling thread's queue): returns kObject once the object has been taken,
//   kInput as soon as the calling thread has any pending input (a sent or posted message, a quit, a due
//   window timer; input already waiting counts, not only new input), kTimeout when the deadline passes
//   first. The object is tried first. A null object waits for input only.
// - WaitWithPump: waits for the object while retrieving and dispatching the calling thread's messages.
//   kObject when taken; kTimeout at the deadline (however many messages keep arriving: the deadline is
//   absolute); kQuit when a quit message is retrieved, which is posted again for the thread's outer loop.
// - Deadlines are absolute times of GetTickCount64 (platform/kernel/clock.h); kNoDeadline waits without
//   limit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/clock.h"

namespace vexa::user {

// Notified by a WaitObject whenever it may have become available.
class WakeSignal {
public:
    virtual void Notify() = 0;

protected:
    ~WakeSignal() = default;
};

class WaitObject {
public:
    // Takes the object when it is available (a semaphore count, an ended thread); never blocks.
    virtual bool TryTake() = 0;
    // The object calls Notify on every registered signal when it may have become available, until the
    // signal is removed. A signal may be added more than once and is then removed once per add.
    virtual void AddWakeSignal(WakeSignal& signal) = 0;
    virtual void RemoveWakeSignal(WakeSignal& signal) = 0;

protected:
    ~WaitObject() = default;
};

// A WaitObject whose state is guarded by one mutex, which also guards the registered signals. The derived
// object guards its own state with m_mutex and calls NotifyWakeSignals, holding it, whenever it may have
// become available.
class LockedWaitObject : public WaitObject {
public:
    void AddWakeSignal(WakeSignal& signal) final {
        std::lock_guard lock(m_mutex);
        m_signals.push_back(&signal);
    }
    void RemoveWakeSignal(WakeSignal& signal) final {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_signals.begin(), m_signals.end(), &signal);
        if (it != m_signals.end()) m_signals.erase(it);
    }

protected:
    ~LockedWaitObject() = default;

    // REQUIRES: m_mutex held.
    void NotifyWakeSignals() {
        for (WakeSignal* signal : m_signals) signal->Notify();
    }
    // REQUIRES: m_mutex held.
    size_t WakeSignalCount() const { return m_signals.size(); }

    std::mutex m_mutex;

private:
    std::vector<WakeSignal*> m_signals;
};

enum class WaitOutcome { kObject, kInput, kTimeout, kQuit };

[[nodiscard]] WaitOutcome MsgWaitForObject(WaitObject* object, uint64_t deadline);
[[nodiscard]] WaitOutcome WaitWithPump(WaitObject* object, uint64_t deadline);

}  // namespace vexa::user
