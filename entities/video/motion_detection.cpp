/*
 * Streams the motion settings in a fixed order, then passes the same stream and direction to the
 * mask, which streams its grid last.
 */
#include "entities/video/motion_detection.h"

#include "core/stream_field.h"

bool TMotionDetection::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, RecPrecision, bWrite, 0);
    StreamField(stream, BeginRecord, bWrite, 0);
    StreamField(stream, StopRecord, bWrite, 0);
    StreamField(stream, BeginAlert, bWrite, 0);
    StreamField(stream, StopAlert, bWrite, 0);
    StreamField(stream, ConseFrame, bWrite, 0);
    StreamField(stream, MotionMode, bWrite, 0);
    MotionMask.Stream(stream, bWrite, 0);
    return true;
}
