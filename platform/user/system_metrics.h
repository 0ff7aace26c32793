// Screen measures. There is no desktop here: the screen's size is a setting.
//
// Contract:
// - GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN): the width / height of the primary screen in pixels, from the
//   environment setting VEXA_SCREEN_SIZE = "<width>x<height>" (each 1 to 65535), read at every call; 0
//   when it is missing or unreadable. Every other index answers 0, as Windows does for an unknown one.
// - test_user::FakeScreenSize sets the size for the lifetime of the object (winning over the setting);
//   process-wide. Any thread may call.
#pragma once

#include "platform/base/types.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

int GetSystemMetrics(int index);

namespace test_user {

class FakeScreenSize {
public:
    FakeScreenSize(int width, int height);
    ~FakeScreenSize();
    FakeScreenSize(const FakeScreenSize&) = delete;
    FakeScreenSize& operator=(const FakeScreenSize&) = delete;
};

}  // namespace test_user
