/*
 * Tests class registration, creating windows by class name and by atom, destruction and
 * WM_DESTROY, the default procedure's handling of WM_CLOSE, and what a thread's end does to its
 * windows. Registered classes are never removed in the process, so each test takes a class name
 * from a counter. RecordingWindow is the window whose user data and recorded message numbers the
 * tests read.
 */
#include "platform/user/window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/user/test_window.h"
#include "platform/user/window_timer.h"

namespace {

// Classes stay registered for the life of the process: each test registers names of its own.
std::u16string FreshClassName() {
    // Each call gives the next suffix: the first "WindowTest.1", then "WindowTest.2".
    static int serial = 0;
    std::u16string name = u"WindowTest.";
    // std::to_string yields ASCII digits, so widening each char keeps the same digits in UTF-16.
    for (char c : std::to_string(++serial)) name.push_back(static_cast<char16_t>(c));
    return name;
}

std::u16string Upper(std::u16string s) {
    // Only ASCII a to z change: 'a' (0x61) minus 32 is 'A' (0x41), so "WindowTest.1abc" becomes
    // "WINDOWTEST.1ABC".
    for (char16_t& c : s) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return s;
}

HWND CreateOf(const std::u16string& className) {
    // Only the class name matters; style, position and size are recorded nowhere.
    return CreateWindowExW(0, className.c_str(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

LRESULT CALLBACK RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_CREATE ? -1 : DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(WindowClassTest, NamesAreUniqueWithoutRegardToCase) {
    const std::u16string name = FreshClassName() + u"abc";
    WNDCLASSW cls{};
    cls.lpfnWndProc = &DefWindowProcW;
    cls.lpszClassName = name.c_str();
    const ATOM atom = RegisterClassW(&cls);
    EXPECT_NE(atom, 0);
    const std::u16string upper = Upper(name);
    cls.lpszClassName = upper.c_str();
    // The upper-case name collides with the registered one, so this gives 0, yet creating by that
    // name still finds the class.
    EXPECT_EQ(RegisterClassW(&cls), 0);

    HWND byName = CreateOf(upper);
    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    EXPECT_TRUE(IsWindow(byName));
    EXPECT_TRUE(IsWindow(byAtom));
    // The case-changed name and the atom both reach the same class, but each creation gets its own
    // handle.
    EXPECT_NE(byName, byAtom);
    EXPECT_TRUE(DestroyWindow(byName));
    EXPECT_TRUE(DestroyWindow(byAtom));
}

TEST(WindowClassTest, RefusesIncompleteClassesAndUnknownNames) {
    const std::u16string name = FreshClassName();
    WNDCLASSW cls{};
    cls.lpszClassName = name.c_str();
    // A named class without a procedure is refused, so nothing is registered under the name and
    // creating by it returns null.
    EXPECT_EQ(RegisterClassW(&cls), 0);
    EXPECT_EQ(RegisterClassW(nullptr), 0);
    EXPECT_EQ(CreateOf(name), nullptr);
}

TEST(WindowTest, CreateDeliversItsParameterAndDestroySendsDestroyOnce) {
    auto window = std::make_unique<RecordingWindow>();
    HWND hwnd = window->hwnd();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(window.get()));

    bool existedDuringDestroy = false;
    window->onMessage = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_DESTROY) {
            existedDuringDestroy = IsWindow(hwnd) != FALSE;
            // Inside WM_DESTROY the window still exists, but a second destroy is refused.
            EXPECT_FALSE(DestroyWindow(hwnd));  // already being destroyed
        }
        return 0;
    };
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(existedDuringDestroy);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    // WM_DESTROY is recorded once although DestroyWindow was called three times.
    EXPECT_EQ(window->Numbers(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    // Once destroyed, the handle reads and writes user data as 0, and the stored 5 goes nowhere.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 5), 0);
}

TEST(WindowTest, CreationFailsWhenTheProcedureRefusesCreate) {
    const std::u16string name = FreshClassName();
    WNDCLASSW cls{};
    cls.lpfnWndProc = &RefusingProc;
    cls.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassW(&cls), 0);
    EXPECT_EQ(CreateOf(name), nullptr);
}

TEST(WindowTest, CloseDestroysThroughTheDefaultProcedure) {
    RecordingWindow window;
    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.hwnd()));
    // WM_DESTROY following WM_CLOSE inside this one send shows the close reached the default
    // procedure, which destroyed the window before the send returned.
    EXPECT_EQ(window.Numbers(), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
}

TEST(WindowTest, EndingThreadTakesItsWindowsAndQueueAlong) {
    const std::u16string name = FreshClassName();
    WNDCLASSW cls{};
    cls.lpfnWndProc = &DefWindowProcW;
    cls.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassW(&cls), 0);
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    // The thread leaves a timer set and a message posted, and never destroys its window.
    std::thread([&] {
        hwnd = CreateOf(name);
        threadId = vexa::user::CurrentThreadId();
        EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
        EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
    }).join();
    ASSERT_NE(hwnd, nullptr);
    // After join the window is gone, and neither the window nor the ended thread's id takes a
    // post.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(threadId, WM_USER, 0, 0));
}

}  // namespace
