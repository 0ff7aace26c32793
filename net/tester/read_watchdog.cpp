/*
 * Runs one background thread that closes a watched channel once its due tick passes, so a read
 * blocked on that channel fails. Arm records the channel and the due tick and wakes the thread.
 * Run sleeps on m_Changed while nothing is armed; otherwise it sleeps until the due tick or for at
 * most kPollMs, then fires. FireLocked closes the channel and sets m_bFired, which Disarm reads
 * and clears. Every flag, count and pointer is touched only under m_Mutex.
 */
#include "net/tester/read_watchdog.h"

#include <algorithm>
#include <chrono>

#include "Os/debug.h"
#include "platform/kernel/clock.h"

TReadWatchdog::TReadWatchdog() {
    m_hThread = TThread_Create(u"TConnectionTester_Timer", &TReadWatchdog::ThreadEntry, 0, this);
    if (!TThread_IsValid(m_hThread)) Debug_Print(u"TReadWatchdog: the thread cannot be started\n");
}

TReadWatchdog::~TReadWatchdog() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bRunning = false;
        m_pChannel = nullptr;
    }
    m_Changed.notify_all();
    if (TThread_IsValid(m_hThread)) (void)TThread_Join(m_hThread, INFINITE);  // ends within one turn
}

void TReadWatchdog::ThreadEntry(void* self) {
    static_cast<TReadWatchdog*>(self)->Run();
}

bool TReadWatchdog::Arm(TChannel* channel, DWORD timeoutMs) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bShut || !TThread_IsValid(m_hThread)) return false;
    m_bFired = false;
    // kNoTimeout or a null channel still clears m_bFired, so the next Disarm answers false.
    if (timeoutMs == kNoTimeout || !channel) return true;
    m_pChannel = channel;
    // The due tick is absolute: armed at tick 1000 with 300 ms, the watch fires once the tick
    // reaches 1300.
    m_ullDue = GetTickCount64() + timeoutMs;
    ++m_dwArmCount;
    m_Changed.notify_all();
    return true;
}

bool TReadWatchdog::Disarm() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pChannel = nullptr;
    const bool fired = m_bFired;
    m_bFired = false;
    return fired;
}

void TReadWatchdog::Shut() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bShut = true;
    if (m_pChannel) FireLocked();
}

void TReadWatchdog::FireLocked() {
    // Closed under the lock, so a Disarm that answers "in time" can never be followed by this close.
    (void)m_pChannel->Close();  // the read fails either way
    m_pChannel = nullptr;
    m_bFired = true;
}

void TReadWatchdog::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_bRunning) {
        if (!m_pChannel) {
            m_Changed.wait(lock);
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= m_ullDue) {
            FireLocked();
            continue;
        }
        // The tick clock may be a test's fake that moves without a word: look again soon.
        const ULONGLONG wait = std::min<ULONGLONG>(m_ullDue - now, kPollMs);
        m_Changed.wait_for(lock, std::chrono::milliseconds(wait));
    }
}

bool TReadWatchdog::IsArmed() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pChannel != nullptr;
}

DWORD TReadWatchdog::GetArmCount() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_dwArmCount;
}
