#include "core/util/resource_hook.h"

#include <atomic>

#include "platform/user/window.h"

namespace {

std::atomic<HHOOK> g_hook{nullptr};

}  // namespace

LRESULT CALLBACK ResourceHookProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* record = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION && record && IsWindow(record->hwnd)) {
        // The window may go before the post lands; it is then lost, as the window is.
        (void)PostMessageW(record->hwnd, kResourceHookMessage, wParam, lParam);
    }
    return CallNextHookEx(g_hook.load(), code, wParam, lParam);
}

void SetResourceHook(HHOOK hook) {
    g_hook.store(hook);
}

HHOOK GetResourceHook() {
    return g_hook.load();
}

void RemoveResourceHook() {
    if (HHOOK hook = g_hook.exchange(nullptr)) (void)UnhookWindowsHookEx(hook);  // one already gone: nothing
}
