// Turns SIGINT, SIGTERM and an optional run time into one message posted to the host's thread.
//
// Contract:
// - BlockStopSignals: blocks SIGINT and SIGTERM in the calling thread and the threads it starts later.
//   Call it first in main, before any thread exists, so only the watcher receives them.
// - TStopWatch(threadId, message, runSeconds): a thread that waits for SIGINT or SIGTERM, or for the run
//   time to pass, and then posts `message` (wParam = the signal number, 0 for the run time) to the thread's
//   queue, once. The destructor ends the watcher whether or not it fired.
// - Fired(): the wParam of that message once the watcher has fired, none before; any thread. For a loop
//   whose nested waits may have dispatched the message to nowhere.
#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include "platform/base/types.h"

namespace host {

void BlockStopSignals();

class TStopWatch {
public:
    TStopWatch(DWORD threadId, UINT message, std::optional<unsigned> runSeconds);
    ~TStopWatch();
    TStopWatch(const TStopWatch&) = delete;
    TStopWatch& operator=(const TStopWatch&) = delete;

    std::optional<WPARAM> Fired() const;

private:
    void Run(DWORD threadId, UINT message, std::optional<unsigned> runSeconds);

    std::atomic<bool> m_ending{false};
    std::atomic<int> m_fired{-1};  // the signal, 0 for the run time; -1 until it fires
    std::thread m_thread;
};

}  // namespace host
