// The shape of the screen, as two process-wide flags the applications read.
//
// DetectScreenShape: r = width / height of the screen (GetSystemMetrics, a setting here);
// WideScreen = 2.0 <= r < 3.0, TallScreen = 0.35 < r <= 0.4; both false when the size is unknown (0).
// Always true. TScreenShape runs the same detection when it is made. Any thread.
#pragma once

#include <atomic>

extern std::atomic<bool> WideScreen;
extern std::atomic<bool> TallScreen;

bool DetectScreenShape();

class TScreenShape {
public:
    TScreenShape() { (void)DetectScreenShape(); }  // always true
};
