/*
 * Streams the event query's fields in one order for both directions, base body first and extension
 * fields after; Reset restores defaults without touching the header, E1 or E2.
 */
#include "appconn/records/event_query.h"

#include "appconn/records/record_elements.h"

bool TEventQueryBase::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    TQueryHeader::Stream(stream, bWrite, flags);
    Filter.Stream(stream, bWrite, 0);
    StreamField(stream, Time, bWrite, 0);
    Ids.Stream(stream, bWrite, 0);
    StreamTag6(stream, W1, bWrite);
    StreamTag6(stream, W2, bWrite);
    StreamTag6(stream, W3, bWrite);
    StreamTag6(stream, W4, bWrite);
    // W1 again: on a read this overwrites the first copy, so the second wins.
    StreamTag6(stream, W1, bWrite);
    StreamTag6(stream, W5, bWrite);
    StreamField(stream, Flag, bWrite, 0);
    return true;
}

void TEventQueryBase::Reset() {
    Filter.Reset();
    Ids.Clear();
    Time = TDateTime();
    W1 = W2 = W3 = W4 = W5 = 0;
    Flag = true;
}

bool TEventQuery::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    TEventQueryBase::Stream(stream, bWrite, flags);
    StreamField(stream, Guid, bWrite, 0);
    StreamTag6(stream, E3, bWrite);
    StreamTag3(stream, E1, bWrite);
    StreamTag3(stream, E2, bWrite);
    return true;
}

void TEventQuery::Reset() {
    TEventQueryBase::Reset();
    // 5 matches the field's initializer, so a reset query streams like a fresh one.
    E3 = 5;
    Guid = TGuid();
}
