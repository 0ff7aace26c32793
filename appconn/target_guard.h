// TTargetGuard: the lock of a remote-interface forwarder. Every call through a forwarder holds it for the
// whole call on the target, so the target can be changed or removed only between calls.
//
// Contract:
// - Lock: waits for the mutex at most kLockTimeoutMs; true when the calling thread holds it (it may take
//   it again: the mutex is re-entrant). False on time-out or without a mutex.
// - LockWithoutLimit: waits as long as it takes; false only without a mutex. For re-targeting before a
//   transport is deleted, which must never happen under a running call.
// - Unlock: REQUIRES the calling thread holds the lock.
// - Any thread.
#pragma once

#include <cstdint>

#include "Os/mutex.h"

class TTargetGuard {
public:
    static constexpr uint32_t kLockTimeoutMs = 1000;

    TTargetGuard();
    TTargetGuard(const TTargetGuard&) = delete;
    TTargetGuard& operator=(const TTargetGuard&) = delete;
    // REQUIRES: no thread holds or waits for the lock.
    virtual ~TTargetGuard();

    // Whether the forwarder has a target now (read without the lock).
    virtual bool HasTarget() const = 0;
    [[nodiscard]] virtual bool Lock();
    virtual void Unlock();

protected:
    [[nodiscard]] bool LockWithoutLimit();

private:
    TMutex mutex;
};
