/*
 * Streams the motion query as the sequence query's body followed by M3, M1, M2 and the grid; Reset
 * restores only the three numbers.
 */
#include "appconn/records/motion_query.h"

#include "appconn/records/record_elements.h"

bool TMotionQuery::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    TSequenceQuery::Stream(stream, bWrite, flags);
    StreamTag3(stream, M3, bWrite);
    StreamTag3(stream, M1, bWrite);
    StreamTag3(stream, M2, bWrite);
    Mask.Stream(stream, bWrite, 0);
    return true;
}

void TMotionQuery::Reset() {
    TSequenceQuery::Reset();
    M1 = 100;
    M2 = 0;
    M3 = 0;
}
