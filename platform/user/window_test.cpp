#include "platform/user/window.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/user/test_window.h"
#include "platform/user/window_timer.h"

namespace {

LRESULT CALLBACK RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_CREATE ? -1 : DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(WindowClassTest, NamesAreUniqueWithoutRegardToCase) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &DefWindowProcW;
    cls.lpszClassName = u"WindowTest.Unique";
    const ATOM atom = RegisterClassW(&cls);
    EXPECT_NE(atom, 0);
    cls.lpszClassName = u"WINDOWTEST.unique";
    EXPECT_EQ(RegisterClassW(&cls), 0);

    HWND byName = CreateWindowExW(0, u"windowtest.UNIQUE", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    EXPECT_TRUE(IsWindow(byName));
    EXPECT_TRUE(IsWindow(byAtom));
    EXPECT_NE(byName, byAtom);
    EXPECT_TRUE(DestroyWindow(byName));
    EXPECT_TRUE(DestroyWindow(byAtom));
}

TEST(WindowClassTest, RefusesIncompleteClassesAndUnknownNames) {
    WNDCLASSW cls{};
    cls.lpszClassName = u"WindowTest.NoProc";
    EXPECT_EQ(RegisterClassW(&cls), 0);
    EXPECT_EQ(RegisterClassW(nullptr), 0);
    EXPECT_EQ(CreateWindowExW(0, u"WindowTest.NoProc", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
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
            EXPECT_FALSE(DestroyWindow(hwnd));  // already being destroyed
        }
        return 0;
    };
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(existedDuringDestroy);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(window->Numbers(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 5), 0);
}

TEST(WindowTest, CreationFailsWhenTheProcedureRefusesCreate) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &RefusingProc;
    cls.lpszClassName = u"WindowTest.Refusing";
    ASSERT_NE(RegisterClassW(&cls), 0);
    EXPECT_EQ(CreateWindowExW(0, u"WindowTest.Refusing", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST(WindowTest, CloseDestroysThroughTheDefaultProcedure) {
    RecordingWindow window;
    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.hwnd()));
    EXPECT_EQ(window.Numbers(), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
}

TEST(WindowTest, EndingThreadTakesItsWindowsAndQueueAlong) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &DefWindowProcW;
    cls.lpszClassName = u"WindowTest.Left";
    ASSERT_NE(RegisterClassW(&cls), 0);
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    std::thread([&] {
        hwnd = CreateWindowExW(0, u"WindowTest.Left", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
        threadId = vexa::user::CurrentThreadId();
        EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
        EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
    }).join();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(threadId, WM_USER, 0, 0));
}

}  // namespace
