/*
 * Sets VEXA_SCREEN_SIZE to well-formed and malformed values and checks both indices and an unknown
 * index. It also checks that a fake wins over the setting only while the fake lives.
 */
#include "platform/user/system_metrics.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SystemMetrics, ScreenSizeComesFromTheSetting) {
    struct Case {
        const char* setting;
        int width;
        int height;
    };
    const Case cases[] = {
        {nullptr, 0, 0},      {"2560x1024", 2560, 1024}, {"1280x1024", 1280, 1024}, {"65535x1", 65535, 1},
        {"0x1024", 0, 0},     {"65536x10", 0, 0},        {"1280*1024", 0, 0},       {"1280x", 0, 0},
        {"1280x1024x", 0, 0}, {" 1280x1024", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        if (c.setting)
            setenv("VEXA_SCREEN_SIZE", c.setting, 1);
        else
            unsetenv("VEXA_SCREEN_SIZE");
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
        EXPECT_EQ(GetSystemMetrics(2), 0);
    }
    // The setting stays 800x600 under the fake, so the read after the block shows that the
    // destructor went back to the setting.
    setenv("VEXA_SCREEN_SIZE", "800x600", 1);
    {
        test_user::FakeScreenSize fake(2560, 1024);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    unsetenv("VEXA_SCREEN_SIZE");
}

}  // namespace
