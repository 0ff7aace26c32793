/*
 * Schedules each retry on a timer thread of its own. Failed cancels and joins any pending thread,
 * then starts one that waits periodMs on m_cancelled and posts the message unless Cancel set
 * m_cancel first. Cancel joins, so at most one timer thread exists.
 */
#include "tools/host/replicator_retry.h"

#include <chrono>

#include "platform/user/message.h"

namespace host {

TReplicatorRetry::TReplicatorRetry(DWORD threadId, UINT message, unsigned periodMs, unsigned mostTries)
    : m_threadId(threadId), m_message(message), m_periodMs(periodMs), m_mostTries(mostTries) {}

TReplicatorRetry::~TReplicatorRetry() {
    Cancel();
}

unsigned TReplicatorRetry::Failed() {
    Cancel();
    if (m_tries >= m_mostTries) return 0;
    ++m_tries;
    // Cleared only after Cancel has joined the old thread.
    m_cancel = false;
    m_timer = std::thread([this] {
        std::unique_lock hold(m_lock);
        if (m_cancelled.wait_for(hold, std::chrono::milliseconds(m_periodMs), [this] { return m_cancel; }))
            return;
        (void)PostThreadMessageW(m_threadId, m_message, 0, 0);  // a thread that is gone needs no retry
    });
    return m_tries;
}

void TReplicatorRetry::Succeeded() {
    Cancel();
    m_tries = 0;
}

void TReplicatorRetry::Cancel() {
    if (!m_timer.joinable()) return;
    {
        std::lock_guard hold(m_lock);
        m_cancel = true;
    }
    m_cancelled.notify_all();
    m_timer.join();
}

}  // namespace host
