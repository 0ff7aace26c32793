/*
 * Answers the two screen-size indices from a process-wide packed fake when one is set, otherwise
 * by parsing VEXA_SCREEN_SIZE anew on every call. Any unknown index or failed parse gives 0.
 */
#include "platform/user/system_metrics.h"

#include <atomic>
#include <cstdlib>

namespace {

// Width in the high 32 bits, height in the low; 0: no fake.
std::atomic<unsigned long long> g_fake{0};

// At most six digits are read, so value cannot overflow. A longer number leaves a digit where 'x'
// or the end is expected, and that check fails; for example, "1280x" parses 1280, then the empty
// height fails.
bool ParseSide(const char*& p, int& out) {
    long value = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9' && p - start < 6) value = value * 10 + (*p++ - '0');
    if (p == start || value < 1 || value > 65535) return false;
    out = static_cast<int>(value);
    return true;
}

// "<width>x<height>"; false for anything else.
bool FromSetting(int& width, int& height) {
    const char* p = std::getenv("VEXA_SCREEN_SIZE");
    if (!p || !ParseSide(p, width) || *p++ != 'x' || !ParseSide(p, height)) return false;
    // Anything after the height, such as the second 'x' in "1280x1024x", fails.
    return *p == 0;
}

}  // namespace

int GetSystemMetrics(int index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
    int width = 0;
    int height = 0;
    // Both sides live in one atomic word, so a reader never pairs the width of one fake with the
    // height of another.
    if (const unsigned long long fake = g_fake.load()) {
        width = static_cast<int>(fake >> 32);
        height = static_cast<int>(fake & 0xFFFFFFFFu);
    } else if (!FromSetting(width, height)) {
        return 0;
    }
    return index == SM_CXSCREEN ? width : height;
}

namespace test_user {

FakeScreenSize::FakeScreenSize(int width, int height) {
    g_fake.store(static_cast<unsigned long long>(static_cast<unsigned>(width)) << 32 |
                 static_cast<unsigned>(height));
}

FakeScreenSize::~FakeScreenSize() {
    g_fake.store(0);
}

}  // namespace test_user
