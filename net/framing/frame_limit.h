// The longest payload a framed message may carry (net/framing/mo_header.h). A frame announcing more is never
// read: the framing closes the connection instead, so no length from the wire sizes an allocation beyond it.
//
// Contract:
// - MaxFrameLength(): the test seam's value, else the environment setting VEXA_MAX_FRAME_BYTES (a decimal
//   count from 1 to 0xFFFFFFFE), else kDefaultMaxFrameLength (16 MiB). The framing reads it when a framing
//   channel is made or a reader thread starts; any thread.
// - net_testing::FakeMaxFrameLength sets the value for its lifetime (process-wide).
#pragma once

#include "platform/base/types.h"

inline constexpr DWORD kDefaultMaxFrameLength = 16 * 1024 * 1024;

DWORD MaxFrameLength();

namespace net_testing {

class FakeMaxFrameLength {
public:
    explicit FakeMaxFrameLength(DWORD bytes);
    ~FakeMaxFrameLength();
    FakeMaxFrameLength(const FakeMaxFrameLength&) = delete;
    FakeMaxFrameLength& operator=(const FakeMaxFrameLength&) = delete;
};

}  // namespace net_testing
