/*
 * Keeps every installed hook in one process-wide list behind a single mutex, newest at the front,
 * so each kind's chain is its hooks read front to back. Installing prepends under a new handle,
 * removing erases by handle, and passing a call on finds the hook, scans forward for the next one
 * of the same kind, and calls it after the lock is released.
 */
#include "platform/user/window_hook.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

struct Hook {
    uintptr_t handle;
    int kind;
    HOOKPROC procedure;
};

struct Chains {
    std::mutex lock;
    std::vector<Hook> hooks;  // newest first; a kind's chain is its hooks in this order
    // Only counts up from 1, so no handle is null and none is given twice.
    uintptr_t nextHandle = 1;
};

// Never destroyed: a hook may be removed while the process ends.
Chains& TheChains() {
    static Chains& chains = *new Chains;
    return chains;
}

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD) {
    if (!lpfn) return nullptr;
    Chains& chains = TheChains();
    std::lock_guard hold(chains.lock);
    const uintptr_t handle = chains.nextHandle++;
    chains.hooks.insert(chains.hooks.begin(), Hook{handle, idHook, lpfn});
    return reinterpret_cast<HHOOK>(handle);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    Chains& chains = TheChains();
    std::lock_guard hold(chains.lock);
    const auto found = std::find_if(chains.hooks.begin(), chains.hooks.end(), [&](const Hook& hook) {
        return hook.handle == reinterpret_cast<uintptr_t>(hhk);
    });
    if (found == chains.hooks.end()) return FALSE;
    chains.hooks.erase(found);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
    HOOKPROC next = nullptr;
    {
        Chains& chains = TheChains();
        std::lock_guard hold(chains.lock);
        auto at = std::find_if(chains.hooks.begin(), chains.hooks.end(), [&](const Hook& hook) {
            return hook.handle == reinterpret_cast<uintptr_t>(hhk);
        });
        if (at == chains.hooks.end()) return 0;
        const int kind = at->kind;
        // Scanning from just past the hook skips other kinds lying between; with [outer(7),
        // other(8), inner(7)], outer's next is inner.
        at = std::find_if(at + 1, chains.hooks.end(), [&](const Hook& hook) { return hook.kind == kind; });
        if (at == chains.hooks.end()) return 0;
        // Only the pointer leaves the lock, so the call below runs unlocked.
        next = at->procedure;
    }
    return next(nCode, wParam, lParam);
}
