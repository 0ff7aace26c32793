/*
 * Runs a watcher thread that waits in 100 ms slices for SIGINT or SIGTERM until an optional
 * deadline, then records what ended the wait in m_fired and posts it to the host thread. The
 * destructor sets m_ending and joins, and every loop in the watcher checks that flag.
 * BlockStopSignals must run before any other thread starts, so the signals stay pending for
 * sigtimedwait instead of reaching some other thread.
 */
#include "tools/host/stop_watch.h"

#include <signal.h>
#include <time.h>

#include <chrono>

#include "platform/user/message.h"

namespace host {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TStopWatch::TStopWatch(DWORD threadId, UINT message, std::optional<unsigned> runSeconds)
    : m_thread([this, threadId, message, runSeconds] { Run(threadId, message, runSeconds); }) {}

TStopWatch::~TStopWatch() {
    m_ending = true;
    m_thread.join();
}

std::optional<WPARAM> TStopWatch::Fired() const {
    const int signal = m_fired;
    if (signal < 0) return std::nullopt;
    return static_cast<WPARAM>(signal);
}

void TStopWatch::Run(DWORD threadId, UINT message, std::optional<unsigned> runSeconds) {
    using Clock = std::chrono::steady_clock;
    const sigset_t set = StopSignals();
    // With no run time the deadline is the clock's maximum, so only a signal or the destructor
    // ends the wait.
    const auto deadline =
        runSeconds ? Clock::now() + std::chrono::seconds(*runSeconds) : Clock::time_point::max();
    int signal = 0;
    // Short waits, so the destructor never waits long for the watcher to notice it.
    while (!m_ending && Clock::now() < deadline) {
        const timespec slice{0, 100 * 1000 * 1000};
        const int got = sigtimedwait(&set, nullptr, &slice);
        if (got > 0) {
            signal = got;
            break;
        }
    }
    // Once the destructor has begun, nothing is recorded or posted.
    if (m_ending) return;
    m_fired = signal;
    // signal is still 0 when the deadline ended the wait. The post is retried every 100 ms until
    // it succeeds or the destructor begins.
    while (!m_ending && !PostThreadMessageW(threadId, message, static_cast<WPARAM>(signal), 0)) {
        const timespec pause{0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace host
