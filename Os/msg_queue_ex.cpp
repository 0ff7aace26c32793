/*
 * A bounded ring of owned messages in which one mutex guards the slots, the count and both
 * indices. Senders wait on m_SlotFreed until the count is below capacity, and receivers wait on
 * m_ItemQueued until a message is queued or m_bWake is set. Each side notifies the other only
 * after releasing the lock. Flush empties the ring under the lock but hands the messages to the
 * call-back after releasing it.
 */
#include "Os/msg_queue_ex.h"

#include <chrono>

#include "Os/debug.h"

namespace {

// Waits on the condition until ready() or the time-out; true when ready.
template <class Ready>
bool WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, DWORD nTimeout,
             Ready ready) {
    // INFINITE waits with no limit; the predicate form re-checks the condition after every wakeup,
    // so spurious wakeups never end the wait early.
    if (nTimeout == INFINITE) {
        condition.wait(lock, ready);
        return true;
    }
    return condition.wait_for(lock, std::chrono::milliseconds(nTimeout), ready);
}

}  // namespace

TMsgQueueExCore::TMsgQueueExCore(size_t nCapacity, TMsgQueueExCallback* pCallback)
    : m_apSlots(nCapacity), m_pCallback(pCallback) {
    ASSERT(nCapacity >= 1);
}

TMsgQueueExCore::~TMsgQueueExCore() = default;

bool TMsgQueueExCore::Send(std::unique_ptr<TActiveObjectMessage>& message, DWORD nTimeout) {
    std::unique_lock lock(m_Mutex);
    if (!WaitFor(m_SlotFreed, lock, nTimeout, [this] { return m_nCount < m_apSlots.size(); })) {
        // The lock is released before tracing, so printing never holds up other queue users.
        lock.unlock();
        // Whatever the zones say: refused work is worth a line.
        Debug_Print(u"TMsgQueueEx::Send: WARNING QUEUE FULL: queue (%x)\n",
                    reinterpret_cast<uintptr_t>(this));
        return false;
    }
    // The move leaves the caller's pointer null; on the failure path above, the caller's message
    // stays untouched.
    m_apSlots[m_nIn] = std::move(message);
    // Wraps the index: with capacity 4, slot 3 is followed by slot 0.
    m_nIn = (m_nIn + 1) % m_apSlots.size();
    ++m_nCount;
    lock.unlock();
    m_ItemQueued.notify_one();
    return true;
}

// Requires m_Mutex held and m_nCount > 0; the move leaves the vacated slot null.
std::unique_ptr<TActiveObjectMessage> TMsgQueueExCore::PopFrontLocked() {
    std::unique_ptr<TActiveObjectMessage> front = std::move(m_apSlots[m_nOut]);
    m_nOut = (m_nOut + 1) % m_apSlots.size();
    --m_nCount;
    return front;
}

bool TMsgQueueExCore::Receive(std::unique_ptr<TActiveObjectMessage>& message, DWORD nTimeout) {
    {
        std::unique_lock lock(m_Mutex);
        const bool ready = WaitFor(m_ItemQueued, lock, nTimeout, [this] { return m_nCount > 0 || m_bWake; });
        // The wake flag is consumed even when a message is also ready, so one Wake ends at most
        // one Receive. A Receive that finds the queue empty returns false.
        m_bWake = false;
        if (!ready || m_nCount == 0) return false;
        message = PopFrontLocked();
    }
    m_SlotFreed.notify_one();
    return true;
}

void TMsgQueueExCore::Wake() {
    {
        std::lock_guard lock(m_Mutex);
        m_bWake = true;
    }
    m_ItemQueued.notify_all();
}

size_t TMsgQueueExCore::Flush() {
    std::vector<std::unique_ptr<TActiveObjectMessage>> discarded;
    {
        std::lock_guard lock(m_Mutex);
        discarded.reserve(m_nCount);
        while (m_nCount > 0) discarded.push_back(PopFrontLocked());
    }
    // Every slot has just been freed, so all waiting senders are woken rather than one.
    m_SlotFreed.notify_all();
    // A discarded message may do work as it goes (a rendezvous wakes its caller): never under the lock.
    for (std::unique_ptr<TActiveObjectMessage>& slot : discarded) {
        if (m_pCallback) m_pCallback->OnDiscardMessage(slot);
        // Deletes the message if the call-back did not already clear the slot.
        slot.reset();
    }
    return discarded.size();
}

bool TMsgQueueExCore::GetCount(DWORD& count) const {
    std::lock_guard lock(m_Mutex);
    count = static_cast<DWORD>(m_nCount);
    return true;
}
