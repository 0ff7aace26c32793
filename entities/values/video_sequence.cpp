/*
 * Writes one recorded-video sequence field by field in a fixed order, or reads it back in the same
 * order.
 */
#include "entities/values/video_sequence.h"

#include "core/stream_field.h"

bool TVideoSequence::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Guid, bWrite, 0);
    StreamField(stream, Start, bWrite, 0);
    StreamField(stream, End, bWrite, 0);
    StreamField(stream, Flag, bWrite, 0);
    StreamField(stream, Value, bWrite, 0);
    StreamField(stream, HasSecondGuid, bWrite, 0);
    // HasSecondGuid was streamed just above, so on a read this test sees the value that came from
    // the stream.
    if (HasSecondGuid) StreamField(stream, SecondGuid, bWrite, 0);
    return true;
}
