/*
 * Builds a re-entrant mutex from a std::mutex that guards owner and depth, plus a condition
 * variable that wakes waiters once the owner is cleared. TMutex_Wait either counts one more take
 * for the current owner, or sleeps until no thread owns the mutex and then claims it with depth 1.
 * TMutex_Release counts down and clears the owner at zero. Refusals are traced through Refused and
 * return false.
 */
#include "Os/mutex.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Os/debug.h"

struct TMutexObject {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;  // default-constructed: nobody holds it
    // Successful waits by the owner not yet released; meaningful only while owner is set.
    DWORD depth = 0;
};

namespace {

constexpr DWORD kWaitTimeout = 0x102;
constexpr DWORD kWaitFailed = 0xFFFFFFFF;
constexpr DWORD kErrorInvalidHandle = 6;

bool Refused(DWORD returnCode, DWORD lastError) {
    Debug_Print(u"TMutex_Wait: Return Code (%x) Last Error (%x)\n", returnCode, lastError);
    return false;
}

}  // namespace

TMutex TMutex_New() {
    return new TMutexObject;
}

void TMutex_Delete(TMutex hMutex) {
    delete hMutex;
}

bool TMutex_Wait(TMutex hMutex, DWORD nTimeout) {
    if (!hMutex) return Refused(kWaitFailed, kErrorInvalidHandle);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(hMutex->mutex);
    if (hMutex->owner == self) {
        ++hMutex->depth;
        return true;
    }
    // wait_for checks this predicate before sleeping, so a time-out of 0 succeeds on a free mutex
    // and fails at once on a held one.
    auto free = [hMutex] { return hMutex->owner == std::thread::id(); };
    if (nTimeout == INFINITE) {
        hMutex->released.wait(lock, free);
    } else if (!hMutex->released.wait_for(lock, std::chrono::milliseconds(nTimeout), free)) {
        lock.unlock();
        return Refused(kWaitTimeout, 0);
    }
    hMutex->owner = self;
    hMutex->depth = 1;
    return true;
}

void TMutex_Release(TMutex hMutex) {
    if (!hMutex) return;
    // Notified under the lock: the next holder may delete the mutex as soon as it has it.
    std::lock_guard lock(hMutex->mutex);
    const bool held = hMutex->owner == std::this_thread::get_id();
    ASSERT(held);  // TMutex_Release by a thread that does not hold the mutex
    if (!held || --hMutex->depth > 0) return;
    hMutex->owner = std::thread::id();
    hMutex->released.notify_one();
}
