/*
 * Counting semaphores built on a mutex and a condition variable. TSemaphoreObject keeps the count
 * under its lock. The free functions check handles and arguments, trace the call in the Semaphore
 * zone, and pass the work to Take, Add or the message-pumping wait. Takes and signals meet only
 * under that one lock, so each count added is taken once.
 */
#include "Os/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Os/debug.h"
#include "Os/posix/thread.h"
#include "platform/kernel/clock.h"
#include "platform/user/message_wait.h"

// The count stays within 0..maximum: TSemaphore_New checks the starting values, and Add refuses
// any addition that would pass the maximum.
struct TSemaphoreObject final : vexa::user::LockedWaitObject {
    TSemaphoreObject(LONG initial, LONG maximum) : count(initial), maximum(maximum) {}

    // Overrides the base's non-blocking take: it takes a count only when one is there.
    bool TryTake() override {
        std::lock_guard lock(m_mutex);
        if (count == 0) return false;
        --count;
        return true;
    }

    bool Take(DWORD nTimeout) {
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return count > 0; };
        // With a finite time-out, wait_for with the predicate returns false only when the count is
        // still 0 at the time-out. With 0 ms it just checks the count once.
        if (nTimeout == INFINITE) {
            available.wait(lock, ready);
        } else if (!available.wait_for(lock, std::chrono::milliseconds(nTimeout), ready)) {
            return false;
        }
        --count;
        return true;
    }

    bool Add(LONG n) {
        // Everything happens under the lock: a waiter that takes the count may delete the semaphore at once.
        std::lock_guard lock(m_mutex);
        // The test is written as maximum - count so the sum is never formed. With maximum
        // 0x7FFFFFFF, count 5 and n 0x7FFFFFFF, count + n would overflow, while n > 0x7FFFFFFA
        // simply refuses.
        if (n > maximum - count) return false;
        count += n;
        NotifyWakeSignals();
        // One count can satisfy only one waiter. For more counts, every waiter wakes and re-checks
        // the count under the lock, and any that find none go back to waiting.
        if (n == 1) {
            available.notify_one();
        } else {
            available.notify_all();
        }
        return true;
    }

private:
    std::condition_variable available;
    LONG count;
    const LONG maximum;
};

namespace {

constexpr DWORD kWaitFailed = 0xFFFFFFFF;
constexpr DWORD kErrorInvalidHandle = 6;

void TraceCall(const WCHAR* callFormat, const WCHAR* argumentFormat, TSemaphore h, LONG argument,
               const TCallSite& site) {
    // The argument line is printed whenever the zone is on; the call-site line is printed only
    // when the site has text.
    if (!Debug_ZoneOn(DebugZone_Semaphore)) return;
    if (site.m_szText)
        Debug_Print(callFormat, reinterpret_cast<uintptr_t>(h), TThread_GetCurrentId(),
                    TThread_GetCurrentName(), site.m_szText, site.m_szFile, site.m_nLine);
    Debug_Print(argumentFormat, argument);
}

bool PlainWait(TSemaphore h, DWORD nTimeout, const WCHAR* failureFormat) {
    // A null handle prints the failure line without any zone check, so it is traced whatever the
    // zone.
    if (!h) {
        Debug_Print(failureFormat, kWaitFailed, kErrorInvalidHandle);
        return false;
    }
    return h->Take(nTimeout);
}

}  // namespace

TSemaphore TSemaphore_New(LONG nInitialCount, LONG nMaximumCount) {
    // For example, (2, 1) and (0, 0) give null, and (0, 1) gives an empty binary semaphore.
    if (nMaximumCount < 1 || nInitialCount < 0 || nInitialCount > nMaximumCount) return nullptr;
    return new TSemaphoreObject(nInitialCount, nMaximumCount);
}

void TSemaphore_Delete(TSemaphore hSemaphore) {
    delete hSemaphore;
}

bool TSemaphore_Wait(TSemaphore hSemaphore, DWORD nTimeout, const TCallSite& site) {
    TraceCall(u"TSemaphore_Wait:   h(%x), thread(%x, %s), %s, file %s, line %d\n",
              u"TSemaphore_Wait: nTimeout(%d)\n", hSemaphore, static_cast<LONG>(nTimeout), site);
    return PlainWait(hSemaphore, nTimeout, u"TSemaphore_Wait: Return Code (%x) Last Error (%x)\n");
}

bool TSemaphore_WaitAlterable(TSemaphore hSemaphore, DWORD nTimeout, const TCallSite& site) {
    TraceCall(u"TSemaphore_WaitAlterable:   h(%x), thread(%x, %s), %s, file %s, line %d\n",
              u"TSemaphore_WaitAlterable: nTimeout(%d)\n", hSemaphore, static_cast<LONG>(nTimeout), site);
    return PlainWait(hSemaphore, nTimeout, u"TSemaphore_WaitAlterable: Return Code (%x) Last Error (%x)\n");
}

bool TSemaphore_WaitAlterableWithPump(TSemaphore hSemaphore, DWORD nTimeout, const TCallSite& site) {
    TraceCall(u"TSemaphore_WaitAlterableWithPump:   h(%x), thread(%x, %s), %s, file %s, line %d\n",
              u"TSemaphore_WaitAlterableWithPump: nTimeout(%d)\n", hSemaphore, static_cast<LONG>(nTimeout),
              site);
    // The deadline is fixed once at the call, and only the semaphore's own outcome counts as
    // success. A null handle fails here with no failure line.
    if (!hSemaphore) return false;
    return vexa::user::WaitWithPump(hSemaphore, vexa::kernel::DeadlineAfter(nTimeout)) ==
           vexa::user::WaitOutcome::kObject;
}

bool TSemaphore_Signal(TSemaphore hSemaphore, LONG nSignalCount, const TCallSite& site) {
    TraceCall(u"TSemaphore_Signal: h(%x), thread(%x, %s), %s, file %s, line %d\n",
              u"TSemaphore_Signal: nSignalCount(%d)\n", hSemaphore, nSignalCount, site);
    // Counts below 1 are refused here, so Add only ever sees n >= 1.
    if (!hSemaphore || nSignalCount < 1) return false;
    return hSemaphore->Add(nSignalCount);
}
