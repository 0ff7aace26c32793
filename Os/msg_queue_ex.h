// The bounded message queue of an active object: a ring of owned messages under one lock, with condition
// variables for "an entry is queued" and "a slot is free", so its counts cannot drift apart.
//
// Contract:
// - TMsgQueueEx<N>(call-back) / TMsgQueueExCore(N, call-back): an empty queue of N slots (N >= 1). The
//   call-back (may be null) receives every message the queue discards unrun; it deletes the message and
//   clears the slot (a null call-back: the queue deletes it).
// - Send(message, time-out ms): queues the message, waiting up to the time-out (INFINITE: no limit, 0: only
//   a slot that is free now) for room. True: the queue took it (message is null afterwards). False: no room;
//   the message stays with the caller. Nothing queued is ever dropped or overwritten.
// - Receive(message, time-out ms): takes the oldest message, waiting up to the time-out for one. False when
//   none came in time, or when Wake was called meanwhile (a waiting receiver returns at once; a Wake with
//   no receiver waiting makes the next Receive return at once, with a message when one is queued).
// - Flush: discards every message queued at that moment through the call-back, on the calling thread and
//   outside the lock; returns how many. Later messages are untouched.
// - GetCount: the number of messages queued. The destructor deletes what is still queued.
// - Any thread may call any operation; Receive is meant for one consumer (the object's thread).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Os/active_object_message.h"
#include "platform/base/types.h"

class TMsgQueueExCallback {
public:
    virtual void OnDiscardMessage(std::unique_ptr<TActiveObjectMessage>& slot) = 0;

protected:
    ~TMsgQueueExCallback() = default;
};

class TMsgQueueExCore {
public:
    TMsgQueueExCore(size_t nCapacity, TMsgQueueExCallback* pCallback);
    ~TMsgQueueExCore();
    TMsgQueueExCore(const TMsgQueueExCore&) = delete;
    TMsgQueueExCore& operator=(const TMsgQueueExCore&) = delete;

    [[nodiscard]] bool Send(std::unique_ptr<TActiveObjectMessage>& message, DWORD nTimeout);
    [[nodiscard]] bool Receive(std::unique_ptr<TActiveObjectMessage>& message, DWORD nTimeout);
    void Wake();
    size_t Flush();
    bool GetCount(DWORD& count) const;
    size_t Capacity() const { return m_apSlots.size(); }

private:
    std::unique_ptr<TActiveObjectMessage> PopFrontLocked();

    mutable std::mutex m_Mutex;
    std::condition_variable m_ItemQueued;
    std::condition_variable m_SlotFreed;
    std::vector<std::unique_ptr<TActiveObjectMessage>> m_apSlots;
    size_t m_nCount = 0;
    size_t m_nIn = 0;   // next slot to fill
    size_t m_nOut = 0;  // oldest entry
    bool m_bWake = false;
    TMsgQueueExCallback* const m_pCallback;
};

template <size_t N>
class TMsgQueueEx : public TMsgQueueExCore {
    static_assert(N >= 1, "a queue holds at least one message");

public:
    explicit TMsgQueueEx(TMsgQueueExCallback* pCallback) : TMsgQueueExCore(N, pCallback) {}
};
