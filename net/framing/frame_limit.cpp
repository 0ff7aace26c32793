/*
 * Resolves the frame-length cap, where the first match wins: a nonzero value set by
 * FakeMaxFrameLength, then a valid decimal VEXA_MAX_FRAME_BYTES, then kDefaultMaxFrameLength.
 */
#include "net/framing/frame_limit.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<DWORD> g_fakeMaxFrameLength{0};

}  // namespace

DWORD MaxFrameLength() {
    if (const DWORD fake = g_fakeMaxFrameLength.load()) return fake;
    if (const char* setting = std::getenv("VEXA_MAX_FRAME_BYTES")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(setting, &end, 10);
        // The whole string must parse, so "4096" gives 4096, while "4096k", "0" or 4294967295 fall
        // through to the default.
        if (end != setting && *end == '\0' && value > 0 && value < 0xFFFFFFFFull)
            return static_cast<DWORD>(value);
    }
    return kDefaultMaxFrameLength;
}

namespace net_testing {

FakeMaxFrameLength::FakeMaxFrameLength(DWORD bytes) {
    // Setting 0 is the same as no fake at all.
    g_fakeMaxFrameLength = bytes;
}
FakeMaxFrameLength::~FakeMaxFrameLength() {
    g_fakeMaxFrameLength = 0;
}

}  // namespace net_testing
