/*
 * Keeps process-wide tables of window classes and windows under one mutex, mapping each handle to
 * its procedure, owning thread id and that thread's queue. Posting and sending look a window up
 * and pass the message to its thread's queue under the table lock. Procedures are called with the
 * lock released, so they may call back into these functions. Creation and destruction run
 * WM_CREATE and WM_DESTROY on the calling thread, then drop the window's timers and table entry.
 */
#include "platform/user/window.h"

#include <cassert>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/user/window_table.h"

namespace vexa::user {
namespace {

struct WindowClass {
    ATOM atom;
    WNDPROC proc;
    std::u16string name;
};

struct Window {
    WindowEntry entry;
    LONG_PTR userData = 0;
    // Set once destruction starts, so a nested DestroyWindow, for example from WM_DESTROY, returns
    // FALSE instead of running twice.
    bool destroying = false;
};

struct Tables {
    std::mutex mutex;
    std::unordered_map<std::u16string, WindowClass> classes;  // by folded name
    // Atoms are handed out from 0xC000 and stop before reaching 0xFFFF.
    ATOM nextAtom = 0xC000;
    std::unordered_map<HWND, Window> windows;
    // Each handle adds 0x10, so the first window is 0x10010; handles are not reused.
    uintptr_t nextHandle = 0;
};

// Never destroyed: windows are forgotten by ending threads while the process exits.
Tables& Shared() {
    static Tables* tables = new Tables;
    return *tables;
}

// Only ASCII A to Z are folded, so u"MyClass" and u"MYCLASS" share one key.
std::u16string Folded(LPCWSTR name) {
    std::u16string folded;
    for (; *name; ++name)
        folded.push_back(*name >= u'A' && *name <= u'Z' ? static_cast<char16_t>(*name + 32) : *name);
    return folded;
}

// Values up to 0xFFFF are atoms passed in place of a pointer and must not be read as strings.
bool IsAtom(LPCWSTR name) {
    return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF;
}

const WindowClass* FindClassLocked(Tables& t, LPCWSTR name) {
    if (name == nullptr) return nullptr;
    if (IsAtom(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        // Atoms are not the map key, so an atom lookup scans every class.
        for (const auto& [key, cls] : t.classes)
            if (cls.atom == atom) return &cls;
        return nullptr;
    }
    auto it = t.classes.find(Folded(name));
    return it == t.classes.end() ? nullptr : &it->second;
}

void Forget(HWND hwnd) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    t.windows.erase(hwnd);
}

}  // namespace

std::optional<WindowEntry> FindWindowEntry(HWND hwnd) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end()) return std::nullopt;
    return it->second.entry;
}

bool PostToWindow(const MSG& msg) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(msg.hwnd);
    // The table lock is held across Post, so the window cannot be forgotten between lookup and
    // enqueue.
    return it != t.windows.end() && it->second.entry.input->Post(msg);
}

bool SendToWindow(const std::shared_ptr<SentMessage>& sent) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(sent->msg.hwnd);
    return it != t.windows.end() && it->second.entry.input->EnqueueSent(sent);
}

LRESULT CallWindowIfExists(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto entry = FindWindowEntry(hwnd);
    if (!entry) return 0;
    assert(entry->threadId == CurrentThreadId() && "a window's messages run on the thread that created it");
    return entry->proc(hwnd, message, wParam, lParam);
}

void ForgetThreadWindows(DWORD threadId) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    // Removes entries only; no procedure runs and no WM_DESTROY is sent.
    std::erase_if(t.windows, [&](const auto& item) { return item.second.entry.threadId == threadId; });
}

}  // namespace vexa::user

using namespace vexa::user;

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
    if (!lpWndClass || !lpWndClass->lpfnWndProc || !lpWndClass->lpszClassName ||
        IsAtom(lpWndClass->lpszClassName))
        return 0;
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    std::u16string key = Folded(lpWndClass->lpszClassName);
    // A name already registered, after folding, returns 0, as does running out of atoms.
    if (t.classes.contains(key) || t.nextAtom == 0xFFFF) return 0;
    const ATOM atom = t.nextAtom++;
    // The name is stored as given, not folded, and becomes the class name in CREATESTRUCTW.
    t.classes.emplace(std::move(key), WindowClass{atom, lpWndClass->lpfnWndProc, lpWndClass->lpszClassName});
    return atom;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
    std::shared_ptr<ThreadInput> input = CurrentThreadInput();
    Tables& t = Shared();
    HWND hwnd;
    WNDPROC proc;
    LPCWSTR className;
    {
        std::lock_guard lock(t.mutex);
        const WindowClass* cls = FindClassLocked(t, lpClassName);
        if (!cls) return nullptr;
        proc = cls->proc;
        // Map nodes keep their addresses across rehashing, so this pointer stays valid after the
        // lock is released.
        className = cls->name.c_str();
        t.nextHandle += 0x10;
        hwnd = reinterpret_cast<HWND>(0x10000 + t.nextHandle);
        // The window is in the table before WM_CREATE runs, so the procedure can already use its
        // handle, for example with SetWindowLongPtrW.
        t.windows.emplace(hwnd, Window{WindowEntry{proc, input->ThreadId(), input}});
    }
    CREATESTRUCTW create{
        lpParam,      hInstance, hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
        lpWindowName, className, dwExStyle};
    // -1 from WM_CREATE aborts creation: the entry and any timers the procedure set are dropped
    // and null is returned, with no WM_DESTROY.
    if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        Forget(hwnd);
        input->KillTimers(hwnd);
        return nullptr;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
    Tables& t = Shared();
    WNDPROC proc;
    std::shared_ptr<ThreadInput> input;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(hWnd);
        if (it == t.windows.end() || it->second.destroying) return FALSE;
        assert(it->second.entry.threadId == CurrentThreadId() && "DestroyWindow runs on the window's thread");
        // The assert is repeated as a real test, so builds without assertions still return FALSE
        // on the wrong thread.
        if (it->second.entry.threadId != CurrentThreadId()) return FALSE;
        it->second.destroying = true;
        proc = it->second.entry.proc;
        input = it->second.entry.input;
    }
    // Runs unlocked while the window is still in the table, so the procedure can still use the
    // handle.
    proc(hWnd, WM_DESTROY, 0, 0);
    // Timers go first, then the table entry, then senders are answered: once the entry is gone,
    // SendToWindow cannot queue anything for AnswerSentTo to miss.
    input->KillTimers(hWnd);
    Forget(hWnd);
    // Senders waiting for the window would otherwise wait until its thread next retrieves messages.
    input->AnswerSentTo(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    return FindWindowEntry(hWnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
    // WM_CLOSE destroys the window; every message gets 0.
    if (Msg == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hWnd);
    // Only GWLP_USERDATA is stored; any other index, or an unknown window, reads 0.
    if (it == t.windows.end() || nIndex != GWLP_USERDATA) return 0;
    return it->second.userData;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    Tables& t = Shared();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hWnd);
    if (it == t.windows.end() || nIndex != GWLP_USERDATA) return 0;
    // Returns the previous value and stores the new one.
    return std::exchange(it->second.userData, dwNewLong);
}
