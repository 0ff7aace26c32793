/*
 * Owns one OS mutex for its lifetime; each call checks it first, so when creation failed every
 * lock returns false and Unlock does nothing.
 */
#include "appconn/target_guard.h"

TTargetGuard::TTargetGuard() : mutex(TMutex_New()) {}

TTargetGuard::~TTargetGuard() {
    TMutex_Delete(mutex);
    mutex = nullptr;
}

bool TTargetGuard::Lock() {
    return mutex && TMutex_Wait(mutex, kLockTimeoutMs);
}

bool TTargetGuard::LockWithoutLimit() {
    return mutex && TMutex_Wait(mutex, INFINITE);
}

void TTargetGuard::Unlock() {
    if (mutex) TMutex_Release(mutex);
}
