/*
 * Marshals the sequence query in one order for reading and writing, and restores its defaults.
 */
#include "appconn/records/sequence_query.h"

#include "appconn/records/record_elements.h"

bool TSequenceQuery::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    Sequence.Stream(stream, bWrite, 0);
    StreamTag6(stream, B1, bWrite);
    StreamTag6(stream, B2, bWrite);
    StreamTag6(stream, B3, bWrite);
    StreamTag3(stream, A1, bWrite);
    StreamTag3(stream, A2, bWrite);
    StreamTag6(stream, C, bWrite);
    StreamField(stream, Flag2, bWrite, 0);
    StreamField(stream, Flag1, bWrite, 0);
    return true;
}

void TSequenceQuery::Reset() {
    Sequence.Reset();
    // The numbers and flags here match the member initialisers.
    A1 = A2 = 0;
    B1 = 5;
    B2 = B3 = 0;
    Flag1 = false;
    C = -1;
    Flag2 = true;
}
