// TReadWatchdog: the watchdog of the connection tester's blocking reads. Its thread
// ("TConnectionTester_Timer") closes the channel a read waits on when the read runs over its time; the read
// then fails, so no read of the tester waits longer than it was given.
//
// Contract:
// - Arm(channel, time-out ms): watches one read on the channel, due the time-out from now on the tick clock
//   (GetTickCount64); kNoTimeout arms nothing. FALSE, arming nothing, once Shut was called: the caller must
//   not start its read then.
// - Disarm(): ends the watch; true when it fired (the channel was closed), false when the read ended in
//   time. Once Disarm answered false, this watch closes nothing.
// - Shut(): fires the armed watch at once (closing its channel) and refuses every later Arm. For the
//   owner's destruction, so a read in progress ends at once.
// - One read is watched at a time, from one thread (the tester's). The watchdog thread looks at the clock
//   at least every 50 ms while a watch is armed, so a test that moves a fake tick count is noticed.
// - Closing runs on the watchdog thread (TChannel::Close from another thread ends a blocked call).
// - Destruction ends the thread; a watch still armed is dropped without closing.
#pragma once

#include <condition_variable>
#include <mutex>

#include "Os/posix/thread.h"
#include "net/channels/channel.h"
#include "platform/base/types.h"

class TReadWatchdog {
public:
    static constexpr DWORD kNoTimeout = 0xFFFFFFFF;
    static constexpr DWORD kPollMs = 50;

    TReadWatchdog();
    ~TReadWatchdog();
    TReadWatchdog(const TReadWatchdog&) = delete;
    TReadWatchdog& operator=(const TReadWatchdog&) = delete;

    [[nodiscard]] bool Arm(TChannel* channel, DWORD timeoutMs);
    bool Disarm();
    void Shut();

    // For tests: whether a read is watched now, and how many watches were armed so far.
    bool IsArmed() const;
    DWORD GetArmCount() const;

private:
    static void ThreadEntry(void* self);
    void Run();
    void FireLocked();

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    TChannel* m_pChannel = nullptr;  // the watched channel while armed
    ULONGLONG m_ullDue = 0;
    bool m_bFired = false;
    bool m_bShut = false;
    bool m_bRunning = true;
    DWORD m_dwArmCount = 0;
    TThread m_hThread;
};
