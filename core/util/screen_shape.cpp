/*
 * Sets WideScreen and TallScreen from the width-to-height ratio. For example, 2400x1080 gives r ≈
 * 2.22, wide only, and a nonpositive size clears both.
 */
#include "core/util/screen_shape.h"

#include "platform/user/system_metrics.h"

std::atomic<bool> WideScreen{false};
std::atomic<bool> TallScreen{false};

bool DetectScreenShape() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        WideScreen = false;
        TallScreen = false;
        return true;
    }
    const double r = static_cast<double>(width) / height;
    WideScreen = r >= 2.0 && r < 3.0;
    TallScreen = r > 0.35 && r <= 0.4;
    return true;
}
