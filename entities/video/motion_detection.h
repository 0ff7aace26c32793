// TMotionDetection: the motion-detection settings of a video device: the precision and the thresholds
// that start and stop recording and alerts, the number of consecutive frames, the grid of cells in which
// motion counts and the mode. A value member without class id; its fields are the interface. One thread
// at a time.
#pragma once

#include <cstdint>

#include "entities/video/motion_mask.h"

class TTypedStream;

struct TMotionDetection {
    uint32_t RecPrecision = 20000;
    int32_t BeginRecord = 264;
    int32_t StopRecord = 132;
    int32_t BeginAlert = 198;
    int32_t StopAlert = 132;
    uint8_t ConseFrame = 2;
    TMotionMask MotionMask;
    uint8_t MotionMode = 1;

    // RecPrecision (tag 3); BeginRecord, StopRecord, BeginAlert, StopAlert (tag 6); ConseFrame, then
    // MotionMode (tag 1), before the mask although it is declared after it; then the mask. True;
    // malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
};
