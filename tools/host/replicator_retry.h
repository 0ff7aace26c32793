// TReplicatorRetry: what the host does when its replicator fails to start (its thread could not start, the
// class could not be made): it makes one again a period later, a bounded number of times in a row.
//
// Contract (the host's thread):
// - TReplicatorRetry(threadId, message, periodMs, mostTries): nothing scheduled.
// - Failed(): after a start that failed. Schedules `message` to be posted to the thread periodMs later and
//   answers which try that will be (1 .. mostTries); answers 0, scheduling nothing, once mostTries tries in
//   a row have failed.
// - Succeeded(): after a start that worked or was not wanted: cancels what is scheduled; the next failure
//   counts from try 1 again.
// - The destructor cancels what is scheduled and waits for the thread that would post it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/types.h"

namespace host {

class TReplicatorRetry {
public:
    TReplicatorRetry(DWORD threadId, UINT message, unsigned periodMs, unsigned mostTries);
    ~TReplicatorRetry();
    TReplicatorRetry(const TReplicatorRetry&) = delete;
    TReplicatorRetry& operator=(const TReplicatorRetry&) = delete;

    unsigned Failed();
    void Succeeded();

private:
    void Cancel();

    const DWORD m_threadId;
    const UINT m_message;
    const unsigned m_periodMs;
    const unsigned m_mostTries;
    unsigned m_tries = 0;  // failed tries in a row, after the first start
    std::mutex m_lock;
    std::condition_variable m_cancelled;
    bool m_cancel = false;  // guarded by m_lock
    std::thread m_timer;
};

}  // namespace host
