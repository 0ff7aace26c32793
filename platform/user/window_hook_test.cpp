/*
 * Checks the chain rules with two mouse hooks and one hook of another kind, recording call order
 * in a shared string. Outer passes on through the global handle outer, so that handle must be set
 * before Outer is called.
 */
#include "platform/user/window_hook.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string calls;
HHOOK outer = nullptr;
HHOOK inner = nullptr;

LRESULT CALLBACK Outer(int code, WPARAM wParam, LPARAM lParam) {
    calls += "outer ";
    return CallNextHookEx(outer, code, wParam, lParam) + 1;
}
LRESULT CALLBACK Inner(int code, WPARAM wParam, LPARAM lParam) {
    calls += "inner ";
    return static_cast<LRESULT>(code) * 100 + static_cast<LRESULT>(wParam) + lParam;
}
LRESULT CALLBACK Other(int, WPARAM, LPARAM) {
    calls += "other ";
    return 7;
}

}  // namespace

TEST(WindowHook, CallsPassAlongTheChainOfTheirKindNewestFirst) {
    calls.clear();
    inner = SetWindowsHookExW(WH_MOUSE, &Inner, nullptr, 0);
    HHOOK other = SetWindowsHookExW(WH_MOUSE + 1, &Other, nullptr, 0);
    outer = SetWindowsHookExW(WH_MOUSE, &Outer, nullptr, 0);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(SetWindowsHookExW(WH_MOUSE, nullptr, nullptr, 0), nullptr);

    // Outer passes on to inner; the other kind's hook lies between them and is skipped.
    EXPECT_EQ(Outer(2, 30, 4), 235);
    // Inner returned 2*100 + 30 + 4 = 234 and Outer added 1, giving the 235 above.
    EXPECT_EQ(calls, "outer inner ");
    EXPECT_EQ(CallNextHookEx(inner, 0, 0, 0), 0) << "the end of the chain";
    EXPECT_EQ(CallNextHookEx(other, 0, 0, 0), 0);

    EXPECT_TRUE(UnhookWindowsHookEx(inner));
    EXPECT_FALSE(UnhookWindowsHookEx(inner));
    calls.clear();
    // With inner removed, Outer's CallNextHookEx finds no next hook and gets 0, so only Outer's
    // added 1 remains.
    EXPECT_EQ(Outer(2, 30, 4), 1);
    EXPECT_EQ(calls, "outer ");
    EXPECT_EQ(CallNextHookEx(inner, 0, 0, 0), 0) << "a removed hook has no next";
    EXPECT_TRUE(UnhookWindowsHookEx(outer));
    EXPECT_TRUE(UnhookWindowsHookEx(other));
    EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
}
